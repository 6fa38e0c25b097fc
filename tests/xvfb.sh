# Starting an X server for tests and scripts; sourced:
#
#   source tests/xvfb.sh
#   start_xvfb "$work/xvfb.log" 1280x1024x24 || exit 1   # sets DISPLAY and xvfb_pid
#   start_openbox || exit 1                              # sets openbox_pid
#   start_icewm || exit 1        # or this second window manager: icewm_pid
#
# The server takes a free display number of its own choosing and says which
# once it accepts clients (-displayfd); that, and a client that connects,
# is what the wait waits for, never a fixed time. It runs with -noreset:
# Xvfb otherwise resets whenever its last client leaves and refuses
# connections meanwhile.

# start_xvfb LOG GEOMETRY [OPTIONS...]: Xvfb in the background, its output
# in LOG; true once a client has connected to it, with DISPLAY exported and
# $xvfb_pid set. False, with LOG shown on standard error and the server
# stopped, when it does not come up within $xvfb_bound seconds (default 60,
# as for the window manager).
start_xvfb() {
  local log=$1 geometry=$2
  shift 2
  local fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/xvfb-display-XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 4 -noreset -nolisten tcp -screen 0 "$geometry" "$@" 4>"$fifo" >"$log" 2>&1 &
  xvfb_pid=$!
  local bound=${xvfb_bound:-60} number=""
  local end=$((SECONDS + bound))
  # Opening the pipe waits for the server's side to open it too; the read
  # ends at the number, or at end of file when the server dies first.
  read -r -t "$bound" number <"$fifo" || true
  rm -f "$fifo"
  [ -n "$number" ] || { xvfb_gave_up "did not start" "$log"; return 1; }
  export DISPLAY=":$number"
  until xdpyinfo >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$end" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      xvfb_gave_up "at $DISPLAY accepts no client" "$log"
      return 1
    fi
    sleep 0.05
  done
}

# xvfb_gave_up WHAT LOG: the server stopped, and why on standard error.
xvfb_gave_up() {
  kill "$xvfb_pid" 2>/dev/null || true
  echo "Xvfb $1:" >&2
  cat "$2" >&2
}

# start_openbox: the window manager on $DISPLAY, in the background; true once
# it manages the screen, with $openbox_pid set; false, and openbox stopped,
# when it does not within $xvfb_bound seconds. Map requests made while
# openbox starts are lost: the wait is for its start-up command, which runs
# once it has taken the screen.
start_openbox() {
  local ready
  ready=$(mktemp -u "${TMPDIR:-/tmp}/openbox-ready-XXXXXX")
  openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
  openbox_pid=$!
  wm_ready openbox "$openbox_pid" test -e "$ready" || return 1
  rm -f "$ready"
}

# wm_ready NAME PID COMMAND...: true once COMMAND succeeds; false, the window
# manager NAME (process PID) stopped, when it ends first or $xvfb_bound
# seconds pass.
wm_ready() {
  local name=$1 pid=$2
  shift 2
  local end=$((SECONDS + ${xvfb_bound:-60}))
  until "$@"; do
    if [ "$SECONDS" -ge "$end" ] || ! kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      echo "$name did not start" >&2
      return 1
    fi
    sleep 0.05
  done
}

# start_icewm: icewm, a second window manager that speaks EWMH, on $DISPLAY
# in the background, with no settings folder (its defaults, whatever the
# home folder holds); true once it manages the screen, with $icewm_pid set;
# false, and icewm stopped, when it does not within $xvfb_bound seconds. It
# names itself on the root window (_NET_SUPPORTING_WM_CHECK) once it has
# taken the screen: that is what the wait is for.
start_icewm() {
  ICEWM_PRIVCFG=/dev/null icewm >/dev/null 2>&1 &
  icewm_pid=$!
  wm_ready icewm "$icewm_pid" wm_named
}
wm_named() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
