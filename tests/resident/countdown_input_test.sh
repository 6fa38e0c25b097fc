#!/usr/bin/env bash
# The countdown takes no input meant for another window. The user types in
# an editor (spaces and Return among the letters) when an episode starts:
# the countdown takes the keyboard, nothing reaches its buttons, it stays
# on the screen. A Tab typed as it appears moves the keyboard to no button,
# so the Space after it answers nothing. A click on "Postpone" as it appears
# answers nothing; after its first second, a click answers, and so do Tab
# then Space.
source "$(dirname "$0")/harness.sh" "$@"
source "$here/countdown.sh"

# The user types on in the editor, "see you" and Return again and again,
# until $work/stop-typing exists; $work/typed counts the rounds.
type_on() {
  : >"$work/typed"
  (
    while [ ! -e "$work/stop-typing" ]; do
      xdotool type --delay 30 'see you'
      xdotool key Return
      echo round >>"$work/typed"
    done
  ) &
  typist_pid=$!
  pids+=("$typist_pid")
}
rounds() { wc -l <"$work/typed"; }
rounds_past() { [ "$(rounds)" -ge "$1" ]; }
stop_typing() {
  touch "$work/stop-typing"
  wait "$typist_pid" 2>/dev/null || true
}
editor_got() { grep -c "^key $1\$" "$work/editor.keys" || true; }
editor_typed_into() { [ "$(editor_got space)" -ge 1 ] && [ "$(editor_got Return)" -ge 1 ]; }

start_desktop
xdotool mousemove 1279 1023
start_other_window editor
editor=$other_window
focus_window "$editor" || fail "the editor has the keyboard"

# ---- typing on while an episode starts
start_agent "$(episode_scenario 1 3)"
start_resident
type_on
check "the editor receives the typing, spaces and Return" wait_for 20 editor_typed_into
check "the episode opens the countdown while the typing goes on" wait_for 30 window_shown
first=$(window)
first_x=$(xdotool getwindowgeometry "$first" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p')
first_y=$(xdotool getwindowgeometry "$first" | sed -n 's/.*Position: [0-9]*,\([0-9]*\).*/\1/p')
first_height=$(height "$first")
check "the countdown takes the keyboard" wait_for 20 has_focus "$first"
check "its buttons come on after its first second" wait_for 20 button_on "$first" 2
# Typing goes on well past the first second: three more rounds.
typed=$(rounds)
check "the typing goes on" wait_for 30 rounds_past $((typed + 3))
shot_screen countdown-over-editor.png
stop_typing
check "nothing answered the episode" test "$(answers_to 1)" -eq 0
check "the countdown is still on the screen" test "$(window)" = "$first"
check "still above the editor" stacked_above "$first" "$editor"
check "Ignore clicked answers it" click_button "$first" 2
check "shutdown_ignore for episode 1, and nothing before it" wait_for 20 answered shutdown_ignore 1
check "one answer" test "$(answers_to 1)" -eq 1
check "the window closes" wait_for 20 window_gone

# ---- a Tab typed just as it appears, then a Space
# A second editor types its user's next key, a Tab, at the very moment the
# countdown takes the keyboard from it.
kill "$other_window_pid"
start_other_window tab-editor --on-leave key:Tab
focus_window "$other_window" || fail "the editor has the keyboard"
stop_agent
start_agent "$(episode_scenario 2)"
check "episode 2 opens a window" wait_for 30 window_shown
second=$(window)
check "the Tab is typed as the countdown takes the keyboard" wait_for 20 grep -q '^sent Tab$' "$work/tab-editor.keys"
check "the Tab did not reach the editor" test "$(grep -c '^key Tab$' "$work/tab-editor.keys")" -eq 0
wait_for 20 button_on "$second" 2 || fail "the buttons come on"
xdotool key space
# The click comes after the Space: had the Space answered, the window would
# be gone and this click would miss.
check "Ignore clicked" click_button "$second" 2
check "the click answered episode 2" wait_for 20 answered shutdown_ignore 2
check "the Tab and Space before it answered nothing" test "$(answers_to 2)" -eq 1

# ---- a click on Postpone as it appears; after its first second, a click;
# then Tab and Space
# The user clicks, in a third editor, where Postpone then appears: at that
# moment the click comes.
kill "$other_window_pid"
start_other_window click-editor --on-leave click
focus_window "$other_window" || fail "the editor has the keyboard"
# The countdown comes up where the first one was, as tall.
xdotool mousemove $((first_x + 40)) $((first_y + first_height - 18 - 17))
stop_agent
start_agent "$(episode_scenario 3 0.5 '"defer_s": 300')"
check "episode 3 opens a window" wait_for 30 window_shown
third=$(window)
check "the click comes as the countdown takes the keyboard" wait_for 20 grep -q '^sent click$' "$work/click-editor.keys"
check "and falls on its Postpone" wait_for 20 pointer_on_button "$third" 1
check "Postpone comes on: the early click answered nothing" wait_for 20 button_on "$third" 1
check "no answer for episode 3" test "$(answers_to 3)" -eq 0
check "the same window" test "$(window)" = "$third"
check "Postpone clicked after the first second" click_button "$third" 1
check "it sends shutdown_defer for episode 3" wait_for 20 answered shutdown_defer 3
check "the postponed episode opens a new window" wait_for 30 other_window_than "$third"
fourth=$(window)
check "the new window has the keyboard" wait_for 20 has_focus "$fourth"
wait_for 20 button_on "$fourth" 2 || fail "its Ignore comes on"
# No postponing is left: Postpone stays off, Tab goes to Ignore.
xdotool key Tab space
check "Tab then Space sends shutdown_ignore for episode 3" wait_for 20 answered shutdown_ignore 3
check "two answers for episode 3" test "$(answers_to 3)" -eq 2

click Quit
wait_resident
check "Quit: status 0" test "$resident_exit" = 0
done_testing
