#!/usr/bin/env bash
# Sixteen UPS whose readings drift every second, so the Status page is built
# again all the time: the user scrolls to the last card with the wheel, the
# page stays there, and a click on its first button reaches that UPS and no
# other.
source "$(dirname "$0")/harness.sh" "$@"

start_desktop
start_agent "{\"sample_every_s\":1,\"devices\":$(sixteen_units)}" --privileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
check "the first card's six buttons are offered" wait_for 20 card_button_shown "$w" 1 6
# The page is rebuilt by drifting readings while the user scrolls.
check "readings drift" wait_for 20 sampled 32

# The wheel over the page, far past the end: the page ends at the last row,
# the two cards of units 15 and 16.
xdotool mousemove --window "$w" 730 400
for _ in $(seq 1 8); do xdotool click --repeat 10 --delay 20 5; done
xdotool mousemove --window "$w" 740 120
# The last six buttons of the right column are unit 16's, its first one
# "Enable beeper"; they stand where they stood across the next rebuilds.
last_card() { buttons "$w" | awk '$1 >= 380 && $1 + $3 <= 724' | tail -n 6; }
at_end() { [ "$(last_card | grep -c .)" -eq 6 ] && [ "$(buttons "$w" | tail -n 1 | cut -d' ' -f2)" -gt 500 ]; }
check "the page is scrolled to its last row" wait_for 20 at_end
place=$(last_card)
seen=$(samples)
check "readings drift on" wait_for 20 sampled $((seen + 48))
check "the last card stays where it was" test "$(last_card)" = "$place"
shot status-sixteen-drifting-end "$w"

# A press and its release may straddle a rebuild: the rebuilt button takes
# the press over, so one click is enough.
enable_sent() { [ "$(agent_saw '"t":"send_command","device_uid":"usb:unit-' )" -ge 1 ]; }
click_box "$w" "$(last_card | head -n 1)"
check "a click on the last card's first button sends a command" wait_for 20 enable_sent
check "for unit 16, as Enable beeper" test "$(agent_saw '"t":"send_command","device_uid":"usb:unit-16","kind":1')" -ge 1
check "and for no other unit" test "$(agent_saw '"t":"send_command"')" -eq \
  "$(agent_saw '"t":"send_command","device_uid":"usb:unit-16","kind":1')"

check "nothing was logged above INFO" test "$(grep -c ' WARN \| ERROR ' "$log")" -eq 0
done_testing
