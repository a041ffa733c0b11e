#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test suite.
#   tools/test.sh          the package's build (build-package/: Release, portable, the network's
#                          kernels chosen at run time) and every test, the package test
#                          packing that same build: the suite tests what users install
#   tools/test.sh default  the native development build (build/) and every test; the package
#                          test then builds the package's program in build-package/ itself
#   tools/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer build, every test but
#                          the package's
#   tools/test.sh tsan     ThreadSanitizer build of what its tests need, the concurrency and
#                          end-to-end tests
# Builds run as many jobs as this process may use cores (nproc honours taskset), tests one more.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-package}"
./tools/setup.sh
jobs="$(nproc)"
# Tests spend part of their time waiting (on the X server, the program's lines, fsync), so
# one more test than cores keeps the cores busy.
test_jobs=$((jobs + 1))

echo "test: configuring the $preset build…"
cmake --preset "$preset" >/dev/null
case "$preset" in
  tsan)
    echo "test: building the $preset build's concurrency and end-to-end targets ($jobs jobs)…"
    cmake --build --preset tsan -j "$jobs" --target pruebas_tsan
    ;;
  *)
    echo "test: building the $preset build ($jobs jobs)…"
    cmake --build --preset "$preset" -j "$jobs"
    ;;
esac
echo "test: running the $preset build's tests ($test_jobs at a time)…"
case "$preset" in
  tsan) ctest --preset tsan -j "$test_jobs" -L 'concurrency|e2e' ;;
  asan) ctest --preset asan -j "$test_jobs" -LE package ;;
  *)    ctest --preset "$preset" -j "$test_jobs" ;;
esac
