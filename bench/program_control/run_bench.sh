#!/usr/bin/env bash
# One press (on_click to return, on the interface thread) against one fsync'd append of the
# same row to the same folder; prints both medians and the ratio (goal: <= 1.5x).
#
#   bench/program_control/run_bench.sh [build-folder] [bench flags]   (default: build)
# e.g. --carpeta=/var/tmp to measure on another disk, --red=diminuta for a quick run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
shift || true
bin="$build/bench/program_control/bench_pulsacion"
[ -x "$bin" ] || { echo "missing $bin: cmake --build $build --target bench_pulsacion" >&2; exit 1; }
"$bin" "$@"
