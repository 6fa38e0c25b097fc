#!/usr/bin/env bash
# A desktop with an old-style notification area (XEMBED, trayer) and no
# StatusNotifier host: the icon sits in the area, follows the agent's
# state, and its menu opens with either button and quits the resident;
# GTK has no complaint on the way (the harness checks standard error).
source "$(dirname "$0")/harness.sh" "$@"

# The icon's window: ours, inside the area's panel.
icon_window() {
  xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { inside = 1; next }
    inside && !found && /\("vantorel-tray" / { print $1; found = 1 }'
}
icon_embedded() { [ -n "$(icon_window)" ]; }
# "green" when the icon shows glyph 2's fill (#2EA043), else "other".
icon_colour() {
  import -window "$1" -depth 8 rgb:- 2>/dev/null | /usr/bin/python3 -c '
import sys
d = sys.stdin.buffer.read()
px = {tuple(d[i:i + 3]) for i in range(0, len(d) - 2, 3)}
print("green" if (0x2E, 0xA0, 0x43) in px else "other")'
}
icon_is_green() { [ "$(icon_colour "$1")" = green ]; }
# GTK's menu: an override-redirect window of ours that is not the icon.
menu_windows() { xdotool search --onlyvisible --class vantorel-tray 2>/dev/null | grep -vx "$(($(icon_window)))" || true; }
menu_open() { [ -n "$(menu_windows)" ]; }
menu_closed() { [ -z "$(menu_windows)" ]; }

start_x
trayer --edge top --align right --widthtype request --height 24 --SetDockType true --transparent false \
  >"$work/trayer.log" 2>&1 &
pids+=($!)
start_bus_daemon
start_agent
start_resident

check "the icon is embedded in the notification area" wait_for 20 icon_embedded
icon=$(icon_window)
check "it shows the glyph of units on mains" wait_for 20 icon_is_green "$icon"
import -window root -crop 160x32+1120+0 +repage "$shots/old-tray.png"

xdotool mousemove --window "$icon" 8 11 click 3
check "the right button opens the menu" wait_for 20 menu_open
xdotool key Escape
check "Escape closes it" wait_for 20 menu_closed

xdotool mousemove --window "$icon" 8 11 click 1
check "the left button opens it too" wait_for 20 menu_open
import -window root -crop 360x160+920+0 +repage "$shots/old-tray-menu.png"
# The last item, "Quit".
xdotool key Up Return
wait_resident
check "Quit: status 0" test "$resident_exit" = 0
check "logged as chosen from the notification area" has_logged "quit chosen from the notification area"
done_testing
