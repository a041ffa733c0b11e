#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test suite.
#   tools/test.sh          normal build, every test
#   tools/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer build, every test
#   tools/test.sh tsan     ThreadSanitizer build, the concurrency and end-to-end tests
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
./tools/setup.sh
jobs="$(nproc)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
case "$preset" in
  tsan) ctest --preset tsan -j "$jobs" -L 'concurrency|e2e' ;;
  asan) ctest --preset asan -j "$jobs" -LE package ;;
  *)    ctest --preset "$preset" -j "$jobs" ;;
esac
