#!/usr/bin/env bash
# A window the user keeps on top (a video player) or shows full-screen has
# the keyboard when an automatic-shutdown episode starts. Under openbox and
# under icewm, the countdown comes up above it in the window manager's
# stacking, visible on the screen, and the Space the user meant for the
# other window answers nothing.
source "$(dirname "$0")/harness.sh" "$@"
source "$here/countdown.sh"

# over WINDOW_MANAGER KIND EPISODE: the other window (KIND above or
# fullscreen) up and focused, then an episode.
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

start_desktop
xdotool mousemove 1279 1023
over openbox above 1
over openbox fullscreen 2
stop_wm
start_wm icewm
over icewm above 3
over icewm fullscreen 4
done_testing
