#!/bin/sh
# Times the C++ outcome-log reader against Python's csv module doing the same job on the
# same 1,000,000-row file: every row read as UTF-8, first field stripped of white space
# (str.strip()) and upper-cased, the last 200 outcomes kept. Prints the times and two
# ratios: the reader as the program runs it, which must be at least 20 times faster, and
# its byte-at-a-time state machine alone, without the 16-byte row path. The row path stays
# only while the machine alone misses the 20 (docs/outcome_log.md); the machine alone is
# timed on the bytes already in memory, which if anything flatters it.
#
#   bench/outcome_log/run_bench.sh [build-folder]    (default: build, cmake --preset default)
# Exits 1 when the reader misses its goal. Plain POSIX sh: bench/run_all.sh runs it with sh.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
bin="$build/bench/outcome_log/bench_registro_resultados"
python=/usr/bin/python3
[ -x "$bin" ] || { echo "missing $bin: cmake --build $build --target bench_registro_resultados" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/GENdataset.csv"

"$python" - "$file" "$bin" <<'PY'
import collections, csv, json, random, subprocess, sys, time

path, binary = sys.argv[1], sys.argv[2]
ROWS = 1_000_000

rng = random.Random(42)
names = ("BANKER", "PLAYER", "TIE")
with open(path, "w", newline="", encoding="ascii") as f:
    f.write("WINNER,VALUE\r\n")
    f.write("".join(f"{rng.choice(names)},{round(rng.uniform(-5.0, 5.0), 4)}\r\n" for _ in range(ROWS)))

OUTCOMES = frozenset(names)

def python_reader():
    kept = collections.deque(maxlen=200)
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.reader(f):
            if row:
                first = row[0].strip().upper()
                if first in OUTCOMES:
                    kept.append(first)
    return list(kept)

runs = 5
python_times = []
for _ in range(runs):
    t0 = time.perf_counter()
    py_history = python_reader()
    python_times.append(time.perf_counter() - t0)

cpp_history = subprocess.run([binary, f"--archivo={path}", "--volcar"], check=True,
                             capture_output=True, text=True).stdout.split()
if cpp_history != py_history:
    sys.exit("the two readers disagree on the history")

out = subprocess.run([binary, f"--archivo={path}", "--benchmark_format=json",
                      "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                     check=True, capture_output=True, text=True).stdout
report = json.loads(out)
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def median(name):
    b = next(b for b in report["benchmarks"]
             if b.get("run_name") == name and b.get("aggregate_name") == "median")
    return b["real_time"] * scale[b["time_unit"]]
cpp_time = median("BM_cargar_historial_1M")
machine_time = median("BM_maquina_sola_1M")
py_time = sorted(python_times)[len(python_times) // 2]

print(f"rows: {ROWS}, file: {sum(1 for _ in open(path, 'rb'))} lines, history: {len(cpp_history)} (same in both)")
print(f"C++ reader (median of 5):              {cpp_time * 1e3:9.2f} ms")
print(f"C++ state machine alone (median of 5): {machine_time * 1e3:9.2f} ms")
print(f"Python csv (median of {runs}):              {py_time * 1e3:9.2f} ms")
print(f"ratio: {py_time / cpp_time:.1f}x faster (goal: 20x); the machine alone {py_time / machine_time:.1f}x")
sys.exit(0 if py_time / cpp_time >= 20 else 1)
PY
