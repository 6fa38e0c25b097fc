#!/usr/bin/env bash
# The configuration window side by side with bench/reference_settings.py, a
# minimal settings window made the common way (Python, GTK 3, two tabs, 16
# cards of eight labels and three buttons), against the stand-in agent on a
# private desktop:
#
#   - time from start to the first page drawn with the agent connected, read
#     from outside (bench/first_page), the median of several starts;
#   - memory once the first page is drawn: Pss and Private_Dirty (smaps_rollup);
#   - CPU over 60 s on the Status tab with the stand-in's built-in world, whose
#     readings drift every 5 s, so that the window rebuilds its page each time;
#     then again with readings that do not drift (no rebuilds), so that the
#     difference is what rebuilding costs.
#
# usage: [REFERENCE_ENV=...] [STARTS=N] bench/settings_bench.sh [BUILD_DIR]   (default: build)
# Run by hand; takes about four minutes. Needs root or user namespaces.
if [ -z "${VANTOREL_TEST_INSIDE:-}" ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  build=$(realpath "${1:-$root/build}")
  set -- "$build/bin/vantorel-settings" "$build/tools/agent-standin/agent-standin"
  for f in "$@" "$build/bench/first_page"; do [ -x "$f" ] || { echo "settings_bench: build $f first" >&2; exit 2; }; done
fi
source "$(dirname "$0")/../tests/settings/harness.sh" "$@"
bench=$(cd "$(dirname "$0")" && pwd)
first_page=$(dirname "$(dirname "$settings_binary")")/bench/first_page
starts=${STARTS:-7}
idle_s=60

# pid=N first_page_ms=MS frames=F
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
# Pss and Private_Dirty in kB.
memory() { awk '/^Pss:/ {p=$2} /^Private_Dirty:/ {d=$2} END {print p, d}' "/proc/$1/smaps_rollup"; }
# CPU time of every thread, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%d\n", s}'; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
stop() { kill "$1" 2>/dev/null || true; while kill -0 "$1" 2>/dev/null && ! zombie "$1"; do sleep 0.05; done; }

settings_cmd=("$settings_binary")
reference_cmd=(env ${REFERENCE_ENV:-} /usr/bin/python3 "$bench/reference_settings.py")

# first_start NAME CLASS COMMAND...: one start, left running; sets $pid and $ms.
first_start() {
  local name=$1 class=$2 line
  shift 2
  line=$("$first_page" "$class" 760 1500 "$@" 2>>"$work/$name-out") || { echo "settings_bench: $name did not show" >&2; exit 1; }
  pid=$(field pid <<<"$line")
  ms=$(field first_page_ms <<<"$line")
  pids+=("$pid")
}

start_desktop
# Still readings: the page settles once drawn.
start_agent '{}' --privileged

say "timing $starts starts of each"
for ((i = 1; i <= starts; i++)); do
  first_start settings vantorel-settings "${settings_cmd[@]}"
  echo "$ms" >>"$work/settings-ms"
  [ "$i" -eq 1 ] && read -r set_pss set_dirty < <(memory "$pid")
  stop "$pid"
  first_start reference reference-settings "${reference_cmd[@]}"
  echo "$ms" >>"$work/reference-ms"
  [ "$i" -eq 1 ] && read -r ref_pss ref_dirty < <(memory "$pid")
  stop "$pid"
done
set_ms=$(median <"$work/settings-ms")
ref_ms=$(median <"$work/reference-ms")

# idle_cpu WORLD_JSON: both side by side on that world; sets $set_share and
# $ref_share, CPU time in nanoseconds per second.
idle_cpu() {
  local before set_pid ref_pid s0 r0 t0 s1 r1 t1
  stop_agent
  start_agent "$1" --privileged
  before=$(agent_received subscribe)
  "${settings_cmd[@]}" >>"$work/settings-out" 2>&1 &
  set_pid=$!
  pids+=("$set_pid")
  "${reference_cmd[@]}" >>"$work/reference-out" 2>&1 &
  ref_pid=$!
  pids+=("$ref_pid")
  wait_for 30 subscribed $((before + 2)) || { echo "settings_bench: both did not connect" >&2; exit 1; }
  sleep 5
  s0=$(cpu_ns "$set_pid")
  r0=$(cpu_ns "$ref_pid")
  t0=$(date +%s%N)
  sleep "$idle_s"
  s1=$(cpu_ns "$set_pid")
  r1=$(cpu_ns "$ref_pid")
  t1=$(date +%s%N)
  stop "$set_pid"
  stop "$ref_pid"
  set_share=$(((s1 - s0) * 1000000000 / (t1 - t0)))
  ref_share=$(((r1 - r0) * 1000000000 / (t1 - t0)))
}

say "measuring CPU for $idle_s s on the built-in world, readings drifting every 5 s"
idle_cpu "$(cat "$here/../../tools/agent-standin/scenarios/normal-day.json")"
set_cpu=$set_share ref_cpu=$ref_share
# Each sample goes to both programs.
samples=$(($(grep ' send ' "$agent_log" | grep -c '"push":{"t":"sample"' || true) / 2))

# The same two units and samples, every reading 0: nothing drifts, so the
# Status page's key never changes and the page is never rebuilt.
still_world='{ "sample_every_s": 5, "devices": [
  { "device_uid": "snmp:10.20.0.15", "vendor": "Kestrel Systems", "model": "KS Rack 3000", "source": 3,
    "capabilities": ["beeper_enable", "beeper_disable", "beeper_mute", "battery_test_quick", "battery_test_deep",
                     "battery_test_cancel"],
    "state": { "status_flags": 17, "load_pct": 0, "battery_charge": 0, "battery_runtime_s": 0, "battery_voltage": 0,
               "input_voltage": 0, "output_voltage": 0, "input_frequency": 0, "output_frequency": 0, "temperature": 0 } },
  { "device_uid": "snmp:ups-lab.local", "vendor": "Northwind Power", "model": "NW-1500 LCD", "source": 3,
    "capabilities": ["beeper_enable", "beeper_disable", "battery_test_quick"],
    "state": { "status_flags": 1, "load_pct": 0, "battery_charge": 0, "battery_runtime_s": 0, "battery_voltage": 0,
               "input_voltage": 0, "output_voltage": 0, "input_frequency": 0, "output_frequency": 0, "temperature": 0 } } ] }'
