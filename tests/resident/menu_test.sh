#!/usr/bin/env bash
# The menu's commands: "Open settings" starts the configuration program beside
# the resident, once while it runs; "Quit" stops the resident and leaves the
# configuration window running; the guard name goes with the resident.
source "$(dirname "$0")/harness.sh" "$@"

start_desktop
start_agent
use_stub_settings
start_resident
wait_for 20 resident_ready || fail "the resident shows the Online glyph"
started() { [ "$(settings_starts)" -ge "$1" ]; }
stub_pid() { sed -n "${1}p" "$work/settings-starts" | cut -d' ' -f2; }

click "Open settings"
check "Open settings starts the program beside the resident" wait_for 20 started 1
check "with no arguments" test "$(sed -n 1p "$work/settings-starts" | cut -d' ' -f3)" = 0
check "and the resident's own GDK setting kept to itself" \
  test "$(sed -n 1p "$work/settings-starts" | cut -d' ' -f4)" = unset
check "holding none of the resident's descriptors but 0, 1 and 2" \
  test "$(cat "$work/settings-fds.$(stub_pid 1)")" = "0 1 2"
check "and says so" wait_for 20 has_logged "INFO vantorel_tray::app: opened the configuration window"

click "Open settings"
check "a second click while it runs starts nothing" \
  wait_for 20 has_logged "INFO vantorel_tray::app: the configuration window is already open"
check "still one started" test "$(settings_starts)" -eq 1

kill "$(stub_pid 1)"
# Gone, though not yet reaped: the resident asks at the next click.
wait_for 20 zombie "$(stub_pid 1)" || fail "the first configuration window ends"
click "Open settings"
check "after it closed, the next click starts a new one" wait_for 20 started 2
check "logged a second time" wait_for 20 has_logged "opened the configuration window" 2
second=$(stub_pid 2)

click Quit
wait_resident
check "Quit: status 0" test "$resident_exit" = 0
check "Quit is logged" has_logged "INFO vantorel_tray::app: quit chosen from the notification area"
check "the configuration window is left running" kill -0 "$second"
check "and that is logged with its process id" \
  has_logged "INFO vantorel_tray::console: leaving the configuration window running pid=$second"
order=$(grep -o 'quit chosen from the notification area\|leaving the configuration window running\|resident stopped' "$log" | uniq | tr '\n' '/')
check "in this order: quit, leaving the window, stopped" \
  test "$order" = "quit chosen from the notification area/leaving the configuration window running/resident stopped/"
check "the agent saw the connection close" wait_for 20 grep -q ' close closed by the client' "$agent_log"

# The window it left does not hold the name: a new resident is the first.
start_resident
wait_for 20 resident_ready || fail "a new resident starts while the old configuration window runs"
check "it is not a second instance" test "$(logged "another resident is already running")" -eq 0

rm "$resident_dir/vantorel-settings"
kill "$second"
click "Open settings"
check "a missing program is warned about with its path" wait_for 20 has_logged \
  " WARN vantorel_tray::app: could not open the configuration window error=$resident_dir/vantorel-settings is not there"
check "and the resident goes on" glyph_is Online
click Quit
wait_resident
check "Quit: status 0" test "$resident_exit" = 0
done_testing
