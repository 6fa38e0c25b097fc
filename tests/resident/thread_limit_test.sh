#!/usr/bin/env bash
# A runtime that cannot start its worker threads (a process limit): the
# resident says why in its log and ends with status 1, instead of aborting.
source "$(dirname "$0")/harness.sh" "$@"

start_x

# GTK is refused (no Wayland display) so that it starts no thread of its own.
GDK_BACKEND=wayland run_thread_limited vantorel-tray "$tray_binary" "$work/resident-out"
check "the resident ends with status 1 (it ended with $status)" test "$status" -eq 1
check "it logs why, in the system's words" has_logged \
  'ERROR vantorel_tray: the resident could not run error=Resource temporarily unavailable (os error 11)'
check "it does not log a normal stop" test "$(logged 'resident stopped')" -eq 0
check "the error is the last line" grep -q ' ERROR vantorel_tray: the resident could not run ' <(tail -n 1 "$log")
done_testing
