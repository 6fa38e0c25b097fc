#!/usr/bin/env bash
# A window the user keeps on top (a video player) or shows full-screen has
# the keyboard when an automatic-shutdown episode starts. Under icewm, the
# countdown comes up above it in the window manager's stacking, visible on
# the screen, and the Space the user meant for the other window answers
# nothing.
source "$(dirname "$0")/harness.sh" "$@"
source "$here/countdown.sh"

start_desktop icewm
xdotool mousemove 1279 1023
over icewm above 1
over icewm fullscreen 2
done_testing
