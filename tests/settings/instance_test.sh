#!/usr/bin/env bash
# One configuration window per machine: a second one says so on standard
# error and ends with status 0 while the first notices nothing. Closing the
# main window with its title-bar control ends the program with status 0,
# also while a dialog is open.
source "$(dirname "$0")/harness.sh" "$@"

start_desktop
start_agent '{}' --privileged
start_settings
first=$settings_pid
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
wait_for 20 card_button_shown "$w" 1 6 || fail "the first window shows the devices"

status=0
"$settings_binary" >"$work/second-out" 2>"$work/second-err" || status=$?
check "a second window exits with status 0" test "$status" -eq 0
check "writing exactly the one line on standard error" \
  cmp -s "$work/second-err" <(printf 'The configuration window is already open on this machine.\n')
check "and nothing on standard output" test ! -s "$work/second-out"
check "logging that another one is open" \
  test "$(grep -c ' INFO vantorel_settings::app: another configuration window is already open; exiting$' "$log")" -eq 1
check "then that it closed" test "$(tail -n 1 "$log" | cut -d' ' -f2-)" = ' INFO vantorel_settings: configuration window closed'
check "the second window opened no window" test "$(windows | grep -c .)" -eq 1
check "nor talked to the agent" test "$(sessions)" -eq 1
check "the first window noticed nothing" kill -0 "$first"
check "and still shows its page" card_button_shown "$w" 1 6

click_close "$w"
wait_settings
check "its title-bar close control ends the window with status 0" test "$settings_exit" = 0
check "the last line is \"configuration window closed\"" \
  test "$(tail -n 1 "$log" | cut -d' ' -f2-)" = ' INFO vantorel_settings: configuration window closed'
check "the guard name is free again" test "$(grep -c ' @vantorel-settings$' /proc/net/unix)" -eq 0
check "nothing was logged above INFO" test "$(grep -c ' WARN \| ERROR ' "$log")" -eq 0

# The resident finds the window beside itself: here a second resident, the
# first being a stand-in holding its guard name, asked to open it.
/usr/bin/python3 -c '
import socket, time
s = socket.socket(socket.AF_UNIX)
s.bind("\0vantorel-tray")
s.listen()
open("'"$work"'/tray-guard", "w").close()
time.sleep(600)' &
pids+=($!)
wait_for 20 test -e "$work/tray-guard" || fail "the resident's name is held"
tray=$(dirname "$settings_binary")/vantorel-tray
status=0
"$tray" --open-ui >>"$work/tray-out" 2>&1 || status=$?
check "the resident beside the window hands over with status 0" test "$status" -eq 0
tray_log=$XDG_STATE_HOME/vantorel-tray/vantorel-tray.log
child=$(sed -n 's/.*leaving the configuration window running pid=\([0-9]*\)$/\1/p' "$tray_log")
check "having started the configuration window from its own folder" test -n "$child"
settings_pid=$child
check "which opens" wait_for 20 main_shown
check "and talks to the agent" wait_for 20 subscribed 2
click_close "$(main_window)"
gone() { ! kill -0 "$child" 2>/dev/null || zombie "$child"; }
check "and closes" wait_for 20 gone

# Again, with the battery-test confirmation open.
start_settings
wait_for 20 main_shown || fail "the main window opens again"
w=$(main_window)
wait_for 20 card_button_shown "$w" 1 6 || fail "and shows the devices"
click_box "$w" "$(card_button "$w" 1 4)"
check "the confirmation dialog opens" wait_for 20 dialog_shown
click_close "$w"
wait_settings
check "closing the main window under a dialog ends with status 0" test "$settings_exit" = 0
check "and takes the dialog with it" test "$(windows | grep -c .)" -eq 0
check "\"configuration window closed\" again" has_logged "configuration window closed" 3
check "no command was sent" test "$(agent_received send_command)" -eq 0
done_testing
