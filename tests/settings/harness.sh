# Shared set-up of the configuration window's whole-program tests; sourced by
# each test:
#
#   source "$(dirname "$0")/harness.sh" "$@"    # arguments: SETTINGS STANDIN [SHOTS]
#
# The test then runs in private mount, network and process namespaces (the
# agent's fixed socket path on a tmpfs /run, the guard name private, nothing
# left running after the test), with its own X server and window manager,
# and stand-ins for polkit's pkcheck and pkaction first on PATH that record
# their arguments, all in one temporary folder. Every wait polls with a
# deadline.
set -euo pipefail

if [ -z "${SETTINGS_TEST_INSIDE:-}" ]; then
  ns=(--mount --net --pid --fork --mount-proc)
  [ "$(id -u)" -eq 0 ] || ns+=(--map-root-user)
  SETTINGS_TEST_INSIDE=1 exec unshare "${ns[@]}" -- bash "$0" "$@"
fi

settings_binary=$(realpath "$1")
standin_binary=$(realpath "$2")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
test_name=$(basename "$0" .sh)

mount -t tmpfs tmpfs /run
mkdir -p /run/vantorel
# The X server's socket folder and the folder where it compiles its keymap,
# private: in a network namespace of its own every test's server may take
# the same display number, and two servers writing one keymap file fail to
# start. For the same reason the servers keep no lock files (-nolock).
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
if [ -d /var/lib/xkb ]; then mount -t tmpfs tmpfs /var/lib/xkb; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-$test_name-XXXXXX")
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
mkdir -p "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
log=$XDG_STATE_HOME/vantorel-settings/vantorel-settings.log
agent_log=$work/agent.log
touch "$agent_log"
# Screenshots stay here after the test.
shots=${3:-$work}
mkdir -p "$shots"

pids=()
settings_pid=""
agent_pid=""
failures=0

