#!/bin/sh
# Runs the network's benchmarks and the PyTorch reference side by side and prints ratios.
# Usage: bench/sequence_model/run_bench.sh [build-dir]   (default: build)
# Run it on an otherwise idle machine: both sides are single-threaded.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
python=/usr/bin/python3   # Debian's, with torch and h5py

cmake --build "$build" --target bench_modelo_lstm >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/sequence_model/bench_modelo_lstm" --benchmark_format=json >"$out"
ref=$("$python" "$here/referencia_pytorch_bench.py")

"$python" - "$out" "$ref" <<'PY'
import json, sys
b = {x["name"].split("/")[0]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
ref = json.loads(sys.argv[2])
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def secs(name):
    x = b[name]
    return x["real_time"] * unit[x["time_unit"]]
ciclo, gemm = secs("BM_CicloEntrenamiento"), b["BM_ProductoMatrices"]["GFLOPS"]
rate = b["BM_CicloEntrenamiento"]["GFLOPS"]
rows = [
    ("training cycle (185 windows, 4 epochs, batch 32)", ciclo, ref["ciclo"]),
    ("one prediction", secs("BM_Prediccion"), ref["prediccion"]),
    ("save model file", secs("BM_GuardarModelo"), ref["guardar"]),
    ("load model file", secs("BM_CargarModelo"), ref["cargar"]),
]
print(f"{'':52s} {'ours':>10s} {'reference':>10s} {'speed-up':>9s}")
for name, ours, theirs in rows:
    print(f"{name:52s} {ours*1e3:8.2f}ms {theirs*1e3:8.2f}ms {theirs/ours:8.2f}x")
print(f"(reference: PyTorch {ref['torch']} for the cycle and the prediction, h5py for the file)")
print(f"cycle rate {rate:.1f} GFLOP/s vs matrix product (32x158)*(158x300) {gemm:.1f} GFLOP/s: {100*rate/gemm:.0f} %")
PY
