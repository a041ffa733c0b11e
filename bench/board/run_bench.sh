#!/usr/bin/env bash
# Start-up of the board against an empty Qt window of the same size (335 x 463), both
# under one private X server started for this run, measured the same way: from exec to
# the first top-level window being mapped (bench_arranque_ventana watches the root window
# for the MapNotify), and peak resident memory (VmHWM) just before the program is ended.
# The program runs in a temporary resource folder seeded from assets/; after the timed
# starts it is started once more and 20 plays are entered with the B key, and its peak
# memory is taken once every training cycle they started has shown its prediction.
# Prints medians and the ratios.
#
#   bench/board/run_bench.sh [build-folder] [starts]     (defaults: build, 9)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
starts="${2:-9}"
medidor="$build/bench/board/bench_arranque_ventana"
vacia="$build/bench/board/bench_ventana_vacia"
programa="$build/quorvane"
for f in "$medidor" "$vacia" "$programa"; do
  [ -x "$f" ] || { echo "missing $f: cmake --build $build" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A private server: -displayfd picks a free display number and writes it once ready.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r numero <"$work/display"
export DISPLAY=":$numero"
export QT_QPA_PLATFORM=xcb

mkdir "$work/recursos"
cp "$root"/assets/*.png "$root"/assets/FONDO_2.PNG "$root"/assets/GENdataset.csv \
   "$root"/assets/baccarat_predictor_lstm_model.h5 "$work/recursos/"

# One measured start; prints "mapeo_ms=... hwm_al_mapear_kb=... hwm_final_kb=... jugadas=...".
medir() { (cd "$work/recursos" && "$medidor" "$@" 2>>"$work/stderr.log"); }
campo() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
mediana() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

: >"$work/vacia.txt"
: >"$work/programa.txt"
# Interleaved, so that a busy moment of the machine hits both alike.
for ((k = 0; k < starts; ++k)); do
  medir -- "$vacia" >>"$work/vacia.txt"
  medir -- "$programa" >>"$work/programa.txt"
done
medir --jugadas=20 -- "$programa" >"$work/jugadas.txt"

t_vacia=$(campo mapeo_ms <"$work/vacia.txt" | mediana)
t_prog=$(campo mapeo_ms <"$work/programa.txt" | mediana)
m_vacia=$(campo hwm_final_kb <"$work/vacia.txt" | mediana)
m_prog=$(campo hwm_al_mapear_kb <"$work/programa.txt" | mediana)
m_jugadas=$(campo hwm_final_kb <"$work/jugadas.txt")
n_jugadas=$(campo jugadas <"$work/jugadas.txt")
libs_prog=$(cd "$work/recursos" && { "$programa" >/dev/null 2>&1 & p=$!; for _ in $(seq 50); do
  grep -q qxcb "/proc/$p/maps" 2>/dev/null && break; sleep 0.1; done
  awk '$6 ~ /\.so/ {print $6}' "/proc/$p/maps" | sort -u | wc -l; kill $p; wait $p 2>/dev/null; } || true)

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
echo "starts: $starts each, interleaved; medians"
printf 'window up (exec to mapped):  program %7.1f ms   empty window %7.1f ms   ratio %.2fx (goal <= 1.5x)\n' \
  "$t_prog" "$t_vacia" "$(echo "$t_prog / $t_vacia" | bc -l)"
printf 'peak memory at window up:    program %7.1f MB   empty window %7.1f MB   ratio %.2fx\n' \
  "$(echo "$m_prog / 1024" | bc -l)" "$(echo "$m_vacia / 1024" | bc -l)" "$(echo "$m_prog / $m_vacia" | bc -l)"
printf 'peak memory after %s plays:  program %7.1f MB   empty window %7.1f MB   ratio %.2fx (goal <= 2x)\n' \
  "$n_jugadas" "$(echo "$m_jugadas / 1024" | bc -l)" "$(echo "$m_vacia / 1024" | bc -l)" "$(echo "$m_jugadas / $m_vacia" | bc -l)"
echo "shared libraries mapped by the program: $libs_prog"
