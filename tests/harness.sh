# What every whole-program test shares; sourced by each program's own
# harness (resident/harness.sh, settings/harness.sh) with the test's
# arguments, PROGRAM STANDIN [SHOTS] (the program's harness reads PROGRAM):
#
#   here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
#   source "$here/../harness.sh" "$@"
#
# The test then runs in private mount, network and process namespaces (the
# agent's fixed socket path on a tmpfs /run, the guard name private, nothing
# left running after the test), all in one temporary folder, $work. Every
# wait polls with a deadline.
#
# The program's harness sets $log (the program's log file), may list files
# holding its programs' standard error in $stderr_files (a critical or
# warning line from GLib, GDK or GTK there fails the test), and may define
# show_program, which prints what helps read a failure. Outside, a test reads:
#   VANTOREL_TEST_SLOWDOWN  every bound is stretched this many times, where the
#                           programs run slower by build (the sanitizer build
#                           sets it; see tests/CMakeLists.txt)
#   VANTOREL_TEST_KEEP      set: the temporary folder stays, for a look after
#   VANTOREL_TEST_TIMES     set: each check says when it passed
set -euo pipefail

if [ -z "${VANTOREL_TEST_INSIDE:-}" ]; then
  ns=(--mount --net --pid --fork --mount-proc)
  [ "$(id -u)" -eq 0 ] || ns+=(--map-root-user)
  VANTOREL_TEST_INSIDE=1 exec unshare "${ns[@]}" -- bash "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
source "$(dirname "${BASH_SOURCE[0]}")/glib_complaints.sh"

standin_binary=$(realpath "$2")
test_name=$(basename "$0" .sh)
slowdown=${VANTOREL_TEST_SLOWDOWN:-1}
keep=${VANTOREL_TEST_KEEP:-}
times=${VANTOREL_TEST_TIMES:-}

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
# Programs built with the sanitizers write each report to a file of its own
# here, whatever became of their standard error; finish fails the test on
# any. The options set outside (scripts/sanitizers/environment) still hold.
# Any user may write here: a test may run a program as a user of its own.
mkdir -m 1777 "$work/sanitizer"
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$work/sanitizer/report
export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$work/sanitizer/report
unset DBUS_SESSION_BUS_ADDRESS
agent_log=$work/agent.log
touch "$agent_log"
# Screenshots stay here after the test.
shots=${3:-$work}
mkdir -p "$shots"

log=""
stderr_files=()
pids=()
agent_pid=""
failures=0

# Everything started ends, the last started first; a sanitizer's report
# fails the test; a failed test shows what it saw.
finish() {
  local status=$?
  local p i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[i]}
    kill "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  local report
  for report in "$work"/sanitizer/report.*; do
    [ -e "$report" ] || continue
    echo "---- sanitizer report $(basename "$report")"
    cat "$report"
    if grep -q 'ERROR: \|runtime error: \|SUMMARY: ' "$report"; then
      echo "FAIL $test_name: a sanitizer found a fault" >&2
      [ "$status" -ne 0 ] || status=1
    fi
  done
  local out
  for out in "${stderr_files[@]}"; do
    [ -e "$out" ] || continue
    if glib_complaints "$out" >"$work/complaints"; then
      echo "FAIL $test_name: GLib, GDK or GTK complained on standard error ($(basename "$out")):" >&2
      cat "$work/complaints" >&2
      [ "$status" -ne 0 ] || status=1
    fi
  done
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
    echo "---- program log"; cat "$log" 2>/dev/null || true
    if declare -F show_program >/dev/null; then show_program; fi
    echo "---- agent transcript (last 60 lines)"; tail -n 60 "$agent_log" || true
  fi
  if [ -n "$keep" ]; then echo "kept $work"; else rm -rf "$work"; fi
  exit "$status"
}
trap finish EXIT
trap 'echo "$test_name: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR

say() { echo "$test_name: $*"; }
fail() {
  echo "FAIL $test_name: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok   $*${times:+ ($SECONDS s)}"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit * slowdown))
  while ! "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# wait_end PID: waits up to 20 s for the process to end and sets $end_status
# to its status ("running" when it did not end).
wait_end() {
  end_status=running
  local end=$((SECONDS + 20 * slowdown))
  while kill -0 "$1" 2>/dev/null && ! zombie "$1"; do
    [ "$SECONDS" -lt "$end" ] || return 0
    sleep 0.05
  done
  end_status=0
  wait "$1" || end_status=$?
}
zombie() { [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# logged TEXT: how many log lines hold TEXT (fixed string); 0 without a log.
logged() {
  if [ -f "$log" ]; then grep -cF -- "$1" "$log" || true; else echo 0; fi
}
has_logged() { [ "$(logged "$1")" -ge "${2:-1}" ]; }

done_testing() {
  if [ "$failures" -ne 0 ]; then
    echo "$test_name: $failures failed"
    exit 1
  fi
  echo "$test_name: all passed"
}

# ---------------------------------------------------------------- desktop

# start_x [WINDOW_MANAGER [GEOMETRY]]: an X server (1280x1024x24 unless
# said) with a window manager (openbox unless said; see start_wm).
start_x() {
  start_xvfb "$work/xvfb.log" "${2:-1280x1024x24}" -nolock || exit 1
  pids+=("$xvfb_pid")
  start_wm "${1:-openbox}"
}

# start_wm openbox|icewm: that window manager on the X server, $wm_pid set.
start_wm() {
  case "$1" in
    openbox) start_openbox || exit 1; wm_pid=$openbox_pid ;;
    icewm) start_icewm || exit 1; wm_pid=$icewm_pid ;;
    *) echo "no window manager $1" >&2; exit 1 ;;
  esac
  pids+=("$wm_pid")
}

