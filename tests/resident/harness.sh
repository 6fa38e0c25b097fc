# Shared set-up of the resident's whole-program tests; sourced by each test:
#
#   source "$(dirname "$0")/harness.sh" "$@"    # arguments: TRAY STANDIN [SHOTS]
#
# The test then runs in private mount, network and process namespaces (the
# agent's fixed socket path on a tmpfs /run, the guard name private, nothing
# left running after the test), with its own
# X server, window manager, session bus and recording desktop service, all in
# one temporary folder. Every wait polls with a deadline.
set -euo pipefail

if [ -z "${RESIDENT_TEST_INSIDE:-}" ]; then
  ns=(--mount --net --pid --fork --mount-proc)
  [ "$(id -u)" -eq 0 ] || ns+=(--map-root-user)
  RESIDENT_TEST_INSIDE=1 exec unshare "${ns[@]}" -- bash "$0" "$@"
fi

tray_binary=$(realpath "$1")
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
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
# Programs built with the sanitizers write each report to a file of its own
# here, whatever became of their standard error; finish fails the test on
# any. The options set outside (scripts/sanitizers/environment) still hold.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$work/sanitizer
export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$work/sanitizer
unset DBUS_SESSION_BUS_ADDRESS
log=$XDG_STATE_HOME/vantorel-tray/vantorel-tray.log
agent_log=$work/agent.log
notes=$work/notifications.jsonl
icons=$work/icons.jsonl
touch "$agent_log" "$notes" "$icons"
# Screenshots stay here after the test.
shots=${3:-$work}
mkdir -p "$shots"

pids=()
resident_pid=""
agent_pid=""
failures=0

finish() {
  local status=$?
  # The resident first: it would end anyway when its session bus goes.
  local p
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[i]}
    kill "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  local report
  for report in "$work"/sanitizer.*; do
    [ -e "$report" ] || continue
    echo "---- sanitizer report $(basename "$report")"
    cat "$report"
    if grep -q 'ERROR: \|runtime error: \|SUMMARY: ' "$report"; then
      echo "FAIL $test_name: a sanitizer found a fault" >&2
      [ "$status" -ne 0 ] || status=1
    fi
  done
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
    echo "---- resident log"; cat "$log" 2>/dev/null || true
    echo "---- agent transcript (last 40 lines)"; tail -n 40 "$agent_log" || true
    echo "---- notifications"; cat "$notes" || true
    echo "---- icons"; cat "$icons" || true
  fi
  if [ -n "${RESIDENT_TEST_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
  exit "$status"
}
trap finish EXIT

