#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvane from the source tree.
# The program's resource directory is ./run (git-ignored), seeded from assets/ without ever
# overwriting what a previous run left there, so the outcome log and the model file persist
# between runs and no tracked file changes.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quorvane -j "$(nproc)"
mkdir -p run
for f in assets/*; do
  [ -f "$f" ] || continue
  [ -e "run/$(basename "$f")" ] || cp "$f" run/
done
cd run
exec ../build/quorvane
