# Shared set-up of the configuration window's whole-program tests; sourced by
# each test:
#
#   source "$(dirname "$0")/harness.sh" "$@"    # arguments: SETTINGS STANDIN [SHOTS]
#
# Beside what every whole-program test has (../harness.sh: private
# namespaces, X server, stand-in agent, waits), the window's tests have
# stand-ins for polkit's pkcheck and pkaction first on PATH that record
# their arguments, and ways to find and press the window's controls
# (finders.sh, which the demo shares).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../harness.sh" "$@"
source "$here/finders.sh"

settings_binary=$(realpath "$1")
log=$XDG_STATE_HOME/vantorel-settings/vantorel-settings.log
settings_pid=""

show_program() {
  echo "---- window output"; cat "$work/settings-out" 2>/dev/null || true
  echo "---- pkcheck calls"; cat "$work/pkcheck.calls" 2>/dev/null || true
}

# ---------------------------------------------------------------- polkit

# pkcheck records its arguments, one call a line, and answers "authorised",
# at once or, held, once released (hold_pkcheck); pkaction records its and
# prints what $work/pkaction.out holds: the configure action id unless a
# test says otherwise.
stubs=$work/stubs
mkdir -p "$stubs"
printf 'it.morvex.vantorel.configure\n' >"$work/pkaction.out"
cat >"$stubs/pkcheck" <<EOF
#!/bin/sh
echo "\$*" >>"$work/pkcheck.calls"
if [ -p "$work/pkcheck.gate" ]; then read -r go <"$work/pkcheck.gate"; fi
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
# hold_pkcheck: the next pkcheck waits for its answer, as long as a person
# may take over polkit's password prompt, until release_pkcheck answers it
# (which fails the test when no pkcheck comes to be answered within 20 s).
hold_pkcheck() { mkfifo "$work/pkcheck.gate"; }
release_pkcheck() {
  timeout $((20 * slowdown)) sh -c 'echo go >"$1"' sh "$work/pkcheck.gate" || fail "a held pkcheck is released"
  rm -f "$work/pkcheck.gate"
}
# pkcheck_for ACTION: calls for that action, with the window's own pid.
pkcheck_for() {
  grep -c -- "^--action-id $1 --process $settings_pid --allow-user-interaction\$" "$work/pkcheck.calls" || true
}

# ---------------------------------------------------------------- desktop

# The X server and a window manager, the pointer away from where the
# windows open, so nothing shows hovered.
start_desktop() {
  start_x
  xdotool mousemove 1270 1010
}

# ---------------------------------------------------------------- agent

# Requests of a kind the window's sessions sent, e.g. agent_received send_command.
agent_received() { grep ' recv ' "$agent_log" | grep -c "\"req\":{\"t\":\"$1\"" || true; }
# The lines received that hold TEXT (fixed string).
agent_saw() { grep ' recv ' "$agent_log" | grep -cF -- "$1" || true; }
sessions() { grep -c ' open pid=' "$agent_log" || true; }
# Sessions that have asked for pushes: the window is talking to the agent.
subscribed() { [ "$(agent_received subscribe)" -ge "${1:-1}" ]; }
# Sample pushes sent so far; sampled N: at least N.
samples() { grep -c ' send {"t":"push","push":{"t":"sample"' "$agent_log" || true; }
sampled() { [ "$(samples)" -ge "$1" ]; }

# sixteen_units: a scenario's device list of sixteen USB units, usb:unit-1
# to usb:unit-16 named "KS Tower N", each with a reading and every command.
sixteen_units() {
  local i devices=""
  for i in $(seq 1 16); do
    devices+="${devices:+,}{\"device_uid\":\"usb:unit-$i\",\"vendor\":\"Kestrel Systems\",\"model\":\"KS Tower $i\",
      \"source\":2,\"capabilities\":[\"beeper_enable\",\"beeper_disable\",\"beeper_mute\",
      \"battery_test_quick\",\"battery_test_deep\",\"battery_test_cancel\"],
      \"state\":{\"status_flags\":17,\"load_pct\":30.0,\"battery_charge\":97.0,\"battery_runtime_s\":2400,
      \"input_voltage\":229.0,\"output_voltage\":230.0,\"temperature\":27.5}}"
  done
  echo "[$devices]"
}

