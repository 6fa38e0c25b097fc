#!/usr/bin/env bash
# Start-up and the single-instance rule: the start-up lines, the guard name,
# and second starts with and without "--open-ui".
source "$(dirname "$0")/harness.sh" "$@"

start_desktop
start_agent
use_stub_settings
# "--open-ui" means nothing to the first resident.
start_resident --open-ui
first=$resident_pid
wait_for 20 resident_ready || fail "the first resident shows the Online glyph"

check "the first line announces the start and the version" \
  test "$(head -n 1 "$log" | cut -d' ' -f2-)" = ' INFO vantorel_tray: resident starting version="0.4.3"'
check "the guard is the abstract name vantorel-tray, without padding" \
  test "$(grep -c ' @vantorel-tray$' /proc/net/unix)" -eq 1
check "the first resident opened nothing" test "$(settings_starts)" -eq 0

# A second copy elsewhere, with a stub of its own, shows where the
# configuration program is looked for.
other=$work/other
mkdir -p "$other"
cp "$tray_binary" "$other/vantorel-tray"
sed "s|settings-starts|settings-starts-other|" "$resident_dir/vantorel-settings" >"$other/vantorel-settings"
chmod +x "$other/vantorel-settings"
bare=$work/bare
mkdir -p "$bare"
cp "$tray_binary" "$bare/vantorel-tray"

other_starts() { [ -e "$work/settings-starts-other" ] && wc -l <"$work/settings-starts-other" || echo 0; }
# The second instance ends before the stub it started has written its line.
other_started() { [ "$(other_starts)" -ge "$1" ]; }

# binary | arguments | message | configuration windows started by then
cases=(
  "other||another resident is already running; exiting|0"
  "other|--OPEN-UI|another resident is already running; exiting|0"
  "other|--open-ui=yes --open-uix|another resident is already running; exiting|0"
  "other|--open-ui|resident already running; opening settings on user request|1"
  "other|first --open-ui last|resident already running; opening settings on user request|2"
  "bare|--open-ui|could not open settings window error=Missing(\"$bare/vantorel-settings\")|2"
)
for row in "${cases[@]}"; do
  IFS='|' read -r where args message starts <<<"$row"
  before=$(logged "$message")
  stopped=$(logged "resident stopped")
  status=0
  "$work/$where/vantorel-tray" $args >>"$work/resident-out" 2>&1 || status=$?
  check "'$args' from $where: exit status 0" test "$status" -eq 0
  check "'$args' from $where: logs \"$message\"" test "$(logged "$message")" -eq $((before + 1))
  check "'$args' from $where: ends with \"resident stopped\"" test "$(logged "resident stopped")" -eq $((stopped + 1))
  wait_for 20 other_started "$starts" || true
  check "'$args' from $where: $starts configuration windows started beside it" test "$(other_starts)" -eq "$starts"
done
check "a started configuration window got no arguments" \
  test "$(cut -d' ' -f3 "$work/settings-starts-other" | sort -u)" = 0
check "each one is left running, and said so with its process id" \
  test "$(grep -c 'INFO vantorel_tray::console: leaving the configuration window running pid=[0-9]' "$log")" -eq 2
for pid in $(cut -d' ' -f2 "$work/settings-starts-other"); do
  check "configuration window $pid still runs" kill -0 "$pid"
  grep -q "leaving the configuration window running pid=$pid\$" "$log" || fail "pid $pid is the one logged"
done
check "the WARN line reads as given" \
  grep -qF " WARN vantorel_tray::app: could not open settings window error=Missing(\"$bare/vantorel-settings\")" "$log"
check "no other warning or error was logged" test "$(grep -c ' WARN \| ERROR ' "$log")" -eq 1
check "the first resident's own stub was never started" test "$(settings_starts)" -eq 0

check "the first resident noticed nothing" kill -0 "$first"
check "and still shows its icon" glyph_is Online
check "only the first resident talked to the agent" test "$(grep -c ' open pid=' "$agent_log")" -eq 1

click Quit || fail "Quit is in the menu"
wait_resident
check "Quit ends the resident with status 0" test "$resident_exit" = 0
check "the last line is \"resident stopped\"" \
  test "$(tail -n 1 "$log" | cut -d' ' -f2-)" = ' INFO vantorel_tray: resident stopped'
check "the guard name is free again" test "$(grep -c ' @vantorel-tray$' /proc/net/unix)" -eq 0
done_testing
