#!/usr/bin/python3
"""CPython's json.loads on the agent lines that bench_codec decodes.

usage: bench_codec --lines | bench/json_loads.py

Reads "name<TAB>line" per line and prints, for each, the best time of one
json.loads call over several rounds and its rate, as Google Benchmark
prints bench_codec's figures.
"""
import json
import sys
import timeit

for row in sys.stdin:
    name, line = row.rstrip("\n").split("\t", 1)
    calls = max(1, 2_000_000 // len(line))
    best = min(timeit.repeat(lambda: json.loads(line), number=calls, repeat=15)) / calls
    print(f"json.loads {name:<14} {best * 1e6:9.2f} us  {len(line) / best / 1e6:7.1f} MB/s  ({len(line)} bytes)")
