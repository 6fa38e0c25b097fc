#!/usr/bin/env bash
# Runs a command on an X server of its own, for tests that read the screen or
# move the pointer and so must not share them with other tests. With
# WINDOW_MANAGER=openbox, a window manager runs on it too.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 4 -noreset -screen 0 1280x1024x24 -nolisten tcp 4>"$fifo" >"$fifo.log" 2>&1 &
xvfb=$!
wm=""
trap 'if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; fi; kill "$xvfb" 2>/dev/null || true; rm -f "$fifo" "$fifo.log"' EXIT
number=""
read -r -t 60 number <"$fifo" || true
if [ -z "$number" ]; then
  echo "with_xvfb: Xvfb did not start:" >&2
  cat "$fifo.log" >&2
  exit 1
fi
export DISPLAY=":$number"
if [ "${WINDOW_MANAGER:-}" = openbox ]; then
  # Map requests made while openbox starts up are lost: wait for its
  # start-up command, which runs once it manages the screen.
  ready="$fifo.wm"
  openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
  wm=$!
  end=$((SECONDS + 30))
  until [ -e "$ready" ]; do
    if [ "$SECONDS" -ge "$end" ]; then
      echo "with_xvfb: openbox did not start" >&2
      exit 1
    fi
    sleep 0.05
  done
  rm -f "$ready"
fi
"$@"
