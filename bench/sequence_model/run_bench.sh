#!/bin/sh
# Runs the network's benchmarks and the PyTorch reference side by side and prints ratios.
# Usage: bench/sequence_model/run_bench.sh [build-dir [portable-build-dir]]   (default: build)
# With a second build (configured with -DQUORVANE_NATIVE=OFF) it also prints the portable
# build's cycle over this one's. Run it on an otherwise idle machine: both sides use several
# threads, and the reference is timed at 1, 2, 4 and all of this process's CPUs, best kept.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
portable=${2:-}
python=/usr/bin/python3   # Debian's, with torch and h5py

cmake --build "$build" --target bench_modelo_lstm >/dev/null
# Results under the build folder: tests elsewhere on the machine may mount over /tmp.
work=$(mktemp -d "$build/bench/sequence_model/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/ours.json
out_portable=$work/portable.json
refs=$work/reference.jsonl
: >"$out_portable"
echo "timing our cycle ($build)..." >&2
"$build/bench/sequence_model/bench_modelo_lstm" --benchmark_format=json >"$out"
if [ -n "$portable" ]; then
  echo "timing the portable build's cycle ($portable)..." >&2
  cmake --build "$portable" --target bench_modelo_lstm >/dev/null
  "$portable/bench/sequence_model/bench_modelo_lstm" --benchmark_format=json \
    --benchmark_filter='BM_Ciclo' >"$out_portable"
fi

# The reference at 1, 2, 4 and nproc threads; OpenBLAS keeps its own thread count, so it is
# set for each run before python starts.
cpus=$(nproc)
for n in $(printf '%s\n' 1 2 4 "$cpus" | sort -n -u); do
  [ "$n" -le "$cpus" ] || continue
  if [ "$n" = 1 ]; then extra=""; else extra="--solo-ciclo"; fi
  echo "timing the PyTorch reference on $n threads..." >&2
  OPENBLAS_NUM_THREADS=$n OMP_NUM_THREADS=$n "$python" "$here/referencia_pytorch_bench.py" 3 "$n" $extra >>"$refs"
done

"$python" - "$out" "$refs" "$out_portable" <<'PY'
import json, sys
def cargar(ruta):
    try:
        return {x["name"].split("/")[0]: x for x in json.load(open(ruta))["benchmarks"]}
    except (ValueError, KeyError):
        return {}
b = cargar(sys.argv[1])
refs = [json.loads(l) for l in open(sys.argv[2]) if l.strip()]
bp = cargar(sys.argv[3])
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def secs(d, name):
    x = d[name]
    return x["real_time"] * unit[x["time_unit"]]
uno = refs[0]
mejor = min(refs, key=lambda r: r["ciclo"])
print("PyTorch", uno["torch"], "built with BLAS_INFO=" + uno["blas_info"] + "; BLAS mapped in the process:")
for r in uno["blas_mapeada"] or ["(none found)"]:
    print("   ", r)
if not any("openblas" in r for r in uno["blas_mapeada"]):
    print("WARNING: the reference does not run on OpenBLAS; its times are not those of an optimised BLAS")
for r in refs:
    print(f"  reference cycle on {r['hilos']:2d} threads: {r['ciclo']*1e3:8.1f} ms")
print(f"  best: {mejor['hilos']} threads")

ciclo, con_guardado = secs(b, "BM_CicloEntrenamiento"), secs(b, "BM_CicloConGuardado")
hilos = int(b["BM_CicloConGuardado"].get("hilos", 1))
variante = b["BM_CicloConGuardado"].get("label", "?")
rows = [
    (f"training cycle + save (ours on {hilos} threads)", con_guardado, mejor["ciclo"] + uno["guardar"]),
    ("training cycle (185 windows, 4 epochs, batch 32)", ciclo, mejor["ciclo"]),
    ("one prediction", secs(b, "BM_Prediccion"), uno["prediccion"]),
    ("save model file", secs(b, "BM_GuardarModelo"), uno["guardar"]),
    ("load model file", secs(b, "BM_CargarModelo"), uno["cargar"]),
]
print(f"{'':52s} {'ours':>10s} {'reference':>10s} {'speed-up':>9s}")
for name, ours, theirs in rows:
    print(f"{name:52s} {ours*1e3:8.2f}ms {theirs*1e3:8.2f}ms {theirs/ours:8.2f}x")
print(f"(reference: PyTorch at its best thread count for the cycle, 1 thread for the prediction, h5py for the file)")
rate = b["BM_CicloEntrenamiento"]["GFLOPS"]
gemm1 = b["BM_ProductoMatrices"]["GFLOPS"]
gemmn = b["BM_ProductoMatricesHilos"]["GFLOPS"]
print(f"network passes compiled for: {variante}")
print(f"cycle rate {rate:.1f} GFLOP/s vs matrix product (32x158)*(158x300) on {hilos} threads "
      f"{gemmn:.1f} GFLOP/s: {100*rate/gemmn:.0f} % (one core: {gemm1:.1f} GFLOP/s)")
if bp:
    print(f"portable build's cycle over this build's: {secs(bp, 'BM_CicloEntrenamiento')/ciclo:.2f} "
          f"(with the save {secs(bp, 'BM_CicloConGuardado')/con_guardado:.2f}; "
          f"portable passes: {bp['BM_CicloConGuardado'].get('label', '?')})")
PY
