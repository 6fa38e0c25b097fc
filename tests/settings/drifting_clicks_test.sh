#!/usr/bin/env bash
# Sixteen UPS, each sampled every 5 s with an input voltage whose shown text
# changes, one unit after another, so the Status page is built again about
# three times a second. Thirty clicks on the first card's "Enable beeper",
# each held about 0.12 s, at random moments: many of them straddle a
# rebuild, and every one reaches that unit once, and no other unit.
source "$(dirname "$0")/harness.sh" "$@"

timeline=""
# Unit i is sampled at i * 5/16 s past every fifth second, for three minutes;
# its voltage reads 229 V and 231 V by turns.
for round in $(seq 0 35); do
  for i in $(seq 1 16); do
    at=$(awk -v r="$round" -v i="$i" 'BEGIN { printf "%.4f", r * 5 + (i - 1) * 5 / 16 + 1 }')
    volts=$((229 + 2 * ((round + i) % 2)))
    timeline+="${timeline:+,}{\"at\":$at,\"do\":\"sample\",\"device\":\"usb:unit-$i\",\"state\":{\"input_voltage\":$volts.0}}"
  done
done

start_desktop
start_agent "{\"devices\":$(sixteen_units),\"timeline\":[$timeline]}" --privileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
check "the first card's six buttons are offered" wait_for 20 card_button_shown "$w" 1 6
check "readings change, one unit after another" wait_for 20 sampled 20

# The first card's first button, "Enable beeper" of unit 1: the cards do not
# move while the readings change (a command's outcome grows the card below
# its buttons).
read -r x y bw bh <<<"$(card_button "$w" 1 1)"
x=$((x + bw / 2)) y=$((y + bh / 2))
xdotool mousemove --window "$w" "$x" "$y"
for n in $(seq 1 30); do
  # A pause of 0.1 to 1 s before each click, so the presses fall at any
  # moment between two samples.
  pause=$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.1 + (r % 91) / 100 }')
  if [ "$n" -eq 15 ]; then
    # One held long enough for a screenshot of the pressed button while
    # the readings go on changing.
    xdotool sleep "$pause" mousedown 1
    shot status-drifting-press-held "$w"
    xdotool mouseup 1
  else
    xdotool sleep "$pause" mousedown 1 sleep 0.12 mouseup 1
  fi
done

for_unit_1() { agent_saw '"t":"send_command","device_uid":"usb:unit-1","kind":1'; }
sent_all() { [ "$(for_unit_1)" -ge 30 ]; }
check "thirty clicks: thirty Enable beeper for unit 1" wait_for 20 sent_all
say "$(for_unit_1) of 30 clicks reached the agent"
check "no more than thirty" test "$(for_unit_1)" -eq 30
check "and none for another unit or command" test "$(agent_received send_command)" -eq 30
shot status-drifting-after-thirty-clicks "$w"

check "nothing was logged above INFO" test "$(grep -c ' WARN \| ERROR ' "$log")" -eq 0
done_testing
