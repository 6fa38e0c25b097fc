#!/usr/bin/env bash
# Failures to start: without a display, with a display nobody serves, and
# with a runtime that cannot start its worker threads (a process limit).
# Each is logged with its reason and ends the window with status 1; the
# display's also says so on standard error.
source "$(dirname "$0")/harness.sh" "$@"

# no_display NAME DISPLAY_NAME|- STDERR_LINE: starts the window with
# DISPLAY set to DISPLAY_NAME (unset for -), with no X server running.
no_display() {
  local name=$1 display=$2
  run_without_display "$name" "$settings_binary" "$display" "$3" "$work/settings-out"
  local lines want
  lines=$(cut -d' ' -f2- "$log")
  want=' INFO vantorel_settings: configuration window starting version="0.4.3"
ERROR vantorel_settings: the configuration window could not run error=Can'"'"'t open display: '"${display#-}"
  check "$name: starting, then the toolkit's error" test "$lines" = "$want"
}
no_display "DISPLAY unset" - 'vantorel-settings: cannot open display (DISPLAY is not set)'
no_display "a display nobody serves" :57 'vantorel-settings: cannot open display ":57"'

start_desktop
rm -f "$log"
run_thread_limited vantorel-settings "$settings_binary" "$work/settings-out"
check "a runtime that cannot start ends the window with status 1 (it ended with $status)" test "$status" -eq 1
check "it logs why, in the system's words" has_logged \
  'ERROR vantorel_settings: the configuration window could not run error=Resource temporarily unavailable (os error 11)'
check "it does not log a normal end" test "$(logged 'configuration window closed')" -eq 0
check "the error is the last line" grep -q ' ERROR vantorel_settings: the configuration window could not run ' <(tail -n 1 "$log")
check "no window was shown" test -z "$(windows)"
done_testing
