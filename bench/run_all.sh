#!/bin/sh
# Every benchmark of the project, each printing its ratio against its named reference,
# measured side by side in the same run:
#   outcome log read (1,000,000 rows)   vs Python's csv module       goal >= 20x faster
#   training cycle (185 windows)        vs PyTorch, one thread       goal >= 5x faster
#   training cycle GFLOP/s              vs single-core GEMM rate     goal >= 40 %
#   one tie evaluation                  vs building+shuffling a shoe goal <= 2x
# Usage: bench/run_all.sh [build-dir]   (default: build). Run it on an idle machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
for part in outcome_log sequence_model tie_signal; do
  echo "== $part"
  sh "$here/$part/run_bench.sh" "$build" || echo "($part: below its goal)"
done
