#!/usr/bin/env bash
# The agent going away and coming back: the Status page keeps the last
# known values under an amber banner with every control disabled, and is
# live again once the agent answers.
source "$(dirname "$0")/harness.sh" "$@"

# Amber text in the band just below the tab strip, where the banner goes.
banner_pixels() { screen count "$1" 0 70 760 40 E3A544; }
banner_shown() { [ "$(banner_pixels "$1")" -gt 50 ]; }
no_banner() { [ "$(banner_pixels "$1")" -eq 0 ]; }
no_buttons() { [ "$(button_count "$1")" -eq 0 ]; }
# The readings of the rack unit's card, in the primary text colour.
readings_shown() { [ "$(screen count "$1" 18 110 344 200 E8EDF6)" -gt 100 ]; }

start_desktop
# Before the agent starts, the window says it is not answering.
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
check "without an agent the banner shows" wait_for 20 banner_shown "$w"
check "and no readings yet" test "$(screen count "$w" 18 110 344 200 E8EDF6)" -lt 100
shot status-no-agent "$w"

start_agent '{}' --privileged
check "the agent is found" wait_for 30 subscribed
check "the devices and their commands show" wait_for 20 card_button_shown "$w" 1 6
check "without a banner" no_banner "$w"
check "with their readings" readings_shown "$w"

stop_agent
check "the agent going away brings the banner back" wait_for 20 banner_shown "$w"
check "every command button is disabled" wait_for 20 no_buttons "$w"
check "and the devices' readings stay on the page, last known" readings_shown "$w"
shot status-agent-away "$w"
check "the link's failure is logged by the client, not as an error of the window" \
  test "$(grep -c ' ERROR ' "$log")" -eq 0

start_agent '{}' --privileged
check "the agent coming back is found again" wait_for 30 subscribed 2
check "the commands are offered again" wait_for 20 card_button_shown "$w" 1 6
check "and the banner goes" wait_for 20 no_banner "$w"
check "one window ran throughout" kill -0 "$settings_pid"
done_testing
