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
# Usage: bench/run_all.sh [build-dir [portable-build-dir]]   (default: build). Run it on an
# idle machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
portable=${2:-}
for part in outcome_log sequence_model tie_signal program_control board; do
  echo "== $part"
  case "$part" in
    sequence_model) sh "$here/$part/run_bench.sh" "$build" $portable || echo "($part: below its goal)" ;;
    # These two start the program or a window and need bash.
    program_control|board) bash "$here/$part/run_bench.sh" "$build" || echo "($part: below its goal)" ;;
    *) sh "$here/$part/run_bench.sh" "$build" || echo "($part: below its goal)" ;;
  esac
done
