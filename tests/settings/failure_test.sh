#!/usr/bin/env bash
# Failures to start: without a display, and with a runtime that cannot start
# its worker threads (a process limit). Each is logged with its reason and
# ends the window with status 1.
source "$(dirname "$0")/harness.sh" "$@"

status=0
(unset DISPLAY; "$settings_binary") >>"$work/settings-out" 2>&1 || status=$?
check "without a display the window fails with status 1" test "$status" -eq 1
lines=$(cut -d' ' -f2- "$log" | sed 's/error=.*/error=/')
want=' INFO vantorel_settings: configuration window starting version="0.4.3"
ERROR vantorel_settings: the configuration window could not run error='
check "starting, then the error" test "$lines" = "$want"
check "the error is the toolkit's" grep -q "ERROR vantorel_settings: the configuration window could not run error=Can't open display" "$log"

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
