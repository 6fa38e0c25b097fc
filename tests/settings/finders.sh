# Finding the configuration window and its controls on the screen and
# pressing them as a person would: windows by class and width, controls by
# their colours (screen.py beside this file), the tabs by their place.
# Sourced by the window's whole-program tests (harness.sh) and by
# scripts/demo, which walks through the window the same way:
#
#   source tests/settings/finders.sh
finders_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The visible windows of the program, one id a line.
windows() { xdotool search --onlyvisible --class vantorel-settings 2>/dev/null || true; }
width_of() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
# The main window (760 wide) and a dialog (456 wide), when shown.
main_window() { local w; for w in $(windows); do [ "$(width_of "$w")" = 760 ] && { echo "$w"; return; }; done; true; }
dialog_window() { local w; for w in $(windows); do [ "$(width_of "$w")" = 456 ] && echo "$w"; done; true; }
dialog_count() { dialog_window | grep -c . || true; }
main_shown() { [ -n "$(main_window)" ]; }
dialog_shown() { [ "$(dialog_count)" -ge 1 ]; }
no_dialog() { [ "$(dialog_count)" -eq 0 ]; }

screen() { /usr/bin/python3 "$finders_dir/screen.py" "$@"; }
# buttons WID [--disabled]: "x y w h" of each, top to bottom.
buttons() { screen buttons "$@" 2>/dev/null || true; }
button_count() { buttons "$@" | grep -c . || true; }
has_buttons() { [ "$(button_count "$1")" -ge "$2" ]; }
# button WID N: "x y w h" of the N-th enabled button.
button() { buttons "$1" | sed -n "${2}p"; }
fields() { screen fields "$1" 2>/dev/null || true; }
# card_button WID COLUMN N: the N-th enabled button of the device cards in
# column 1 (left) or 2 (right) of the Status page: 344-wide cards from x 18,
# 18 apart.
card_button() {
  local lo=18 hi=362
  [ "$2" = 1 ] || { lo=380; hi=724; }
  buttons "$1" | awk -v lo="$lo" -v hi="$hi" '$1 >= lo && $1 + $3 <= hi' | sed -n "${3}p"
}
card_button_shown() { [ -n "$(card_button "$@")" ]; }

# The tab strip under the title bar: "Status", then "Configuration".
open_status() { click_at "$1" 40 50; }
open_configuration() { click_at "$1" 140 50; }

# click_at WID X Y: a real pointer click at window coordinates.
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# click_box WID "x y w h": in the middle of the box.
click_box() {
  local x y w h
  read -r x y w h <<<"$2"
  [ -n "${h:-}" ] || return 1
  click_at "$1" $((x + w / 2)) $((y + h / 2))
}
# The title bar's close control: at (width - lh - 9, 9), lh 15 wide.
click_close() { click_at "$1" $(($(width_of "$1") - 17)) 16; }
