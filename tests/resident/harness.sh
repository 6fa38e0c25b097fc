# Shared set-up of the resident's whole-program tests; sourced by each test:
#
#   source "$(dirname "$0")/harness.sh" "$@"    # arguments: TRAY STANDIN [SHOTS]
#
# Beside what every whole-program test has (../harness.sh: private
# namespaces, X server, stand-in agent, waits), the resident's tests have a
# session bus of their own and a recording desktop service on it.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../harness.sh" "$@"

tray_binary=$(realpath "$1")
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
log=$XDG_STATE_HOME/vantorel-tray/vantorel-tray.log
notes=$work/notifications.jsonl
icons=$work/icons.jsonl
touch "$notes" "$icons"
stderr_files+=("$work/resident-out")
resident_pid=""
bus_pid=""
bus_services=""

show_program() {
  echo "---- notifications"; cat "$notes" || true
  echo "---- icons"; cat "$icons" || true
}

# ---------------------------------------------------------------- desktop

# A session bus with nothing on it.
start_bus_daemon() {
  cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type>
<listen>unix:path=$work/bus</listen>
<auth>EXTERNAL</auth>${bus_services:+<servicedir>$bus_services</servicedir>}
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF
  # No service activation unless a test gives a folder of its own services
  # in $bus_services: only the test's own services answer.
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=5 5>"$work/bus-address" 2>/dev/null &
  bus_pid=$!
  pids+=("$bus_pid")
  wait_for 20 test -s "$work/bus-address" || { echo "dbus-daemon did not start" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}

# The bus with the desktop service on it.
start_bus() {
  start_bus_daemon
  /usr/bin/python3 "$here/../desktop_service.py" "$DBUS_SESSION_BUS_ADDRESS" "$work" >"$work/desktop-out" &
  pids+=($!)
  wait_for 20 grep -q '^ready' "$work/desktop-out" || { echo "desktop service did not start" >&2; exit 1; }
}

# start_desktop [WINDOW_MANAGER [GEOMETRY]]: the X server, a window manager
# (start_x), the bus and the desktop service.
start_desktop() {
  start_x "$@"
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
  wait_end "$resident_pid"
  resident_exit=$end_status
}

# The resident is up: its icon has registered and it is talking to the agent.
resident_ready() { glyph_is Online; }
