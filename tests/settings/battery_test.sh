#!/usr/bin/env bash
# A battery test asks first: the confirmation dialog opens over the main
# window, which it belongs to, with "Cancel" focused; Return, Escape and the
# title-bar close cancel with nothing sent, "Run the test" sends the command;
# Escape in the main window does nothing; two battery-test clicks in one go
# leave one dialog, for the later click.
source "$(dirname "$0")/harness.sh" "$@"

start_desktop
start_agent '{}' --privileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
wait_for 20 card_button_shown "$w" 1 6 || fail "the rack unit's commands are offered"
# The rack unit's commands: 4 "Quick battery test", 5 "Deep battery test".
quick=$(card_button "$w" 1 4)
deep=$(card_button "$w" 1 5)
commands() { agent_received send_command; }
# box_shows WID "x y w h": WID is what shows in the middle of its box. A
# dialog that went away leaves the window manager's frame on the screen a
# little longer, and a click on that frame reaches no window of ours.
box_shows() {
  local x y bw bh X Y W H
  read -r x y bw bh <<<"$2"
  read -r X Y W H <<<"$(geometry "$1")"
  shows_at $((X + x + bw / 2)) $((Y + y + bh / 2)) "$1"
}
# click_shown WID "x y w h": click_box once WID shows there.
click_shown() {
  wait_for 20 box_shows "$1" "$2" || fail "the window shows where it is clicked"
  click_box "$1" "$2"
}

dialog() { dialog_window | head -n 1; }
# The dialog's buttons are drawn: "Cancel" and "Run the test".
dialog_ready() { local d; d=$(dialog); [ -n "$d" ] && has_buttons "$d" 2; }
# The focus ring's box holds the first button's, 2 pixels out on every side.
cancel_focused() {
  local d x y bw bh rx ry rw rh
  d=$(dialog)
  read -r x y bw bh <<<"$(button "$d" 1)"
  read -r rx ry rw rh <<<"$(screen ring "$d")"
  [ -n "${rh:-}" ] && [ "$rx" -le $((x - 1)) ] && [ "$rx" -ge $((x - 3)) ] && [ "$ry" -le $((y - 1)) ] &&
    [ $((rx + rw)) -ge $((x + bw + 1)) ] && [ $((rx + rw)) -le $((x + bw + 3)) ] && [ $((ry + rh)) -ge $((y + bh + 1)) ]
}

click_box "$w" "$quick"
check "a battery test opens the confirmation dialog" wait_for 20 dialog_ready
check "one dialog" test "$(dialog_count)" -eq 1
check "titled with the product name" test "$(xdotool getwindowname "$(dialog)")" = "UPS Monitor"
check "belonging to the main window" test "$(transient_for "$(dialog)")" = "$w"
check "and over it" inside "$(dialog)" "$w"
shot confirm-over-main root
check "\"Cancel\" has the keyboard focus" wait_for 20 cancel_focused
shot confirm-dialog "$(dialog)"
check "nothing is sent before the answer" test "$(commands)" -eq 0

xdotool key Return
check "Return on \"Cancel\" closes the dialog" wait_for 20 no_dialog

click_shown "$w" "$quick"
wait_for 20 dialog_ready || fail "the dialog opens again"
click_close "$(dialog)"
check "its title-bar close control closes it" wait_for 20 no_dialog

# Escape in the main window does nothing: the window stays, and handles the
# battery-test click that follows the key.
xdotool windowactivate --sync "$w" key Escape
click_shown "$w" "$quick"
check "Escape in the main window leaves it open" wait_for 20 dialog_ready
check "and the program running" main_shown
dialog_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(dialog)" ]; }
wait_for 20 dialog_active || fail "the dialog has the keyboard"
xdotool key Escape
check "Escape closes the dialog" wait_for 20 no_dialog
check "nothing is sent on Return, Escape or the close control" test "$(commands)" -eq 0

# Both clicks in one go. The window may take them in one turn, or open the
# first one's dialog and replace it in a later one, as it mostly does: the
# second press reaches it a while after the first. Either way one dialog is
# left, for the later click. The pointer then goes on to the main window's
# close control, which the window draws lit only after the turn that takes
# that move: lit, both clicks are handled and the dialog asked for is the
# one left.
wait_for 20 box_shows "$w" "$quick" || fail "the main window shows the quick test's button"
wait_for 20 box_shows "$w" "$deep" || fail "and the deep test's"
if close_lit "$w"; then fail "the main window's close control is not lit before"; fi
read -r qx qy qw qh <<<"$quick"
read -r dx dy dw dh <<<"$deep"
xdotool mousemove --window "$w" $((qx + qw / 2)) $((qy + qh / 2)) click 1 \
  mousemove --window "$w" $((dx + dw / 2)) $((dy + dh / 2)) click 1 \
  mousemove --window "$w" $(($(width_of "$w") - 17)) 16
wait_for 20 close_lit "$w" || fail "the main window takes both clicks"
check "two clicks open a dialog" wait_for 20 dialog_ready
check "one" test "$(dialog_count)" -eq 1
check "still nothing sent" test "$(commands)" -eq 0

click_shown "$(dialog)" "$(button "$(dialog)" 2)"
check "\"Run the test\" closes the dialog" wait_for 20 no_dialog
deep_sent() { [ "$(agent_saw '"t":"send_command","device_uid":"snmp:10.20.0.15","kind":5')" -eq 1 ]; }
check "and sends the later click's command, the deep test" wait_for 20 deep_sent
check "one command in all" test "$(commands)" -eq 1
check "and no dialog is left: the later click replaced the first" no_dialog
check "on a privileged link without pkcheck" test "$(pkcheck_calls)" -eq 0
done_testing
