#!/usr/bin/env bash
# The agent's name for a UPS has no bound. With a model of 4 000 characters
# in words, and one of 3 000 without a space, the countdown window still
# fits a 1280x900 screen with its countdown line and both buttons on it, also
# once the offline note makes it taller.
source "$(dirname "$0")/harness.sh" "$@"
source "$here/countdown.sh"

# scenario_with_model EPISODE MODEL: the UPS that powers this computer under
# that model name, and an episode for it.
scenario_with_model() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import json, sys
episode, model = int(sys.argv[1]), sys.argv[2]
print(json.dumps({
    "devices": [{"device_uid": "snmp:10.20.0.15", "vendor": "Kestrel Systems", "model": model, "source": 3,
                 "state": {"status_flags": 34, "battery_charge": 40.0}}],
    "timeline": [{"at": 0.5, "do": "shutdown", "device": "snmp:10.20.0.15", "cause": 1, "countdown_s": 600,
                  "episode": episode}],
}))
PY
}
repeated() { /usr/bin/python3 -c 'import sys; p, n = sys.argv[1], int(sys.argv[2]); print((p * n)[:n])' "$1" "$2"; }

geometry_of() { xdotool getwindowgeometry "$1"; }
left() { geometry_of "$1" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p'; }
top() { geometry_of "$1" | sed -n 's/.*Position: [0-9]*,\([0-9]*\).*/\1/p'; }
width() { geometry_of "$1" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p'; }
fits_the_screen() {
  [ $(($(left "$1") + $(width "$1"))) -le 1280 ] && [ $(($(top "$1") + $(height "$1"))) -le 900 ]
}

# long_model EPISODE MODEL WHAT: the window for an episode of a UPS with
# that model name, checked and shot; the agent then goes away.
long_model() {
  local episode=$1 model=$2 what=$3 w base
  start_agent "$(scenario_with_model "$episode" "$model")"
  check "$what: the episode opens the countdown" wait_for 30 other_window_than "${previous:-none}"
  w=$(window)
  previous=$w
  check "$what: its buttons come on" wait_for 20 button_on "$w" 2
  check "$what: Postpone is drawn" button_on "$w" 1
  check "$what: the window fits the screen ($(geometry_of "$w" | tr -s '\n ' ' '))" fits_the_screen "$w"
  check "$what: its countdown line is on the screen" visible_on_screen "$w"
  shot_screen "countdown-long-model-$what.png"
  base=$(height "$w")
  stop_agent
  check "$what: offline, the window grows" wait_for 20 taller_than "$w" "$base"
  check "$what: offline, it still fits the screen" fits_the_screen "$w"
}

start_desktop openbox 1280x900x24
xdotool mousemove 1279 899
start_resident
long_model 1 "$(repeated 'Morvex Smart-UPS Online Rack Tower ' 4000)" words
long_model 2 "$(repeated 'Smart-UPS_3000VA-' 3000)" no-spaces
check "nothing was answered" test "$(answers_to 1)/$(answers_to 2)" = 0/0
click Quit
wait_resident
check "Quit: status 0" test "$resident_exit" = 0
done_testing
