#!/usr/bin/env bash
# Runs a command on an X server of its own, for tests that read the screen or
# move the pointer and so must not share them with other tests. With
# WINDOW_MANAGER=openbox or WINDOW_MANAGER=icewm, that window manager runs on
# it too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/xvfb.sh"
log=$(mktemp)
xvfb_pid=""
openbox_pid=""
icewm_pid=""
trap 'for p in $openbox_pid $icewm_pid $xvfb_pid; do kill "$p" 2>/dev/null || true; done; rm -f "$log"' EXIT
start_xvfb "$log" 1280x1024x24 || { echo "with_xvfb: no X server" >&2; exit 1; }
case "${WINDOW_MANAGER:-}" in
  openbox) start_openbox || { echo "with_xvfb: no window manager" >&2; exit 1; } ;;
  icewm) start_icewm || { echo "with_xvfb: no window manager" >&2; exit 1; } ;;
esac
"$@"
