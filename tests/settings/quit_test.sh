#!/usr/bin/env bash
# Closing the window while a device command still waits for polkit's answer
# and the enrolment dialog is open: the window hides its dialogs, gives up
# the waiting request and ends with status 0; pkcheck, still running, holds
# neither the agent's connection nor the single-instance name, so a new
# window starts at once.
source "$(dirname "$0")/harness.sh" "$@"

# pkcheck records its call and its pid, then waits far longer than any test:
# an authentication dialog the user never answers.
cat >"$stubs/pkcheck" <<EOF
#!/bin/sh
echo "\$*" >>"$work/pkcheck.calls"
echo \$\$ >"$work/pkcheck.pid"
exec sleep 600
EOF

start_desktop
start_agent '{ "status": { "enrolled": false, "cloud_reachable": false,
  "branding": { "product_name": "UPS Monitor", "accent_color": "#5B8CFF" } } }' --unprivileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
# "Connect to the cloud" on a line of its own, above the device cards' buttons.
ready() { [ "$(button_count "$w")" -eq 10 ] && card_button_shown "$w" 1 6; }
wait_for 20 ready || fail "the cloud card and the rack unit's commands are offered"

# "Mute beeper", the rack unit's third.
click_box "$w" "$(card_button "$w" 1 3)"
asked() { [ "$(pkcheck_for it.morvex.vantorel.command)" -eq 1 ] && [ -s "$work/pkcheck.pid" ]; }
check "the command waits for pkcheck" wait_for 20 asked
pkcheck_pid=$(cat "$work/pkcheck.pid")
click_box "$w" "$(button "$w" 1)"
check "the enrolment dialog opens meanwhile" wait_for 20 dialog_shown

click_close "$w"
wait_settings
check "closing the main window ends the program with status 0 (it ended: $settings_exit)" test "$settings_exit" = 0
check "and takes the dialog with it" test "$(windows | grep -c .)" -eq 0
check "the last line is \"configuration window closed\"" \
  test "$(tail -n 1 "$log" | cut -d' ' -f2-)" = ' INFO vantorel_settings: configuration window closed'
check "the waiting command was not sent" test "$(agent_received send_command)" -eq 0
check "pkcheck is still waiting" kill -0 "$pkcheck_pid"
session_closed() { [ "$(grep -c ' close ' "$agent_log" || true)" -ge 1 ]; }
check "yet the agent sees the window's session closed" wait_for 20 session_closed
check "and the single-instance name is free" test "$(grep -c ' @vantorel-settings$' /proc/net/unix)" -eq 0

start_settings
check "so a new window opens" wait_for 20 main_shown
check "and talks to the agent" wait_for 20 subscribed 2
click_close "$(main_window)"
wait_settings
check "and closes with status 0" test "$settings_exit" = 0
check "nothing was logged above INFO" test "$(grep -c ' WARN \| ERROR ' "$log")" -eq 0
done_testing
