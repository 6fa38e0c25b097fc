#!/usr/bin/env bash
# Starts the gallery on an X server of its own, takes a screenshot and checks
# a few pixels, so that a broken draw fails. The PNG stays at $2.
set -euo pipefail
gallery=$1
shot=$2

source "$(dirname "${BASH_SOURCE[0]}")/../../tests/xvfb.sh"
out=$(mktemp)
xvfb_log=$(mktemp)
xvfb_pid=""
gallery_pid=""
cleanup() {
  for p in $gallery_pid $xvfb_pid; do kill "$p" 2>/dev/null || true; done
  rm -f "$out" "$xvfb_log"
}
trap cleanup EXIT
start_xvfb "$xvfb_log" 1280x1024x24 || exit 1

# Keep the pointer off the window so hover shows only where the gallery set it.
xdotool mousemove 1279 1023
"$gallery" >"$out" &
gallery_pid=$!
end=$((SECONDS + 30 * ${VANTOREL_TEST_SLOWDOWN:-1}))
while [ "$SECONDS" -lt "$end" ]; do
  grep -q '^ready' "$out" && break
  kill -0 "$gallery_pid" 2>/dev/null || { echo "gallery exited early" >&2; exit 1; }
  sleep 0.05
done
line=$(grep '^ready' "$out") || { echo "gallery never got ready" >&2; exit 1; }
echo "$line"

import -window root "$shot"

# The window sits at (120, 120) on a screen without a window manager. The
# pixels are read in one pass: each read of the screenshot takes a while.
names=()
wants=()
spots=()
check() {
  local xy
  xy=$(echo "$line" | tr ' ' '\n' | sed -n "s/^$1=//p")
  names+=("$1")
  wants+=("$2")
  spots+=("$((120 + ${xy%,*})),$((120 + ${xy#*,}))")
}
check page 0B0E16
check card 161820
check accent 5B8CFF
check ring FFFFFF
check bar 1C1F26
check field 1C1F26
check field_ring FFFFFF
check field_off 161820
check radio_on E8EDF6
check radio_off 1C1F26
check none_on E8EDF6
check tab_accent 5B8CFF
check tab_rest 21242B
check thumb_top 262830
check track_top 161820
check thumb_middle 262830
check thumb_bottom 262830
check track_bottom 161820
check thumb_hover 32353B

format=""
for spot in "${spots[@]}"; do format+="%[hex:p{$spot}] "; done
read -r -a got <<<"$(convert "$shot" -format "$format" info:)"
failures=0
for i in "${!names[@]}"; do
  pixel=${got[i]:0:6}
  if [ "${pixel^^}" = "${wants[i]}" ]; then
    echo "ok   ${names[i]} (${spots[i]}) #$pixel"
  else
    echo "FAIL ${names[i]} (${spots[i]}): #$pixel, want #${wants[i]}"
    failures=$((failures + 1))
  fi
done
# A gallery that died after it got ready (a sanitizer's finding, say) fails
# too: its status, once stopped, would be lost.
if ! kill -0 "$gallery_pid" 2>/dev/null; then
  echo "FAIL the gallery ended before the test stopped it"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
