#!/usr/bin/env bash
# A runtime that cannot start its worker threads (a process limit): the
# resident says why in its log and ends with status 1, instead of aborting.
source "$(dirname "$0")/harness.sh" "$@"

start_x

# The limit counts every task of the real user. As root the resident runs as
# a user of its own, so only its own threads count: the main thread and one
# worker fit, the next worker does not (with one processor there is no next
# worker, and none may start). Without root (the harness maps us to root in
# a namespace of our own), every task of the user counts and the first
# worker already fails.
runner=()
limit=1
if [ "$(id -u)" -eq 0 ] && grep -q '^ *0 *0 *4294967295$' /proc/self/uid_map; then
  uid=64123
  [ "$(nproc)" -ge 2 ] && limit=2
  state=$work/limited-state
  mkdir -p "$state"
  chown "$uid:$uid" "$state"
  chmod 711 "$work"
  runner=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
  export XDG_STATE_HOME=$state
  log=$state/vantorel-tray/vantorel-tray.log
fi

# GTK is refused (no Wayland display) so that it starts no thread of its own.
status=0
GDK_BACKEND=wayland "${runner[@]}" prlimit --nproc="$limit" -- "$tray_binary" >>"$work/resident-out" 2>&1 || status=$?
check "the resident ends with status 1 (it ended with $status)" test "$status" -eq 1
check "it logs why, in the system's words" has_logged \
  'ERROR vantorel_tray: the resident could not run error=Resource temporarily unavailable (os error 11)'
check "it does not log a normal stop" test "$(logged 'resident stopped')" -eq 0
check "the error is the last line" grep -q ' ERROR vantorel_tray: the resident could not run ' <(tail -n 1 "$log")
done_testing
