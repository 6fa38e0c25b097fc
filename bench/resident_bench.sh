#!/usr/bin/env bash
# The resident side by side with bench/reference_tray.py, a minimal tray
# applet made the common way (Python, GTK, AppIndicator, a 0.25 s timer), in
# one run against the stand-in agent on a private desktop:
#
#   - memory once both have settled: Pss and Private_Dirty (smaps_rollup);
#   - CPU over 60 s of idling with the agent connected and two devices
#     pushing a sample every 5 s (all threads, from schedstat), and how
#     often their threads were scheduled in, which is what idling costs most;
#   - latency from the agent writing a device event to the notification
#     service receiving Notify, over 50 events.
#
# usage: [REFERENCE_ENV=...] bench/resident_bench.sh [BUILD_DIR]   (default: build)
# Run by hand; takes about two minutes. Needs root or user namespaces.
if [ -z "${VANTOREL_TEST_INSIDE:-}" ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  build=$(realpath "${1:-$root/build}")
  set -- "$build/bin/vantorel-tray" "$build/tools/agent-standin/agent-standin"
  for f in "$@"; do [ -x "$f" ] || { echo "resident_bench: build $f first" >&2; exit 2; }; done
fi
source "$(dirname "$0")/../tests/resident/harness.sh" "$@"
bench=$(cd "$(dirname "$0")" && pwd)

idle_s=60
events=50
first_event_at=90

timeline=""
for i in $(seq 1 $events); do
  timeline+=$(printf '{ "at": %s, "do": "event", "device": "bench-%02d", "event_type": 7 },' \
    "$(awk "BEGIN {print $first_event_at + ($i - 1) * 0.5}")" "$i")
done
start_desktop
start_agent '{ "sample_every_s": 5, "timeline": [ '"${timeline%,}"' ] }'

start_resident
wait_for 30 resident_ready || { echo "the resident did not come up" >&2; exit 1; }
# REFERENCE_ENV (e.g. GDK_GL=disable) is handed to the reference only.
env ${REFERENCE_ENV:-} /usr/bin/python3 "$bench/reference_tray.py" >"$work/reference-out" 2>&1 &
reference_pid=$!
pids+=("$reference_pid")
subscribed() { [ "$(grep -c '"req":{"t":"subscribe"}' "$agent_log")" -ge 2 ]; }
wait_for 30 subscribed || { echo "the reference did not connect" >&2; cat "$work/reference-out" >&2; exit 1; }
say "both running; settling"
sleep 5

# Pss and Private_Dirty in kB.
memory() { awk '/^Pss:/ {p=$2} /^Private_Dirty:/ {d=$2} END {print p, d}' "/proc/$1/smaps_rollup"; }
read -r res_pss res_dirty < <(memory "$resident_pid")
read -r ref_pss ref_dirty < <(memory "$reference_pid")

# CPU time of every thread in nanoseconds, and how many times they ran.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1; n += $3} END {printf "%d %d\n", s, n}'; }
say "measuring idle CPU for $idle_s s"
read -r res0 res_runs0 < <(cpu_ns "$resident_pid")
read -r ref0 ref_runs0 < <(cpu_ns "$reference_pid")
t0=$(date +%s.%N)
sleep "$idle_s"
read -r res1 res_runs1 < <(cpu_ns "$resident_pid")
read -r ref1 ref_runs1 < <(cpu_ns "$reference_pid")
t1=$(date +%s.%N)

say "waiting for the $events events of each"
got_all() { [ "$(grep -c '"app_name": "UPS"' "$notes")" -ge $events ] && [ "$(grep -c '"app_name": "reference"' "$notes")" -ge $events ]; }
wait_for $((first_event_at + 60)) got_all || echo "not every notification arrived" >&2

/usr/bin/python3 - "$agent_log" "$notes" "$resident_pid" "$reference_pid" \
  "$res_pss" "$res_dirty" "$ref_pss" "$ref_dirty" \
  "$res0" "$res1" "$ref0" "$ref1" "$t0" "$t1" "$((res_runs1 - res_runs0))" "$((ref_runs1 - ref_runs0))" <<'PY'
import datetime, json, math, re, sys

(transcript, notes, res_pid, ref_pid, res_pss, res_dirty, ref_pss, ref_dirty,
 res0, res1, ref0, ref1, t0, t1, res_runs, ref_runs) = sys.argv[1:]

def stamp(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=datetime.timezone.utc).timestamp()

# Which session is whose, then when each event line was written to it.
session_of = {}
written = {}
for line in open(transcript):
    parts = line.rstrip("\n").split(" ", 3)
    if len(parts) < 4:
        continue
    when, session, kind, text = parts
    if kind == "open":
        pid = re.search(r"pid=(\d+)", text)
        if pid:
            session_of[session] = {res_pid: "resident", ref_pid: "reference"}.get(pid.group(1))
    elif kind == "send" and '"t":"event"' in text:
        device = json.loads(text)["push"]["device_uid"]
        written[(session_of.get(session), device)] = stamp(when)

latency = {"resident": [], "reference": []}
for line in open(notes):
    n = json.loads(line)
    who = {"UPS": "resident", "reference": "reference"}.get(n["app_name"])
    m = re.search(r"bench-\d+", n["body"])
    if who and m and (who, m.group(0)) in written:
        latency[who].append((n["time"] - written[(who, m.group(0))]) * 1000)

def pct(values, p):  # nearest rank
    if not values:
        return float("nan")
    return sorted(values)[max(0, math.ceil(p / 100 * len(values)) - 1)]

span = float(t1) - float(t0)
cpu = {"resident": (int(res1) - int(res0)) / 1e9 / span * 100,
       "reference": (int(ref1) - int(ref0)) / 1e9 / span * 100}
mem = {"resident": (int(res_pss), int(res_dirty)), "reference": (int(ref_pss), int(ref_dirty))}

print()
print(f"{'':24}{'resident':>14}{'reference':>14}")
print(f"{'idle CPU, % of a core':24}{cpu['resident']:>14.4f}{cpu['reference']:>14.4f}   over {span:.1f} s")
print(f"{'idle runs a second':24}{int(res_runs) / span:>14.1f}{int(ref_runs) / span:>14.1f}   threads scheduled in")
print(f"{'Pss, MiB':24}{mem['resident'][0] / 1024:>14.1f}{mem['reference'][0] / 1024:>14.1f}")
print(f"{'Private_Dirty, MiB':24}{mem['resident'][1] / 1024:>14.1f}{mem['reference'][1] / 1024:>14.1f}")
for p in (50, 95):
    print(f"{'latency p%d, ms' % p:24}{pct(latency['resident'], p):>14.1f}{pct(latency['reference'], p):>14.1f}")
print(f"{'latency max, ms':24}{max(latency['resident'], default=float('nan')):>14.1f}"
      f"{max(latency['reference'], default=float('nan')):>14.1f}")
print(f"{'events measured':24}{len(latency['resident']):>14}{len(latency['reference']):>14}")
print()
targets = [
    ("idle CPU below 0.1% of a core", cpu["resident"] < 0.1),
    ("idle CPU no more than the reference's", cpu["resident"] <= cpu["reference"]),
    ("Pss below 0.7 of the reference's", mem["resident"][0] < 0.7 * mem["reference"][0]),
    ("Private_Dirty below 15 MiB", mem["resident"][1] < 15 * 1024),
    ("latency p95 below 300 ms over 50 events",
     len(latency["resident"]) >= 50 and pct(latency["resident"], 95) < 300),
]
for what, met in targets:
    print(f"{'met ' if met else 'MISSED'} {what}")
PY
