#!/bin/sh
# Runs the network's benchmarks and the PyTorch reference side by side and prints ratios, on
# two cores and on all of this process's CPUs, then times the walk-forward replay of 1,000
# hands (one seed) on both.
# Usage: bench/sequence_model/run_bench.sh [build-dir [portable-build-dir]]
#   build-dir defaults to build. With a second build (configured with
#   -DQUORVANE_NATIVE=OFF) it also prints the portable build's cycle over this one's.
# Environment: DOS_CPUS, the two CPUs of the two-core runs (default: the first two of this
#   process's CPUs); MANOS, the replayed hands (default 1000; 0 leaves the replay out).
# Run it on an otherwise idle machine: both sides use several threads, and the reference is
# timed at 1, 2, 4 and all CPUs (1 and 2 on two cores), best kept.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
portable=${2:-}
python=/usr/bin/python3   # Debian's, with torch and h5py
manos=${MANOS:-1000}

todas=$("$python" -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')
cpus=$(nproc)
dos=${DOS_CPUS:-$(echo "$todas" | cut -d, -f1,2)}

cmake --build "$build" --target bench_modelo_lstm quorvane-evaluar >/dev/null
# Results under the build folder: tests elsewhere on the machine may mount over /tmp.
work=$(mktemp -d "$build/bench/sequence_model/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
bench=$build/bench/sequence_model/bench_modelo_lstm

echo "timing our cycle on all $cpus CPUs ($build)..." >&2
"$bench" --benchmark_format=json >"$work/ours.json"
echo "timing our cycle on CPUs $dos..." >&2
taskset -c "$dos" "$bench" --benchmark_format=json --benchmark_filter='BM_Ciclo' >"$work/ours2.json"
: >"$work/portable.json"
if [ -n "$portable" ]; then
  echo "timing the portable build's cycle ($portable)..." >&2
  cmake --build "$portable" --target bench_modelo_lstm >/dev/null
  "$portable/bench/sequence_model/bench_modelo_lstm" --benchmark_format=json \
    --benchmark_filter='BM_Ciclo' >"$work/portable.json"
fi

# The reference at each thread count; OpenBLAS keeps its own thread count, so it is set for
# each run before python starts. The first run (1 thread) also times the file and the
# prediction.
referencia() {  # referencia CPUS OUT THREADS...
  lista=$1 salida=$2
  shift 2
  : >"$salida"
  for n in "$@"; do
    if [ "$n" = 1 ]; then extra=""; else extra="--solo-ciclo"; fi
    echo "timing the PyTorch reference on $n threads, CPUs $lista..." >&2
    OPENBLAS_NUM_THREADS=$n OMP_NUM_THREADS=$n taskset -c "$lista" \
      "$python" "$here/referencia_pytorch_bench.py" 3 "$n" $extra >>"$salida"
  done
}
referencia "$todas" "$work/reference.jsonl" $(printf '%s\n' 1 2 4 "$cpus" | awk -v c="$cpus" '$1 <= c' | sort -n -u)
referencia "$dos" "$work/reference2.jsonl" 1 2

# The replay: a log of MANOS + 200 hands drawn at the shoe's rates, the last MANOS replayed.
: >"$work/repeticion.txt"
if [ "$manos" -gt 0 ]; then
  "$python" - "$work/log.csv" "$manos" <<'PY'
import random, sys
r = random.Random(7)
with open(sys.argv[1], "w") as f:
    f.write("WINNER,VALUE\n")
    for _ in range(int(sys.argv[2]) + 200):
        w = r.choices(["BANKER", "PLAYER", "TIE"], [0.4586, 0.4462, 0.0952])[0]
        f.write(f"{w},{r.uniform(-3, 3):.4f}\n")
PY
  for lista in "$dos" "$todas"; do
    echo "replaying $manos hands on CPUs $lista..." >&2
    inicio=$(date +%s.%N)
    taskset -c "$lista" "$build/walk_forward/quorvane-evaluar" --semillas 1 --ultimas "$manos" "$work/log.csv" >/dev/null
    fin=$(date +%s.%N)
    echo "$lista $inicio $fin" >>"$work/repeticion.txt"
  done
fi

"$python" - "$work" "$dos" "$cpus" "$manos" <<'PY'
import json, os, sys
work, dos, cpus, manos = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def cargar(nombre):
    try:
        return {x["name"].split("/")[0]: x for x in json.load(open(os.path.join(work, nombre)))["benchmarks"]}
    except (ValueError, KeyError):
        return {}
def lineas(nombre):
    return [json.loads(l) for l in open(os.path.join(work, nombre)) if l.strip()]
b, b2, bp = cargar("ours.json"), cargar("ours2.json"), cargar("portable.json")
refs, refs2 = lineas("reference.jsonl"), lineas("reference2.jsonl")
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def secs(d, name):
    x = d[name]
    return x["real_time"] * unit[x["time_unit"]]
uno = refs[0]
print("PyTorch", uno["torch"], "built with BLAS_INFO=" + uno["blas_info"] + "; BLAS mapped in the process:")
for r in uno["blas_mapeada"] or ["(none found)"]:
    print("   ", r)
if not any("openblas" in r for r in uno["blas_mapeada"]):
    print("WARNING: the reference does not run on OpenBLAS; its times are not those of an optimised BLAS")

def tabla(titulo, d, rs):
    mejor = min(rs, key=lambda r: r["ciclo"])
    print(f"\n{titulo}")
    for r in rs:
        print(f"  reference cycle on {r['hilos']:2d} threads: {r['ciclo']*1e3:8.1f} ms")
    ciclo, con_guardado = secs(d, "BM_CicloEntrenamiento"), secs(d, "BM_CicloConGuardado")
    hilos = int(d["BM_CicloConGuardado"].get("hilos", 1))
    print(f"  {'':50s} {'ours':>10s} {'reference':>10s} {'speed-up':>9s}")
    filas = [(f"training cycle (ours on {hilos} threads, reference on {mejor['hilos']})", ciclo, mejor["ciclo"]),
             ("training cycle + save", con_guardado, mejor["ciclo"] + uno["guardar"])]
    for name, ours, theirs in filas:
        print(f"  {name:50s} {ours*1e3:8.2f}ms {theirs*1e3:8.2f}ms {theirs/ours:8.2f}x")

tabla(f"Two cores (CPUs {dos}):", b2, refs2)
tabla(f"All {cpus} CPUs:", b, refs)
print()
rows = [
    ("one prediction (reference: 1 thread)", secs(b, "BM_Prediccion"), uno["prediccion"]),
    ("save model file (reference: h5py)", secs(b, "BM_GuardarModelo"), uno["guardar"]),
    ("load model file (reference: h5py)", secs(b, "BM_CargarModelo"), uno["cargar"]),
]
for name, ours, theirs in rows:
    print(f"  {name:50s} {ours*1e3:8.2f}ms {theirs*1e3:8.2f}ms {theirs/ours:8.2f}x")
rate = b["BM_CicloEntrenamiento"]["GFLOPS"]
gemm1 = b["BM_ProductoMatrices"]["GFLOPS"]
gemmn = b["BM_ProductoMatricesHilos"]["GFLOPS"]
hilos = int(b["BM_CicloConGuardado"].get("hilos", 1))
print(f"network passes compiled for: {b['BM_CicloConGuardado'].get('label', '?')}")
print(f"cycle rate {rate:.1f} GFLOP/s vs matrix product (32x158)*(158x300) on {hilos} threads "
      f"{gemmn:.1f} GFLOP/s: {100*rate/gemmn:.0f} % (one core: {gemm1:.1f} GFLOP/s)")
# The floor of the arithmetic: the cycle's products at one core's product rate on every CPU,
# with nothing else in the cycle. That product runs near a core's peak, so a ratio near this
# bound is out of reach on this machine whatever the code does.
gflop = b["BM_CicloEntrenamiento"]["GFLOP"]
for titulo, n, rs in (("two CPUs", 2, refs2), (f"all {cpus} CPUs, {hilos} threads", min(hilos, cpus), refs)):
    suelo = gflop / (n * gemm1)
    print(f"arithmetic floor on {titulo}: {gflop:.1f} GFLOP at {gemm1:.1f} GFLOP/s a core = {suelo*1e3:.1f} ms, "
          f"so at most {min(r['ciclo'] for r in rs)/suelo:.1f}x the reference's best")
if bp:
    print(f"portable build's cycle over this build's: {secs(bp, 'BM_CicloEntrenamiento')/secs(b, 'BM_CicloEntrenamiento'):.2f} "
          f"(with the save {secs(bp, 'BM_CicloConGuardado')/secs(b, 'BM_CicloConGuardado'):.2f})")
if manos > 0:
    print()
    for l in open(os.path.join(work, "repeticion.txt")):
        lista, inicio, fin = l.split()
        t = float(fin) - float(inicio)
        print(f"  replay of {manos} hands, one seed, CPUs {lista}: {t:6.1f} s ({t / manos * 1e3:.0f} ms a hand)")
PY