finish() {
  local status=$?
  local p
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[i]}
    kill "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
    echo "---- window log"; cat "$log" 2>/dev/null || true
    echo "---- window output"; cat "$work/settings-out" 2>/dev/null || true
    echo "---- pkcheck calls"; cat "$work/pkcheck.calls" 2>/dev/null || true
    echo "---- agent transcript (last 60 lines)"; tail -n 60 "$agent_log" || true
  fi
  if [ -n "${SETTINGS_TEST_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap finish EXIT
trap 'echo "$test_name: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR

say() { echo "$test_name: $*"; }
fail() {
  echo "FAIL $test_name: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok   $*${SETTINGS_TEST_TIMES:+ ($SECONDS s)}"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  while ! "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# ---------------------------------------------------------------- polkit

# pkcheck records its arguments, one call a line, and answers "authorised";
# pkaction records its and prints what $work/pkaction.out holds: the
# configure action id unless a test says otherwise.
stubs=$work/stubs
mkdir -p "$stubs"
printf 'it.morvex.vantorel.configure\n' >"$work/pkaction.out"
cat >"$stubs/pkcheck" <<EOF
#!/bin/sh
echo "\$*" >>"$work/pkcheck.calls"
exit 0
EOF
cat >"$stubs/pkaction" <<EOF
#!/bin/sh
echo "\$*" >>"$work/pkaction.calls"
cat "$work/pkaction.out"
EOF
chmod +x "$stubs/pkcheck" "$stubs/pkaction"
export PATH=$stubs:$PATH
touch "$work/pkcheck.calls" "$work/pkaction.calls"

pkcheck_calls() { wc -l <"$work/pkcheck.calls"; }
# pkcheck_for ACTION: calls for that action, with the window's own pid.
pkcheck_for() {
  grep -c -- "^--action-id $1 --process $settings_pid --allow-user-interaction\$" "$work/pkcheck.calls" || true
}

# ---------------------------------------------------------------- desktop

start_desktop() {
  local fifo=$work/display
  mkfifo "$fifo"
  Xvfb -displayfd 4 -noreset -nolock -screen 0 1280x1024x24 -nolisten tcp 4>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  local number=""
  read -r -t 20 number <"$fifo" || true
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
  # Map requests made while openbox starts are lost: wait for its start-up
  # command, which runs once it manages the screen.
  openbox --sm-disable --startup "touch $work/wm-ready" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 20 test -e "$work/wm-ready" || { echo "openbox did not start" >&2; exit 1; }
  # The pointer away from where the windows open, so nothing shows hovered.
  xdotool mousemove 1270 1010
}

# ---------------------------------------------------------------- agent

# start_agent [SCENARIO_JSON_TEXT [STANDIN ARGUMENTS...]]: the stand-in at
# the fixed path; `{}` is the built-in world without its timeline.
start_agent() {
  local scenario=$work/scenario-${#pids[@]}.json text=${1:-}
  [ $# -eq 0 ] || shift
  [ -n "$text" ] || text='{}'
  printf '%s\n' "$text" >"$scenario"
  "$standin_binary" --scenario "$scenario" --log "$agent_log" "$@" 2>>"$work/agent-err" &
  agent_pid=$!
  pids+=("$agent_pid")
  wait_for 20 test -S /run/vantorel/agent.sock || { echo "the stand-in did not start" >&2; cat "$work/agent-err" >&2; exit 1; }
}

stop_agent() {
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
}

# Requests of a kind the window's sessions sent, e.g. agent_received send_command.
agent_received() { grep ' recv ' "$agent_log" | grep -c "\"req\":{\"t\":\"$1\"" || true; }
# The lines received that hold TEXT (fixed string).
agent_saw() { grep ' recv ' "$agent_log" | grep -cF -- "$1" || true; }
sessions() { grep -c ' open pid=' "$agent_log" || true; }
# Sessions that have asked for pushes: the window is talking to the agent.
subscribed() { [ "$(agent_received subscribe)" -ge "${1:-1}" ]; }

# ---------------------------------------------------------------- window

start_settings() {
  "$settings_binary" "$@" >>"$work/settings-out" 2>&1 &
  settings_pid=$!
  pids+=("$settings_pid")
}

# The visible windows of the program, one id a line.
windows() { xdotool search --onlyvisible --class vantorel-settings 2>/dev/null || true; }
width_of() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
# The main window (760 wide) and a dialog (456 wide), when shown.
main_window() { local w; for w in $(windows); do [ "$(width_of "$w")" = 760 ] && { echo "$w"; return; }; done; true; }
dialog_window() { local w; for w in $(windows); do [ "$(width_of "$w")" = 456 ] && echo "$w"; done; true; }
dialog_count() { dialog_window | grep -c . || true; }
main_shown() { [ -n "$(main_window)" ]; }
dialog_shown() { [ "$(dialog_count)" -ge 1 ]; }
no_dialog() { [ "$(dialog_count)" -eq 0 ]; }

screen() { /usr/bin/python3 "$here/screen.py" "$@"; }
# buttons WID [--disabled]: "x y w h" of each, top to bottom.
buttons() { screen buttons "$@" 2>/dev/null || true; }
button_count() { buttons "$@" | grep -c . || true; }
has_buttons() { [ "$(button_count "$1")" -ge "$2" ]; }
# button WID N: "x y w h" of the N-th enabled button.
button() { buttons "$1" | sed -n "${2}p"; }
fields() { screen fields "$1" 2>/dev/null || true; }
# card_button WID COLUMN N: the N-th enabled button of the device cards in
# column 1 (left) or 2 (right) of the Status page: 344-wide cards from x 18,
# 18 apart.
card_button() {
  local lo=18 hi=362
  [ "$2" = 1 ] || { lo=380; hi=724; }
  buttons "$1" | awk -v lo="$lo" -v hi="$hi" '$1 >= lo && $1 + $3 <= hi' | sed -n "${3}p"
}
card_button_shown() { [ -n "$(card_button "$@")" ]; }

# click_at WID X Y: a real pointer click at window coordinates.
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# click_box WID "x y w h": in the middle of the box.
click_box() {
  local x y w h
  read -r x y w h <<<"$2"
  [ -n "${h:-}" ] || return 1
  click_at "$1" $((x + w / 2)) $((y + h / 2))
}
# The title bar's close control: at (width - lh - 9, 9), lh 15 wide.
click_close() { click_at "$1" $(($(width_of "$1") - 17)) 16; }

# shot NAME WID: the window as a PNG among the screenshots.
shot() { import -window "$2" "$shots/$1.png"; }

# wait_settings: waits up to 20 s for the window to end and sets
# $settings_exit to its status ("running" when it did not end).
wait_settings() {
  settings_exit=running
  local end=$((SECONDS + 20))
  while kill -0 "$settings_pid" 2>/dev/null && ! zombie "$settings_pid"; do
    [ "$SECONDS" -lt "$end" ] || return 0
    sleep 0.05
  done
  settings_exit=0
  wait "$settings_pid" || settings_exit=$?
}
zombie() { [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# logged TEXT: how many log lines hold TEXT (fixed string).
logged() { grep -cF -- "$1" "$log" 2>/dev/null || true; }
has_logged() { [ "$(logged "$1")" -ge "${2:-1}" ]; }

done_testing() {
  if [ "$failures" -ne 0 ]; then
    echo "$test_name: $failures failed"
    exit 1
  fi
  echo "$test_name: all passed"
}
