#!/usr/bin/env bash
# Start-up without GTK, and without a display at all.
source "$(dirname "$0")/harness.sh" "$@"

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

# No display: a failure to start, logged, status 1.
rm -f "$log"
status=0
(unset DISPLAY; "$tray_binary") || status=$?
check "without a display the resident fails with status 1" test "$status" -eq 1
lines=$(cut -d' ' -f2- "$log" | sed 's/error=.*/error=/')
want=' INFO vantorel_tray: resident starting version="0.4.3"
 WARN vantorel_tray::app: gtk::init failed (no display?); continuing without an icon error=
ERROR vantorel_tray: the resident could not run error='
check "starting, GTK's warning, then the error" test "$lines" = "$want"
check "the error is the toolkit's" grep -q "ERROR vantorel_tray: the resident could not run error=Can't open display" "$log"
done_testing
