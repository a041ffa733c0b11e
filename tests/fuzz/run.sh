#!/usr/bin/env bash
# Builds the fuzz targets with clang + libFuzzer + ASan/UBSan and runs each for a bounded time.
#   tests/fuzz/run.sh [seconds per target]        (default 60)
# Environment:
#   FUZZ_WORKERS=N      parallel fuzzing processes per target (default 1); each runs the full
#                       time. With one, every target runs at once; with more, as many targets
#                       run side by side as nproc has cores for their processes (at least
#                       one), the next starting as one ends
#   FUZZ_TARGETS="..."  which targets (default: every fuzz_* program of the build)
#   FUZZ_BUILD=dir      build folder (default: build-fuzz at the top of the repository)
# The committed seeds in tests/fuzz/corpus/<target>/ are read, never written: new inputs go to
# <build>/corpus/<target>/, which later runs reuse. A crash leaves its input in
# <build>/artefactos/ and makes the script exit non-zero.
set -euo pipefail
segundos="${1:-60}"
fuente="$(cd "$(dirname "$0")" && pwd)"
raiz="$(cd "$fuente/../.." && pwd)"
build="${FUZZ_BUILD:-$raiz/build-fuzz}"
trabajadores="${FUZZ_WORKERS:-1}"

echo "fuzz: configuring the clang build in $(basename "$build")/…"
# -O1 with line tables: what libFuzzer's own guide builds with; the sanitizer reports keep
# their file and line, and the network's Eigen code compiles in a third less time than at -O2 -g.
# As the main build: batches of up to 16 files, and mold where it is installed.
enlazador=()
command -v mold >/dev/null && enlazador=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold)
cmake -S "$fuente" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 "${enlazador[@]}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
echo "fuzz: building targets…"
cmake --build "$build" -j "$(nproc)" >/dev/null
objetivos="${FUZZ_TARGETS:-$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): CXX_EXECUTABLE_LINKER.*/\1/p' | sort)}"
[ -n "$objetivos" ] || { echo "fuzz: no fuzz_* program in $build" >&2; exit 1; }

# The committed model seeds are three tiny networks; the generator adds edited copies
# (other shapes, ranks, types, settings out of range, a missing group) on every run.
"$build/generar_semillas_modelo" "$build/semillas/archivo_modelo" >/dev/null

# allocator_may_return_null: a damaged model file makes HDF5 ask for absurd sizes (2^56 bytes);
# it copes with the NULL that malloc gives outside the sanitizer, so give it that here too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1:allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$fuente/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The loader may build a network of up to 16 M weights (four vectors of them) before it has
# checked the datasets, so allow more than libFuzzer's default 2 GB.
limites="-timeout=20 -print_final_stats=1 -rss_limit_mb=4096 -malloc_limit_mb=4096"

# fuzz <target>: one target's whole run; its exit status goes to <logs>/estado. The committed
# seeds and the generated ones are read where the target has them.
fuzz() {
  local objetivo="$1" corpus registros estado=0 d
  local extra=()
  for d in "$fuente/corpus/${objetivo#fuzz_}" "$build/semillas/${objetivo#fuzz_}"; do
    [ -d "$d" ] && extra+=("$d")
  done
  corpus="$build/corpus/${objetivo#fuzz_}"
  registros="$build/registros/$objetivo"
  if [ "$trabajadores" -gt 1 ]; then
    ( cd "$registros" && "$build/$objetivo" -jobs="$trabajadores" -workers="$trabajadores" \
        -max_total_time="$segundos" $limites \
        -artifact_prefix="$build/artefactos/$objetivo-" "$corpus" "${extra[@]}" ) >/dev/null 2>&1 || estado=$?
  else
    "$build/$objetivo" -max_total_time="$segundos" $limites \
        -artifact_prefix="$build/artefactos/$objetivo-" "$corpus" "${extra[@]}" >"$registros/fuzz-0.log" 2>&1 || estado=$?
  fi
  echo "$estado" >"$registros/estado"
}

for objetivo in $objetivos; do
  registros="$build/registros/$objetivo"
  mkdir -p "$build/corpus/${objetivo#fuzz_}" "$registros" "$build/artefactos"
  rm -f "$registros"/*.log "$registros/estado"
done
# With one process per target every target runs at once, so the step lasts its set time on any
# machine; on fewer cores than targets they share them (on two cores each still runs every
# seed and tens of thousands of executions more in 20 s). With several workers per target (runs by
# hand), as many targets side by side as there are cores for their processes, the next one
# starting when one ends.
set -- $objetivos
if [ "$trabajadores" -eq 1 ]; then
  a_la_vez=$#
else
  a_la_vez=$(( $(nproc) / trabajadores ))
fi
[ "$a_la_vez" -ge 1 ] || a_la_vez=1
echo "fuzz: $(echo $objetivos | sed 's/ /, /g') for $segundos s each, $a_la_vez at a time ($trabajadores worker(s) each)…"
activos=0
for objetivo in $objetivos; do
  if [ "$activos" -ge "$a_la_vez" ]; then
    wait -n
    activos=$((activos - 1))
  fi
  fuzz "$objetivo" &
  activos=$((activos + 1))
done
wait

fallidos=0
for objetivo in $objetivos; do
  semillas="$fuente/corpus/${objetivo#fuzz_}"
  corpus="$build/corpus/${objetivo#fuzz_}"
  registros="$build/registros/$objetivo"
  estado=$(cat "$registros/estado" 2>/dev/null || echo "no status")
  ejecuciones=$(cat "$registros"/fuzz-*.log 2>/dev/null | awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  tamano=$(find "$corpus" -type f | wc -l)
  printf '%s: %d executions, corpus %d files (%d seeds), %d s x %d workers\n' \
    "$objetivo" "$ejecuciones" "$tamano" "$(find "$semillas" -type f 2>/dev/null | wc -l)" "$segundos" "$trabajadores"
  # A run that ended without its final statistics did not run its time.
  if [ "$estado" != 0 ] || [ "$ejecuciones" -eq 0 ] \
     || grep -lqE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|libFuzzer)|runtime error:|deadly signal|MISMATCH|FAILED:' "$registros"/fuzz-*.log; then
    echo "$objetivo: FAILED (exit $estado); logs in $registros, inputs in $build/artefactos" >&2
    grep -hE -m5 'ERROR:|runtime error:|MISMATCH|FAILED:|Test unit written' "$registros"/fuzz-*.log >&2 || true
    fallidos=1
  fi
done
exit "$fallidos"