# start_other_window NAME [--above] [--fullscreen]: another program's window
# (tools/key-window: an editor, a player kept on top, a full-screen window)
# on the screen, $other_window its X id, the keys typed into it logged to
# $work/NAME.keys ("key space", ...). $other_window_pid ends it.
start_other_window() {
  local name=$1
  shift
  "$key_window_binary" "$name" "$@" >"$work/$name.keys" 2>&1 &
  other_window_pid=$!
  pids+=("$other_window_pid")
  wait_for 20 grep -q '^mapped ' "$work/$name.keys" || { echo "the window $name did not come up" >&2; exit 1; }
  other_window=$(sed -n 's/^mapped //p' "$work/$name.keys")
}
key_window_binary=${VANTOREL_KEY_WINDOW:-$(dirname "$standin_binary")/../key-window/key-window}

# has_focus ID: the window ID (0x...) has the keyboard.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(($1))" ]; }
# focus_window ID: the window manager gives ID the keyboard; true once it has it.
focus_window() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  wait_for 20 has_focus "$1"
}

# Where the window ID stands in the window manager's stacking list, the
# bottom one 0; -1 when it is not listed.
stacking_level() {
  local id=$(($1)) level=0 w list
  list=$(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null) || { echo -1; return; }
  case "$list" in *'#'*) ;; *) echo -1; return ;; esac
  for w in $(echo "${list#*#}" | tr ',' ' '); do
    if [ "$((w))" = "$id" ]; then echo "$level"; return; fi
    level=$((level + 1))
  done
  echo -1
}
# stacked_above A B: the window manager stacks window A above window B.
stacked_above() { [ "$(stacking_level "$1")" -gt "$(stacking_level "$2")" ]; }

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

# ---------------------------------------------------------------- limits

# run_without_display NAME BINARY DISPLAY_NAME|- STDERR_LINE OUT: runs
# BINARY with DISPLAY set to DISPLAY_NAME (unset for -), before any X server
# runs, its output appended to OUT, and checks what a user at a terminal
# sees: status 1, one line on standard error, nothing on standard output.
# The test then checks the log.
run_without_display() {
  local name=$1 binary=$2 display=$3 want_err=$4 out=$5
  rm -f "$log"
  status=0
  if [ "$display" = - ]; then
    (unset DISPLAY; "$binary") >"$work/no-display-stdout" 2>"$work/no-display-stderr" || status=$?
  else
    DISPLAY=$display "$binary" >"$work/no-display-stdout" 2>"$work/no-display-stderr" || status=$?
  fi
  cat "$work/no-display-stdout" "$work/no-display-stderr" >>"$out"
  check "$name: the program fails with status 1 (it ended with $status)" test "$status" -eq 1
  check "$name: one line on standard error, naming the program and the display" \
    test "$(cat "$work/no-display-stderr")" = "$want_err"
  check "$name: nothing on standard output" test ! -s "$work/no-display-stdout"
}

# run_thread_limited PROGRAM BINARY OUT: runs BINARY (the build's PROGRAM)
# so that its runtime cannot start its worker threads, its output appended
# to OUT, and sets $status to how it ended. The limit (prlimit --nproc)
# counts every task of the real user. As root the program runs as a user of
# its own, so only its own threads count: the main thread and one worker
# fit, the next worker does not (with one processor there is no next
# worker, and none may start); its state and $log then move to a folder
# that user may write. That user may not be able to pass through the
# folders above the checkout (root's home, a mktemp -d folder), so it runs
# a copy of the program, and of the sanitizers' suppressions, from this
# test's own folder. Without root (the harness maps us to root in a
# namespace of our own), every task of the user counts and the first
# worker already fails. A program that could not be started at all fails
# the test, saying so.
run_thread_limited() {
  local program=$1 binary=$2 out=$3
  local runner=() limit=1 run=$binary
  if [ "$(id -u)" -eq 0 ] && grep -q '^ *0 *0 *4294967295$' /proc/self/uid_map; then
    local uid=64123 state=$work/limited-state copies=$work/limited-bin
    [ "$(nproc)" -ge 2 ] && limit=2
    mkdir -p "$state" "$copies"
    chown "$uid:$uid" "$state"
    chmod 711 "$work"
    chmod 755 "$copies"
    run=$copies/$program
    cp "$binary" "$run"
    chmod 755 "$run"
    if [[ ":${LSAN_OPTIONS:-}" =~ :suppressions=([^:]*) ]]; then
      local supp=${BASH_REMATCH[1]}
      cp "$supp" "$copies/lsan.supp"
      chmod 644 "$copies/lsan.supp"
      export LSAN_OPTIONS=${LSAN_OPTIONS//"suppressions=$supp"/"suppressions=$copies/lsan.supp"}
    fi
    runner=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
    export XDG_STATE_HOME=$state
    log=$state/$program/$program.log
  fi
  status=0
  "${runner[@]}" prlimit --nproc="$limit" -- "$run" >>"$out" 2>&1 || status=$?
  if [ "$status" -eq 126 ] || [ "$status" -eq 127 ]; then
    fail "$program could not be started at all (status $status): $(tail -n 3 "$out")"
    done_testing
  fi
}
