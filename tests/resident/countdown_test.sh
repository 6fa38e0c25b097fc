#!/usr/bin/env bash
# An automatic-shutdown episode: the countdown window opens above the others,
# "Postpone" and "Ignore" clicked with the pointer answer the agent for the
# episode, and the offline note shows while the agent is away.
source "$(dirname "$0")/harness.sh" "$@"

source "$here/countdown.sh"
shot() { import -window root -crop 500x420+100+100 +repage "$shots/$1"; }

start_desktop
xdotool mousemove 1279 1023
start_agent '{
  "defer_s": 240,
  "timeline": [
    { "at": 0.5, "do": "shutdown", "device": "snmp:10.20.0.15", "cause": 1, "countdown_s": 120 }
  ]
}'
start_resident
wait_for 20 window_shown || fail "the notice opens the countdown window"
first=$(window)
check "titled with the product name" test "$(xdotool getwindowname "$first")" = "UPS Monitor"
check "456 pixels wide" test "$(xdotool getwindowgeometry "$first" | grep -c 'Geometry: 456x')" -eq 1
check "kept above the other windows" wait_for 20 above "$first"
wait_for 20 button_drawn "$first" 2 || fail "the window is drawn"
check "its buttons come on after its first second" wait_for 20 button_on "$first" 2
shot countdown.png

check "Postpone is clicked" click_button "$first" 1
check "Postpone sends shutdown_defer for episode 1" wait_for 20 answered shutdown_defer 1
check "the agent's postponed notice opens a new window" wait_for 20 other_window_than "$first"
second=$(window)
wait_for 20 button_on "$second" 2 || fail "the new window is drawn with its buttons on"
shot countdown-postponed.png
check "Ignore is clicked" click_button "$second" 2
check "Ignore sends shutdown_ignore for episode 1" wait_for 20 answered shutdown_ignore 1
check "the window closes" wait_for 20 window_gone
check "the agent reports the episode ignored" wait_for 20 pushed_phase 3
check "one answer of each kind" test "$(agent_received shutdown_defer)/$(agent_received shutdown_ignore)" = 1/1

# A new agent, a new episode that cannot be postponed; then the agent stops.
stop_agent
start_agent '{
  "timeline": [
    { "at": 0.5, "do": "shutdown", "device": "snmp:ups-lab.local", "cause": 2, "countdown_s": 600,
      "can_defer": false, "episode": 7 }
  ]
}'
check "episode 7 opens a window" wait_for 30 window_shown
third=$(window)
base=$(height "$third")
stop_agent
check "the agent gone: the offline note makes the window taller" wait_for 20 taller_than "$third" "$base"
note_drawn() {  # amber text in the strip the note added
  import -window "$third" -crop "456x$(($(height "$third") - base))+0+$base" -depth 8 rgb:- 2>/dev/null |
    /usr/bin/python3 -c '
import sys
d = sys.stdin.buffer.read()
sys.exit(0 if any(d[i] > 180 and d[i + 2] < 100 for i in range(0, len(d) - 2, 3)) else 1)'
}
check "the note is drawn" wait_for 20 note_drawn
shot countdown-offline.png
grep -q "shutdown_ignore\",\"episode\":7" "$agent_log" && fail "nothing answered episode 7"

# The agent back without an episode: the notice goes and so does the window.
start_agent
check "the agent back without the episode: the window closes" wait_for 30 window_gone
click Quit
wait_resident
check "Quit: status 0" test "$resident_exit" = 0
done_testing