say "measuring CPU for $idle_s s again, readings still"
idle_cpu "$still_world"
still_cpu=$set_share still_ref_cpu=$ref_share

/usr/bin/python3 - "$set_ms" "$ref_ms" "$set_pss" "$set_dirty" "$ref_pss" "$ref_dirty" \
  "$set_cpu" "$ref_cpu" "$still_cpu" "$still_ref_cpu" "$starts" "$idle_s" "$samples" <<'PY'
import sys

(set_ms, ref_ms, set_pss, set_dirty, ref_pss, ref_dirty, set_cpu, ref_cpu, still_cpu, still_ref_cpu,
 starts, idle_s, samples) = sys.argv[1:]
set_ms, ref_ms = float(set_ms), float(ref_ms)
mib = lambda kb: int(kb) / 1024
share = lambda ns_per_s: int(ns_per_s) / 1e9 * 100  # % of one core
cpu, ref, still, still_ref = share(set_cpu), share(ref_cpu), share(still_cpu), share(still_ref_cpu)

print()
print(f"{'':36}{'window':>12}{'reference':>12}")
print(f"{'first page, ms (median of %s)' % starts:36}{set_ms:>12.1f}{ref_ms:>12.1f}")
print(f"{'Pss, MiB':36}{mib(set_pss):>12.1f}{mib(ref_pss):>12.1f}")
print(f"{'Private_Dirty, MiB':36}{mib(set_dirty):>12.1f}{mib(ref_dirty):>12.1f}")
print(f"{'CPU, % of a core, drifting':36}{cpu:>12.4f}{ref:>12.4f}   over {idle_s} s")
print(f"{'CPU, % of a core, still':36}{still:>12.4f}{still_ref:>12.4f}   over {idle_s} s")
print(f"{'  of which rebuilding the page':36}{max(cpu - still, 0):>12.4f}")
print(f"{'samples pushed in the drifting run':36}{samples:>12}")
print()
targets = [
    ("first page below 150 ms", set_ms < 150),
    ("first page at most half the reference's", set_ms <= ref_ms / 2),
    ("Pss at most half the reference's", int(set_pss) <= int(ref_pss) / 2),
    ("Private_Dirty below 12 MiB", int(set_dirty) < 12 * 1024),
    ("CPU below 0.2% of a core, rebuilds included", cpu < 0.2),
]
for what, met in targets:
    print(f"{'met ' if met else 'MISSED'} {what}")
PY
