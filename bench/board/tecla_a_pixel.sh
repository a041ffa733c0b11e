#!/usr/bin/env bash
# What a player sees: from a key press sent to the X server until the new grid marker's
# pixels are on screen, read back from the server by bench_tecla_a_pixel, under a private
# Xvfb. Four cases in one run, one program at a time, taking turns in four rounds:
#   floor, idle         bench_suelo_tecla: a plain Qt window that appends one fsync'd row
#                       and draws the same dot
#   board, idle         every press when no training cycle runs (the call is back on show)
#   board, busy         a press on the busy path, 20 ms after an accepted press, while the
#                       cycle that press started trains
#   floor, beside load  the floor again, with a two-thread CPU burner running
# Prints p50/p95/p99/max of each, the ratio p50(board idle)/p50(floor idle) and the goals
# (targets, not assertions: the script ends with 0 whatever the figures). Builds nothing.
# The goals are set for two cores:
#
#   taskset -c 0,1 bench/board/tecla_a_pixel.sh [build-folder] [presses] [samples-folder]
#
# Defaults: build, 200 presses per case. With a samples folder, every case's samples (ms,
# one a line, in the order taken) are left there as <case>.txt. The program's resource
# folder and the floor's file are made under TMPDIR (default /tmp), so both append to the
# same disk.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
pulsaciones="${2:-200}"
muestras="${3:-}"
if [ -n "$muestras" ]; then mkdir -p "$muestras" && muestras="$(cd "$muestras" && pwd)"; fi
sonda="$build/bench/board/bench_tecla_a_pixel"
suelo="$build/bench/board/bench_suelo_tecla"
quemador="$build/bench/board/bench_quemador"
programa="$build/quorvane"
for f in "$sonda" "$suelo" "$quemador" "$programa"; do
  [ -x "$f" ] || { echo "missing $f: cmake --build $build (bench_tecla_a_pixel needs libxtst-dev)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
quemador_pid=""
cleanup() {
  [ -n "$quemador_pid" ] && kill "$quemador_pid" 2>/dev/null && wait "$quemador_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r numero <"$work/display"
export DISPLAY=":$numero"
export QT_QPA_PLATFORM=xcb

mkdir "$work/recursos"
cp "$root"/assets/*.png "$root"/assets/FONDO_2.PNG "$root"/assets/GENdataset.csv \
   "$root"/assets/baccarat_predictor_lstm_model.h5 "$work/recursos/"

carga() { cut -d' ' -f1-3 /proc/loadavg; }
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores" \
     "(cpus $(sed -n 's/^Cpus_allowed_list:\s*//p' /proc/self/status))"
[ "$(nproc)" = 2 ] || echo "(the goals are set for two cores: taskset -c 0,1 $0)"

# The cases take turns in rounds, so that a busy moment of the shared machine (another
# build, a slow fsync) hits them alike; each round starts its program afresh.
rondas=4
por_ronda=$(( (pulsaciones + rondas - 1) / rondas ))
echo "presses: $((rondas * por_ronda)) per case, in $rondas interleaved rounds; load average at start: $(carga)"

casos="suelo_reposo tablero_reposo tablero_ocupado suelo_carga"
for c in $casos; do : >"$work/$c.txt"; done
: >"$work/resultados.txt"
# One round of one case: its samples go to <case>.txt, its summary line to resultados.txt.
medir() {
  local nombre="$1"
  shift
  local linea
  linea=$(cd "$work/recursos" && "$sonda" --pulsaciones="$por_ronda" --muestras="$work/ronda.txt" "$@" \
          2>>"$work/stderr.log") || { echo "$nombre: the probe failed:" >&2; tail -5 "$work/stderr.log" >&2; exit 1; }
  echo "$nombre $linea" >>"$work/resultados.txt"
  cat "$work/ronda.txt" >>"$work/$nombre.txt"
}
for ((r = 0; r < rondas; ++r)); do
  medir suelo_reposo -- "$suelo" "$work/suelo.csv"
  medir tablero_reposo --esperar-prediccion -- "$programa"
  medir tablero_ocupado --caso=ocupado --esperar-prediccion -- "$programa"
  "$quemador" 2 &
  quemador_pid=$!
  medir suelo_carga -- "$suelo" "$work/suelo.csv"
  kill "$quemador_pid"
  wait "$quemador_pid" 2>/dev/null || true
  quemador_pid=""
done
echo "load average at end: $(carga)"
if [ -n "$muestras" ]; then for c in $casos; do cp "$work/$c.txt" "$muestras/"; done; fi

# Nearest-rank percentile p (0-100) of a case's samples; "max" for the largest.
percentil() {
  sort -g "$work/$1.txt" | awk -v p="$2" '{v[NR] = $1}
    END { r = (p == "max") ? NR : int(p * NR / 100 + 0.999999); if (r < 1) r = 1; print v[r] }'
}
# Mean (or sum) over a case's rounds of one field of the probe's summary lines.
media() { sed -n "s/^$1 .* $2=\([0-9.]*\).*/\1/p" "$work/resultados.txt" | awk '{s += $1} END {print s / NR}'; }
suma() { sed -n "s/^$1 .* $2=\([0-9.]*\).*/\1/p" "$work/resultados.txt" | awk '{s += $1} END {print s}'; }

printf '%-32s %8s %8s %8s %8s   %s\n' "key to marker on screen (ms)" p50 p95 p99 max "probe: read, period (us)"
for c in "tablero_reposo:board, idle" "tablero_ocupado:board, busy path" "suelo_reposo:floor, idle" \
         "suelo_carga:floor, beside 2 busy threads"; do
  nombre="${c%%:*}"
  printf '%-32s %8.2f %8.2f %8.2f %8.2f   %.0f, %.0f\n' "${c#*:}" "$(percentil "$nombre" 50)" \
         "$(percentil "$nombre" 95)" "$(percentil "$nombre" 99)" "$(percentil "$nombre" max)" \
         "$(media "$nombre" lectura_us)" "$(media "$nombre" periodo_us)"
done
fuera=$(suma tablero_ocupado fuera_del_camino)
[ "$fuera" = 0 ] || echo "($fuera busy-case presses found no cycle running and were left out)"

# Goals for a later change of the press; printed beside the figures, never enforced.
meta() { awk -v v="$1" -v meta="$2" 'BEGIN { print (v <= meta) ? "met" : "missed" }'; }
for c in "tablero_reposo:idle" "tablero_ocupado:busy"; do
  nombre="${c%%:*}"
  p95=$(percentil "$nombre" 95)
  p99=$(percentil "$nombre" 99)
  printf 'goal %-5s p95 <= 16.7 ms: %7.2f ms %-7s p99 <= 33 ms: %7.2f ms %s\n' "${c#*:}" "$p95" "$(meta "$p95" 16.7)" \
         "$p99" "$(meta "$p99" 33)"
done
cociente=$(awk -v a="$(percentil tablero_reposo 50)" -v b="$(percentil suelo_reposo 50)" 'BEGIN { print a / b }')
printf 'p50(board idle) / p50(floor idle): %.2fx (goal <= 2x: %s)\n' "$cociente" "$(meta "$cociente" 2)"
