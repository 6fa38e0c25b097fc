#!/usr/bin/env bash
# The Status page with the stand-in's devices, and a device command clicked
# with the pointer: through pkcheck with the command action on a link that is
# not privileged, straight to the agent on a privileged one.
source "$(dirname "$0")/harness.sh" "$@"

# The readings stay still (no samples), so the page is not rebuilt under
# the pointer.
start_desktop
start_agent '{}' --unprivileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
titled() { [ "$(xdotool getwindowname "$w")" = "$1" ]; }
check "it is titled with the agent's product name" wait_for 20 titled "UPS Monitor"
check "the first line announces the start and the version" \
  test "$(head -n 1 "$log" | cut -d' ' -f2-)" = ' INFO vantorel_settings: configuration window starting version="0.4.3"'
check "the guard is the abstract name vantorel-settings, without padding" \
  test "$(grep -c ' @vantorel-settings$' /proc/net/unix)" -eq 1

# Rack unit (left): six commands; desk unit (right): three.
check "the rack unit's six command buttons are offered" wait_for 20 card_button_shown "$w" 1 6
check "and the desk unit's three" test "$(buttons "$w" | awk '$1 >= 380' | grep -c .)" -eq 3
shot status-unprivileged "$w"
check "pkaction was asked once whether the configure action is installed" \
  test "$(cat "$work/pkaction.calls")" = "--action-id it.morvex.vantorel.configure"

# "Mute beeper", the rack unit's third.
click_box "$w" "$(card_button "$w" 1 3)"
muted() { [ "$(agent_saw '"t":"send_command","device_uid":"snmp:10.20.0.15","kind":3')" -eq 1 ]; }
check "the command reaches the agent" wait_for 20 muted
check "after pkcheck with the command action and the window's own pid" \
  test "$(pkcheck_for it.morvex.vantorel.command)" -eq 1
check "and no other pkcheck" test "$(pkcheck_calls)" -eq 1

# A privileged agent: the window reconnects and sends straight.
stop_agent
start_agent '{}' --privileged
check "the window reconnects" wait_for 30 subscribed 2
wait_for 20 card_button_shown "$w" 2 1 || fail "the buttons are offered again"
# "Enable beeper", the desk unit's first.
click_box "$w" "$(card_button "$w" 2 1)"
enabled() { [ "$(agent_saw '"t":"send_command","device_uid":"snmp:ups-lab.local","kind":1')" -eq 1 ]; }
check "on a privileged link the command reaches the agent" wait_for 20 enabled
check "without pkcheck" test "$(pkcheck_calls)" -eq 1
check "and pkaction is not asked again" test "$(wc -l <"$work/pkaction.calls")" -eq 1
shot status-privileged "$w"

check "nothing was logged above INFO" test "$(grep -c ' WARN \| ERROR ' "$log")" -eq 0
done_testing
