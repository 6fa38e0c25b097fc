#!/usr/bin/env bash
# The Configuration tab: the view read through pkcheck with the configure
# action on a link that is not privileged; on a privileged one a target
# edited, "Test" and "Save" reaching the agent, the saved view coming back
# and the editor rebuilt from it.
source "$(dirname "$0")/harness.sh" "$@"

views_asked() { [ "$(agent_received get_config_view)" -ge "$1" ]; }
# The tab strip sits under the title bar; "Configuration" is its second tab.
open_configuration() { click_at "$1" 140 50; }
# The first target's fields: "Address", "Port", "Name", 280 wide at x 256.
target_fields() { fields "$1" | awk '$1 == 256 && $3 == 280' | head -n 3; }
name_field() { target_fields "$1" | sed -n 3p; }
editor_shown() { [ "$(target_fields "$1" | grep -c .)" -eq 3 ]; }
# "Save" is a capped button at the page's left edge, x 18, like "Add target"
# above it but narrower (the label's width + 36: some 67 pixels to 104).
save_button() { buttons "$1" "${2:-}" | awk '$1 == 18 && $3 < 90' | tail -n 1; }
save_shown() { [ -n "$(save_button "$@")" ]; }
# scroll_until WID COMMAND...: wheel steps down, one at a time, until COMMAND holds.
scroll_until() {
  local w=$1 i
  shift
  for i in $(seq 40); do
    "$@" && return 0
    xdotool mousemove --window "$w" 380 400 click 5
  done
  "$@"
}
scroll_to_top() { xdotool mousemove --window "$1" 380 400 click --repeat 40 --delay 5 4; }
append_to_name() {
  local x y w h
  read -r x y w h <<<"$(name_field "$1")"
  click_at "$1" $((x + w - 10)) $((y + h / 2))
  xdotool key End
  xdotool type --delay 20 "$2"
}

start_desktop
start_agent '{}' --unprivileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
wait_for 20 card_button_shown "$w" 1 6 || fail "the Status page shows"
check "the Status tab asks for no configuration" test "$(agent_received get_config_view)" -eq 0

open_configuration "$w"
check "opening the Configuration tab reads the configuration" wait_for 20 views_asked 1
check "through pkcheck with the configure action" test "$(pkcheck_for it.morvex.vantorel.configure)" -eq 1
check "the editor shows the first target" wait_for 20 editor_shown "$w"
# Test and Save need a privileged link: only "Remove" is offered on the card.
only_remove() { [ "$(button "$w" 1 | cut -d' ' -f1)" = 106 ]; }
check "\"Test\" stays disabled on a link that is not privileged" wait_for 20 only_remove
shot configuration-unprivileged "$w"
check "once per connection" test "$(agent_received get_config_view)" -eq 1

# A privileged agent: the view is read again, straight.
stop_agent
start_agent '{}' --privileged
check "the window reconnects and reads the view again" wait_for 30 views_asked 2
check "without pkcheck" test "$(pkcheck_calls)" -eq 1
test_and_remove() { [ "$(buttons "$w" | awk '$1 == 36 || $1 == 106' | head -n 2 | grep -c .)" -eq 2 ]; }
check "\"Test\" is offered on a privileged link" wait_for 20 test_and_remove
shot configuration "$w"

append_to_name "$w" " 2"
click_box "$w" "$(button "$w" 1)"
tested() { [ "$(agent_received test_snmp_target)" -eq 1 ]; }
check "\"Test\" sends the target to the agent" wait_for 20 tested
check "as edited, on the view it was made from" \
  test "$(agent_saw '"target":{"from":0,"host":"10.20.0.15","port":161,"version":1,"name":"Server room 2",')" -eq 1
check "against the view it was made from" test "$(agent_saw '"based_on":"rev-1"}}')" -eq 1

check "scrolled down, \"Save\" is offered for the edit" scroll_until "$w" save_shown "$w"
shot configuration-end "$w"
click_box "$w" "$(save_button "$w")"
saved() { [ "$(agent_saw '"t":"set_config","patch":{"based_on":"rev-1"')" -eq 1 ]; }
check "\"Save\" sends the patch on rev-1" wait_for 20 saved
check "with the edited name" test "$(agent_saw '"t":"set_config"' )" -eq 1
check "the target edited in it" test "$(grep ' recv ' "$agent_log" | grep '"t":"set_config"' | grep -c '"name":"Server room 2"')" -eq 1
sent_rev2() { grep ' send ' "$agent_log" | grep '"t":"config_view"' | grep -q '"based_on":"rev-2"'; }
check "the window reads the saved view back" wait_for 20 sent_rev2
check "which holds the new name" grep -q '"based_on":"rev-2".*"name":"Server room 2"' "$agent_log"
check "three reads in all" test "$(agent_received get_config_view)" -eq 3

# Rebuilt from the saved view, nothing is left to save: "Save" is drawn
# disabled, on the page background.
check "after the save nothing is left to save" scroll_until "$w" save_shown "$w" --disabled
# The new draft is the saved view's: a second edit is saved on rev-2.
scroll_to_top "$w"
check "back at the top the editor shows again" wait_for 20 editor_shown "$w"
append_to_name "$w" "b"
check "a second edit offers \"Save\" again" scroll_until "$w" save_shown "$w"
click_box "$w" "$(save_button "$w")"
saved_again() { [ "$(agent_saw '"t":"set_config","patch":{"based_on":"rev-2"')" -eq 1 ]; }
check "and saves it on the saved view's token" wait_for 20 saved_again
check "with the name as saved plus the edit" test "$(agent_saw '"name":"Server room 2b"')" -ge 1
check "nothing more went through pkcheck" test "$(pkcheck_calls)" -eq 1
done_testing
