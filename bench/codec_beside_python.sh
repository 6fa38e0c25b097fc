#!/usr/bin/env bash
# The agent line decoder beside CPython's json.loads (Debian's python3) on
# the same lines, in one run: three rounds, each bench_codec's decoding
# benchmarks and then bench/json_loads.py, so that both meet the same load
# on the machine. Compare the best times: each is the fastest of 15 rounds.
#
# usage: bench/codec_beside_python.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
codec=$build/bench/bench_codec
[ -x "$codec" ] || { echo "codec_beside_python: build $codec first" >&2; exit 2; }
for round in 1 2 3; do
  echo "== round $round"
  "$codec" --benchmark_filter=Decode --benchmark_repetitions=15 --benchmark_min_time=0.1 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_(median|best) ' || true
  "$codec" --lines | /usr/bin/python3 "$here/json_loads.py"
done
