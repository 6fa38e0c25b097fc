#!/usr/bin/env bash
# The agent renames the UPS that powers this computer while the
# Configuration tab is open: after the window reads the device list again,
# the choice among "UPS that powers this computer" reads the new name, stays
# on the same unit, and "Save" sends the same mains_device_id. The agent
# renames it on the test's cue, once the old name has been seen.
source "$(dirname "$0")/harness.sh" "$@"

# The built-in world's two units, the rack unit renamed.
rack='{"device_uid":"snmp:10.20.0.15","vendor":"Kestrel Systems","model":"KS Rack 3000 XL (room 2)","source":3,
  "capabilities":["beeper_enable"],"state":{"status_flags":17,"load_pct":34.0,"battery_charge":98.0}}'
lab='{"device_uid":"snmp:ups-lab.local","vendor":"Northwind Power","model":"NW-1500 LCD","source":3,
  "capabilities":["beeper_enable"],"state":{"status_flags":1,"load_pct":12.0,"battery_charge":100.0}}'
start_desktop
start_agent "{\"sample_every_s\":0,\"timeline\":[{\"on_signal\":1,\"do\":\"devices\",\"set\":[$rack,$lab]}]}" --privileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
wait_for 20 card_button_shown "$w" 1 1 || fail "the Status page shows"

target_fields() { fields "$w" | awk '$1 == 256 && $3 == 280'; }
editor_shown() { [ "$(target_fields | grep -c .)" -ge 3 ]; }
# "Countdown (seconds)": the first 90-wide field; shown with the choice list
# above it in view.
countdown_field() { fields "$w" | awk '$3 == 90' | head -n 1; }
countdown_shown() { [ -n "$(countdown_field)" ] && [ "$(countdown_field | cut -d' ' -f2)" -ge 160 ]; }
save_button() { buttons "$w" | awk '$1 == 18 && $3 < 90' | tail -n 1; }
save_shown() { [ -n "$(save_button)" ]; }
# The choice list ends 6 above the countdown field: "None", the rack unit,
# the lab unit, rows 23 apart. The rack unit's row: its radio, its name
# from x 70; "KS Rack 3000" ends before x 200, the new name runs past it.
rack_row_y() { echo $(($(countdown_field | cut -d' ' -f2) - 6 - 3 * 23 + 23)); }
name_text() { screen count "$w" "$1" "$(rack_row_y)" "$2" 20 AAB6C8; }
rack_chosen() { [ "$(screen count "$w" 54 "$(rack_row_y)" 24 20 E8EDF6)" -gt 0 ]; }

open_configuration "$w"
check "the editor shows" wait_for 20 editor_shown
check "scrolled down, the shutdown fields show" wheel_until "$w" 5 countdown_shown
name_drawn() { [ "$(name_text 70 130)" -gt 50 ]; }
check "the rack unit is offered" wait_for 20 name_drawn
check "and chosen" rack_chosen
renamed() { [ "$(name_text 200 400)" -gt 30 ]; }
check "under its old name, which ends before x 200" test "$(name_text 200 400)" -le 30
shot rename-before "$w"

check "the agent renames the rack unit" cue_agent 1
check "further down, \"Refresh\" shows" wheel_until "$w" 5 refresh_shown "$w"
read_before=$(agent_received get_snapshot)
click_box "$w" "$(refresh_button "$w")"
snapshots() { [ "$(agent_received get_snapshot)" -ge "$1" ]; }
check "\"Refresh\" reads the device list again" wait_for 20 snapshots $((read_before + 1))
check "back up, the shutdown fields show" wheel_until "$w" 4 countdown_shown
# (The window's own refresh every 30 s may read the renamed list first: the
# new name shows all the same.)
check "the choice reads the longer new name" wait_for 20 renamed
check "and stays on the rack unit" rack_chosen
shot rename-after "$w"

# An edit, so there is something to save.
click_box "$w" "$(countdown_field)"
xdotool key ctrl+a
xdotool type --delay 20 90
check "scrolled down, \"Save\" is offered" wheel_until "$w" 5 save_shown
click_box "$w" "$(save_button)"
saved() { [ "$(agent_saw '"t":"set_config"')" -eq 1 ]; }
check "\"Save\" sends the patch" wait_for 20 saved
check "with the same mains_device_id and the edit" \
  test "$(grep ' recv ' "$agent_log" | grep '"t":"set_config"' |
    grep -c '"shutdown":{"enabled":true,"mains_device_id":"snmp:10.20.0.15","max_on_battery_min":10,"countdown_s":90}')" -eq 1
check "nothing was logged above INFO" test "$(grep -c ' WARN \| ERROR ' "$log")" -eq 0
done_testing
