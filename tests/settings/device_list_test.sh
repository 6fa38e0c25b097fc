#!/usr/bin/env bash
# The agent's device list changes between two snapshots: "ups-a" named
# "Lumen 1500" gives way to "ups-aL" named "umen 1500", with the same
# reading and command. The Status page shows the new unit, and its button
# sends the command for the uid the agent lists now. The agent changes its
# list on the test's cue, once the old card has been read, and the window
# reads the list again when the user asks it to ("Refresh").
source "$(dirname "$0")/harness.sh" "$@"

unit() {
  printf '{"device_uid":"%s","model":"%s","source":3,"capabilities":["beeper_enable"],
    "state":{"status_flags":1,"load_pct":20.0,"battery_charge":100.0,"battery_runtime_s":3000,
    "input_voltage":230.0,"output_voltage":230.0,"temperature":25.0}}' "$1" "$2"
}
# No samples: nothing else rebuilds the page.
start_desktop
start_agent "{\"sample_every_s\":0,\"devices\":[$(unit ups-a 'Lumen 1500')],
  \"timeline\":[{\"on_signal\":1,\"do\":\"devices\",\"set\":[$(unit ups-aL 'umen 1500')]}]}" --privileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
check "the card's button is offered" wait_for 20 card_button_shown "$w" 1 1
# The card's texts above its button, title and readings (only the title
# changes): in text colour, below the tab strip.
card_text() {
  local x y bw bh
  read -r x y bw bh <<<"$(card_button "$w" 1 1)"
  screen count "$w" 19 75 342 $((y - 75)) E8EDF6
}
before=$(card_text)
check "the old card was read before the window read the list again" test "$(agent_received get_snapshot)" -eq 1
shot device-list-before "$w"
# The new card is laid out as the old one: its button comes back to the
# same place, where no control of the Configuration tab lies.
box=$(card_button "$w" 1 1)

# The Configuration tab's "Refresh", at its foot, then back to Status.
check "the agent lists the new unit" cue_agent 1
open_configuration "$w"
# The tab shows "Refresh" near its top while the configuration loads; the
# editor built once it is read moves it down, so it is looked for after.
editor_shown() { [ "$(fields "$w" | awk '$1 == 256 && $3 == 280' | grep -c .)" -ge 3 ]; }
check "the Configuration tab shows the editor" wait_for 20 editor_shown
check "on the Configuration tab, \"Refresh\" shows further down" wheel_until "$w" 5 refresh_shown "$w"
read_before=$(agent_received get_snapshot)
click_box "$w" "$(refresh_button "$w")"
snapshots() { [ "$(agent_received get_snapshot)" -ge "$1" ]; }
check "the window reads the device list again" wait_for 20 snapshots $((read_before + 1))
open_status "$w"
status_shown() { [ "$(card_button "$w" 1 1)" = "$box" ]; }
check "back on the Status tab, the card's button is offered" wait_for 20 status_shown
renamed() { status_shown && [ "$(card_text)" -ne "$before" ]; }
check "the card shows the unit the agent lists now" wait_for 20 renamed
shot device-list-after "$w"
check "one session all along" test "$(sessions)" -eq 1

click_box "$w" "$box"
sent_new() { [ "$(agent_saw '"t":"send_command","device_uid":"ups-aL","kind":1')" -eq 1 ]; }
check "its \"Enable beeper\" is sent for ups-aL" wait_for 20 sent_new
check "and nothing for ups-a" test "$(agent_saw '"device_uid":"ups-a",')" -eq 0
check "nothing was logged above INFO" test "$(grep -c ' WARN \| ERROR ' "$log")" -eq 0
done_testing
