#!/usr/bin/env bash
# Starts the gallery on an X server of its own, takes a screenshot and checks
# a few pixels, so that a broken draw fails. The PNG stays at $2.
set -euo pipefail
gallery=$1
shot=$2

fifo=$(mktemp -u)
mkfifo "$fifo"
out=$(mktemp)
Xvfb -displayfd 4 -noreset -screen 0 1280x1024x24 -nolisten tcp 4>"$fifo" >/dev/null 2>&1 &
xvfb=$!
gallery_pid=""
cleanup() {
  if [ -n "$gallery_pid" ]; then kill "$gallery_pid" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  rm -f "$fifo" "$out"
}
trap cleanup EXIT
number=""
read -r -t 20 number <"$fifo" || true
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

# Keep the pointer off the window so hover shows only where the gallery set it.
xdotool mousemove 1279 1023
"$gallery" >"$out" &
gallery_pid=$!
end=$((SECONDS + 30))
while [ "$SECONDS" -lt "$end" ]; do
  grep -q '^ready' "$out" && break
  kill -0 "$gallery_pid" 2>/dev/null || { echo "gallery exited early" >&2; exit 1; }
  sleep 0.05
done
line=$(grep '^ready' "$out") || { echo "gallery never got ready" >&2; exit 1; }
echo "$line"

import -window root "$shot"

# The window sits at (120, 120) on a screen without a window manager.
failures=0
check() {
  local name=$1 want=$2
  local xy
  xy=$(echo "$line" | tr ' ' '\n' | sed -n "s/^$name=//p")
  local x=$((120 + ${xy%,*})) y=$((120 + ${xy#*,}))
  local got
  got=$(convert "$shot" -format "%[hex:p{$x,$y}]" info:)
  got=${got:0:6}
  if [ "${got^^}" = "$want" ]; then
    echo "ok   $name ($x,$y) #$got"
  else
    echo "FAIL $name ($x,$y): #$got, want #$want"
    failures=$((failures + 1))
  fi
}
check page 0B0E16
check card 161820
check accent 5B8CFF
check ring FFFFFF
check bar 1C1F26
[ "$failures" -eq 0 ]
