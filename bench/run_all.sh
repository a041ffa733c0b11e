#!/bin/sh
# Every benchmark of the project, each printing its ratio against its named reference,
# measured side by side in the same run:
#   outcome log read (1,000,000 rows)   vs Python's csv module       goal >= 20x faster
#   training cycle + save (185 windows) vs PyTorch on OpenBLAS at its best of 1, 2, 4 and
#                                          nproc threads             goal >= 5x faster
#   training cycle GFLOP/s              vs GEMM on the cycle's threads goal >= 40 %
#   portable build's cycle              vs this build's (second arg)  goal <= 1.1
#   one tie evaluation                  vs building+shuffling a shoe goal <= 2x
#   one press (on_click to return)      vs one fsync'd append        goal <= 1.5x
#   window up, peak memory              vs an empty Qt window         goal <= 1.5x, <= 2x
#   key press to marker on screen, on two cores: p95 <= 16.7 ms and p99 <= 33 ms, idle and
#     on the busy path; p50 idle vs a plain Qt window's fsync'd append and dot: goal <= 2x
# Usage: bench/run_all.sh [build-dir [portable-build-dir]]   (default: build). Run it on an
# idle machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# The first two processors this shell may run on ("0-14" gives 0,1; "4,6-9" gives 4,6).
dos_procesadores() {
  sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | awk -F, '{
    n = 0; lista = ""
    for (i = 1; i <= NF && n < 2; ++i) {
      split($i, r, "-"); hasta = (r[2] == "") ? r[1] : r[2]
      for (c = r[1] + 0; c <= hasta + 0 && n < 2; ++c) { lista = lista (n++ ? "," : "") c }
    }
    print lista }'
}
build=${1:-$here/../build}
portable=${2:-}
for part in outcome_log sequence_model tie_signal program_control board; do
  echo "== $part"
  case "$part" in
    sequence_model) sh "$here/$part/run_bench.sh" "$build" $portable || echo "($part: below its goal)" ;;
    # These two start the program or a window and need bash.
    program_control) bash "$here/$part/run_bench.sh" "$build" || echo "($part: below its goal)" ;;
    board)
      bash "$here/$part/run_bench.sh" "$build" || echo "($part: below its goal)"
      # Its goals are set for two cores; it prints them beside the figures and fails only
      # when it cannot measure.
      taskset -c "$(dos_procesadores)" bash "$here/$part/tecla_a_pixel.sh" "$build" ||
        echo "($part: key to pixel could not be measured)" ;;
    *) sh "$here/$part/run_bench.sh" "$build" || echo "($part: below its goal)" ;;
  esac
done
