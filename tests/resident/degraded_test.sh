#!/usr/bin/env bash
# Start-up without a display at all, or with one nobody serves, and
# without GTK.
source "$(dirname "$0")/harness.sh" "$@"

# No display: a failure to start, logged, said on standard error, status 1.
# no_display NAME DISPLAY_NAME|- STDERR_LINE: DISPLAY set to DISPLAY_NAME
# (unset for -), with no X server running yet.
no_display() {
  local name=$1 display=$2
  run_without_display "$name" "$tray_binary" "$display" "$3" "$work/resident-out"
  local lines want
  lines=$(cut -d' ' -f2- "$log" | sed 's/\(gtk::init failed.*error=\).*/\1/')
  want=' INFO vantorel_tray: resident starting version="0.4.3"
 WARN vantorel_tray::app: gtk::init failed (no display?); continuing without an icon error=
ERROR vantorel_tray: the resident could not run error=Can'"'"'t open display: '"${display#-}"
  check "$name: starting, GTK's warning, then the toolkit's error" test "$lines" = "$want"
}
no_display "DISPLAY unset" - 'vantorel-tray: cannot open display (DISPLAY is not set)'
no_display "a display nobody serves" :57 'vantorel-tray: cannot open display ":57"'

start_desktop
start_agent '{
  "timeline": [ { "at": 1.0, "do": "event", "device": "snmp:10.20.0.15", "event_type": 1 } ]
}'

# GTK refuses (no Wayland display), FLTK still has X: the resident carries
# on without its icon, and still folds events and notifies.
GDK_BACKEND=wayland start_resident
check "GTK's refusal is a warning with its reason" wait_for 20 grep -q \
  ' WARN vantorel_tray::app: gtk::init failed (no display?); continuing without an icon error=.' "$log"
check "then the icon's" wait_for 20 has_logged \
  " WARN vantorel_tray::app: no notification-area icon; carrying on without one error=the notification area refused the icon: "
check "events still become notifications" wait_for 20 grep -q '"summary": "On battery"' "$notes"
check "no icon was offered" test "$(desk Glyph 2>&1 || echo none)" = none
check "the resident runs on" kill -0 "$resident_pid"
kill "$resident_pid"
wait_resident
done_testing