say() { echo "$test_name: $*"; }
fail() {
  echo "FAIL $test_name: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok   $*"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# Every bound below is stretched this many times where the programs run
# slower by build (the sanitizer build sets it; see tests/CMakeLists.txt).
slowdown=${RESIDENT_TEST_SLOWDOWN:-1}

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

# ---------------------------------------------------------------- desktop

start_x() {
  local fifo=$work/display
  mkfifo "$fifo"
  Xvfb -displayfd 4 -noreset -nolock -screen 0 1280x1024x24 -nolisten tcp 4>"$fifo" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  local number=""
  read -r -t 60 number <"$fifo" || true
  [ -n "$number" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$number"
  # Map requests made while openbox starts are lost: wait for its start-up
  # command, which runs once it manages the screen.
  openbox --sm-disable --startup "touch $work/wm-ready" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 20 test -e "$work/wm-ready" || { echo "openbox did not start" >&2; exit 1; }
}

start_bus() {
  cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type>
<listen>unix:path=$work/bus</listen>
<auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF
  # No service activation: only the test's own services answer.
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=5 5>"$work/bus-address" 2>/dev/null &
  pids+=($!)
  wait_for 20 test -s "$work/bus-address" || { echo "dbus-daemon did not start" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
  /usr/bin/python3 "$here/desktop_service.py" "$DBUS_SESSION_BUS_ADDRESS" "$work" >"$work/desktop-out" &
  pids+=($!)
  wait_for 20 grep -q '^ready' "$work/desktop-out" || { echo "desktop service did not start" >&2; exit 1; }
}

# The X server, a window manager, the bus and the desktop service.
start_desktop() {
  start_x
  start_bus
}

# desk METHOD [ARG]: calls the desktop service; prints the plain result.
desk() {
  local method=$1
  shift
  local out
  out=$(gdbus call --address "$DBUS_SESSION_BUS_ADDRESS" --dest org.vantorel.TestDesktop \
    --object-path /org/vantorel/TestDesktop --method "org.vantorel.TestDesktop.$method" "$@" 2>/dev/null) || return 1
  # ('text',) or (true,)
  out=${out#(}
  out=${out%,)}
  out=${out#\'}
  out=${out%\'}
  printf '%s\n' "$out"
}

glyph_is() { [ "$(desk Glyph 2>/dev/null)" = "$1" ]; }
title_is() { [ "$(desk Title 2>/dev/null)" = "$1" ]; }
click() { [ "$(desk Click "$1")" = true ]; }

# The glyphs shown so far, one a line, without repeats.
glyph_history() { sed -n 's/.*"glyph": "\([^"]*\)".*/\1/p' "$icons" | uniq; }

# ---------------------------------------------------------------- agent

# start_agent [SCENARIO_JSON_TEXT]: the stand-in at the fixed path.
start_agent() {
  local scenario=$work/scenario-${#pids[@]}.json text=${1:-}
  [ -n "$text" ] || text='{}'
  printf '%s\n' "$text" >"$scenario"
  "$standin_binary" --scenario "$scenario" --log "$agent_log" 2>>"$work/agent-err" &
  agent_pid=$!
  pids+=("$agent_pid")
  wait_for 20 test -S /run/vantorel/agent.sock || { echo "the stand-in did not start" >&2; cat "$work/agent-err" >&2; exit 1; }
}

stop_agent() {
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
}

# Lines the resident's sessions sent, e.g. agent_received shutdown_defer.
agent_received() { grep ' recv ' "$agent_log" | grep -c "\"$1\"" || true; }

# ---------------------------------------------------------------- resident

# start_resident [ARGS...]: started from its own folder copy when
# $resident_dir is set, else from the build.
start_resident() {
  local binary=$tray_binary
  [ -z "${resident_dir:-}" ] || binary=$resident_dir/vantorel-tray
  "$binary" "$@" >>"$work/resident-out" 2>&1 &
  resident_pid=$!
  pids+=("$resident_pid")
}

# The resident in a folder of its own with a stub configuration program
# that records each start: "started PID ARGUMENT-COUNT GDK_GL", and in
# settings-fds.PID the descriptors it was given (perl, started from the
# shell, holds what the shell inherited: the shell's own are close-on-exec).
use_stub_settings() {
  resident_dir=$work/bin
  mkdir -p "$resident_dir"
  cp "$tray_binary" "$resident_dir/vantorel-tray"
  cat >"$resident_dir/vantorel-settings" <<EOF
#!/bin/sh
perl -e 'opendir(my \$d, "/proc/self/fd") or die; my \$n = fileno(\$d);
  print join(" ", sort { \$a <=> \$b } grep { /^\\d+\$/ && \$_ != \$n } readdir(\$d)), "\\n"' >"$work/settings-fds.\$\$"
echo "started \$\$ \$# \${GDK_GL-unset}" >>"$work/settings-starts"
exec sleep 600
EOF
  chmod +x "$resident_dir/vantorel-settings"
}
settings_starts() { [ -e "$work/settings-starts" ] && wc -l <"$work/settings-starts" || echo 0; }

# wait_resident: waits up to 20 s for the resident to end and sets
# $resident_exit to its status ("running" when it did not end).
wait_resident() {
  resident_exit=running
  local end=$((SECONDS + 20 * slowdown))
  while kill -0 "$resident_pid" 2>/dev/null && ! zombie "$resident_pid"; do
    [ "$SECONDS" -lt "$end" ] || return 0
    sleep 0.05
  done
  resident_exit=0
  wait "$resident_pid" || resident_exit=$?
}
zombie() { [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# logged TEXT: how many log lines hold TEXT (fixed string).
logged() { grep -cF -- "$1" "$log" 2>/dev/null || true; }
has_logged() { [ "$(logged "$1")" -ge "${2:-1}" ]; }

# The resident is up: its icon has registered and it is talking to the agent.
resident_ready() { glyph_is Online; }

done_testing() {
  if [ "$failures" -ne 0 ]; then
    echo "$test_name: $failures failed"
    exit 1
  fi
  echo "$test_name: all passed"
}