# cue_agent N: sends the stand-in its Nth SIGUSR1; true once the timeline
# steps cued to it ("on_signal": N) have run. One cue at a time: two that
# arrive together count once.
cue_agent() {
  cued() { grep -q -- " - note SIGUSR1 $1: steps run\$" "$agent_log"; }
  kill -USR1 "$agent_pid"
  wait_for 20 cued "$1"
}

# ---------------------------------------------------------------- window

start_settings() {
  "$settings_binary" "$@" >>"$work/settings-out" 2>&1 &
  settings_pid=$!
  pids+=("$settings_pid")
}

# close_lit WID: the window's close control is drawn lit, as under the pointer.
close_lit() { [ "$(screen count "$1" $(($(width_of "$1") - 24)) 9 15 15 E9624A)" -gt 0 ]; }
close_unlit() { ! close_lit "$1"; }
# input_handled WID: the window has handled the input sent to it so far and
# drawn what that changed. Events are taken in order, and the close control
# is drawn lit in the turn that takes the pointer's move onto it, so the
# pointer visits it and comes back to the middle of the page.
input_handled() {
  xdotool mousemove --window "$1" $(($(width_of "$1") - 17)) 16
  wait_for 20 close_lit "$1" || return 1
  xdotool mousemove --window "$1" 380 400
  wait_for 20 close_unlit "$1"
}

# wheel_until WID WHEEL COMMAND...: wheel steps over the page (WHEEL 5 down,
# 4 up), one at a time, until COMMAND holds; 40 steps at most. Each step is
# looked at once the window has scrolled by it, so no step is still on its
# way when COMMAND holds, and what COMMAND found stays where it was found.
wheel_until() {
  local w=$1 wheel=$2 i
  shift 2
  for i in $(seq 40); do
    "$@" && return 0
    xdotool mousemove --window "$w" 380 400 click "$wheel"
    input_handled "$w" || return 1
  done
  "$@"
}
# The diagnostics card's "Refresh" at the foot of the Configuration tab:
# the last button 75 to 100 wide at x 36.
refresh_button() { buttons "$1" | awk '$1 == 36 && $3 >= 75 && $3 <= 100' | tail -n 1; }
refresh_shown() { [ -n "$(refresh_button "$1")" ]; }

# transient_for WID: the window WID is transient for (decimal), or nothing.
transient_for() {
  local id
  id=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
  [ -z "$id" ] || echo $((id))
}
# geometry WID: "x y w h" on the screen.
geometry() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  echo "$X $Y $WIDTH $HEIGHT"
}
# inside WID1 WID2: the first window lies within the second on the screen.
inside() {
  local x y w h X Y W H
  read -r x y w h <<<"$(geometry "$1")"
  read -r X Y W H <<<"$(geometry "$2")"
  [ "$x" -ge "$X" ] && [ "$y" -ge "$Y" ] && [ $((x + w)) -le $((X + W)) ] && [ $((y + h)) -le $((Y + H)) ]
}
# The top-level window that holds WID on the screen (the window manager's
# frame), decimal.
frame_of() {
  local w=$1 parent root
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-fA-F]*\).*/\1/p' | head -n 1)
  while parent=$(xwininfo -id "$w" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-fA-F]*\).*/\1/p') &&
    [ -n "$parent" ] && [ $((parent)) -ne $((root)) ]; do
    w=$parent
  done
  echo $((w))
}
# shows_at X Y WID: WID is what a person sees at that screen point (the
# pointer goes there to ask).
shows_at() {
  [ "$(xdotool mousemove "$1" "$2" getmouselocation --shell | sed -n 's/^WINDOW=//p')" = "$(frame_of "$3")" ]
}
# shows_in_middle WID: WID is what shows in its own middle.
shows_in_middle() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  shows_at $((x + w / 2)) $((y + h / 2)) "$1"
}

# shot NAME WID: the window as a PNG among the screenshots.
shot() { import -window "$2" "$shots/$1.png"; }

# wait_settings: waits up to 20 s for the window to end and sets
# $settings_exit to its status ("running" when it did not end).
wait_settings() {
  wait_end "$settings_pid"
  settings_exit=$end_status
}
