#!/bin/sh
# Runs the tie evaluator benchmark and prints one evaluation's cost over its floor
# (building and shuffling a 416-card shoe). Goal: at most 2.
# Usage: bench/tie_signal/run_bench.sh [build-dir]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build"}
bin="$build/bench/tie_signal/bench_tie_signal"
[ -x "$bin" ] || { echo "no existe $bin: compila el objetivo bench_tie_signal" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
       --benchmark_format=json > "$out"
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b["cpu_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
floor, game, run = runs["BM_ZapatoBarajado"], runs["BM_GameConstruccion"], runs["BM_TesterRun"]
print(f"zapato barajado (suelo): {floor:9.1f} ns")
print(f"Game(8.0):               {game:9.1f} ns  ({game / floor:.2f}x)")
print(f"Tester::run (50 manos):  {run:9.1f} ns  ({run / floor:.2f}x)")
print(f"ratio run/suelo = {run / floor:.2f}  (objetivo <= 2.00)")
sys.exit(0 if run / floor <= 2.0 else 1)
PY
