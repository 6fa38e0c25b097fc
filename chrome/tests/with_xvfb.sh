#!/usr/bin/env bash
# Runs a command on an X server of its own, for tests that read the screen or
# move the pointer and so must not share them with other tests.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
number=""
read -r -t 20 number <"$fifo" || true
if [ -z "$number" ]; then
  echo "with_xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number"
"$@"
