# The countdown window as the resident's tests see it; sourced after
# harness.sh by the tests that meet it.

# The visible countdown window, if any.
window() { xdotool search --onlyvisible --class vantorel-tray 2>/dev/null | head -n 1; }
window_shown() { [ -n "$(window)" ]; }
window_gone() { [ -z "$(window)" ]; }
# The window is mapped and viewable (not merely known to the server).
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
other_window_than() { local w; w=$(window); [ -n "$w" ] && [ "$w" != "$1" ]; }
height() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }
# capture ARGUMENTS...: import, given at most 10 seconds: asked for a window
# that has just gone, it would wait for a click to choose one.
capture() { timeout 10 import "$@" 2>/dev/null; }
taller_than() { [ "$(height "$1")" -gt "$2" ]; }
# The buttons sit 18 pixels above the bottom while the agent answers.
button_row() { echo $(($(height "$1") - 18 - 17)); }

# x of the middle of the n-th button on the window's button row, found as
# runs of pixels unlike the window's background.
button_x() {
  local w=$1 n=$2 y h
  h=$(height "$w")
  [ -n "$h" ] || { echo -1; return; }
  y=$((h - 18 - 17))
  capture -window "$w" -crop "456x1+0+$y" -depth 8 rgb:- | /usr/bin/python3 -c '
import sys
row = sys.stdin.buffer.read()
px = [row[i:i + 3] for i in range(0, len(row) - 2, 3)]
bg = px[6]
runs, start = [], None
for x, p in enumerate(px + [bg]):
    differs = sum(abs(a - b) for a, b in zip(p, bg)) > 12
    if differs and start is None:
        start = x
    elif not differs and start is not None:
        if x - start > 20:
            runs.append((start + x) // 2)
        start = None
n = int(sys.argv[1])
print(runs[n - 1] if len(runs) >= n else -1)' "$n"
}
button_drawn() { [ "$(button_x "$1" "$2")" -gt 0 ]; }
# The n-th button is drawn on: the fill above its label is the enabled one
# (#1C1F26, or #262830 hovered), not the fill of a button that is off.
button_on() {
  local w=$1 n=$2 x
  x=$(button_x "$w" "$n")
  [ "$x" -gt 0 ] || return 1
  case "$(capture -window "$w" -crop "1x1+$x+$(($(button_row "$w") - 12))" -depth 8 txt:-)" in
    *'#1C1F26'* | *'#262830'*) return 0 ;;
    *) return 1 ;;
  esac
}
# The pointer rests on the n-th button of the window: within 40 pixels of
# its middle (each button is wider than 80) and 8 of its row.
pointer_on_button() {
  local w=$1 n=$2 geometry wx wy X Y mid
  geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null) || return 1
  wx=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p')
  wy=$(echo "$geometry" | sed -n 's/.*Position: [0-9]*,\([0-9]*\).*/\1/p')
  eval "$(xdotool getmouselocation --shell)"
  mid=$(button_x "$w" "$n")
  [ "$mid" -gt 0 ] && [ $((X - wx - mid)) -ge -40 ] && [ $((X - wx - mid)) -le 40 ] &&
    [ $((Y - wy - $(button_row "$w"))) -ge -8 ] && [ $((Y - wy - $(button_row "$w"))) -le 8 ]
}
click_button() {  # click_button WINDOW N, once the window shows it on
  wait_for 20 button_on "$1" "$2" || return 1
  xdotool mousemove --window "$1" "$(button_x "$1" "$2")" "$(button_row "$1")" click 1
}
above() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
answered() { grep ' recv ' "$agent_log" | grep -q "\"t\":\"$1\",\"episode\":$2}"; }
answers_to() { grep ' recv ' "$agent_log" | grep -c "\"episode\":$1}" || true; }
pushed_phase() { grep ' send ' "$agent_log" | grep -q "\"phase\":$1"; }

# The countdown line is on the screen where the window is: its red pixels
# show in a capture of the whole screen, not under another window.
visible_on_screen() {
  local geometry x y w h
  geometry=$(xdotool getwindowgeometry "$1" 2>/dev/null) || return 1
  x=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p')
  y=$(echo "$geometry" | sed -n 's/.*Position: [0-9]*,\([0-9]*\).*/\1/p')
  w=$(echo "$geometry" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
  h=$(height "$1")
  capture -window root -crop "${w}x${h}+${x}+${y}" -depth 8 rgb:- | /usr/bin/python3 -c '
import sys
d = sys.stdin.buffer.read()
red = sum(1 for i in range(0, len(d) - 2, 3) if d[i] > 200 and 70 < d[i + 1] < 130 and d[i + 2] < 110)
sys.exit(0 if red > 30 else 1)'
}
shot_screen() { capture -window root "$shots/$1"; }

# An episode of the stand-in, started `at` seconds after the resident
# subscribes: episode_scenario EPISODE [AT [MORE_SCENARIO_KEYS]].
episode_scenario() {
  printf '{ %s "timeline": [ { "at": %s, "do": "shutdown", "device": "snmp:10.20.0.15", "cause": 1, "countdown_s": 600, "episode": %s } ] }' \
    "${3:+$3,}" "${2:-0.5}" "$1"
}

# over WINDOW_MANAGER KIND EPISODE: another program's window (KIND above:
# kept on top, or fullscreen) up with the keyboard, then an episode: the
# countdown comes up above it, visible and with the keyboard; a Space the
# user meant for the other window answers nothing. The resident, the agent
# and the other window then end.
over() {
  local wm=$1 kind=$2 episode=$3
  start_other_window "$kind" "--$kind"
  local other=$other_window
  focus_window "$other" || fail "$wm, $kind: the $kind window has the keyboard"
  start_agent "$(episode_scenario "$episode" 1)"
  start_resident
  wait_for 30 window_shown || { fail "$wm, $kind: the episode opens the countdown"; return; }
  local w
  w=$(window)
  check "$wm, $kind: the countdown is stacked above the $kind window" wait_for 20 stacked_above "$w" "$other"
  check "$wm, $kind: it has the keyboard" wait_for 20 has_focus "$w"
  check "$wm, $kind: its buttons come on" wait_for 20 button_on "$w" 2
  check "$wm, $kind: it is visible on the screen" wait_for 20 visible_on_screen "$w"
  shot_screen "countdown-over-$kind-$wm.png"
  xdotool key space
  # Had the Space answered, the window would be gone and this click would miss.
  check "$wm, $kind: Ignore clicked after the Space" click_button "$w" 2
  check "$wm, $kind: the click answered episode $episode" wait_for 20 answered shutdown_ignore "$episode"
  check "$wm, $kind: the Space answered nothing" test "$(answers_to "$episode")" -eq 1
  check "$wm, $kind: the Space did not reach the $kind window" test "$(grep -c '^key space$' "$work/$kind.keys")" -eq 0
  kill "$resident_pid"
  wait "$resident_pid" 2>/dev/null || true
  stop_agent
  kill "$other_window_pid"
  wait "$other_window_pid" 2>/dev/null || true
  wait_for 20 window_gone || fail "$wm, $kind: the countdown goes with the resident"
}
