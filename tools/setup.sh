#!/usr/bin/env bash
# Installs every Debian package the build, the program and the test suite need.
# Idempotent: packages already present are skipped. Uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git mold
  qt6-base-dev libgl-dev
  libeigen3-dev libhdf5-dev hdf5-tools
  libvips-dev libpng-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 fonts-dejavu-core fontconfig
  xvfb xauth xdotool x11-utils libx11-dev libxtst-dev
  at-spi2-core dbus-bin dbus-daemon
  python3 python3-torch python3-h5py python3-numpy libopenblas0-pthread
  clang libclang-rt-14-dev llvm
  dpkg-dev file lintian desktop-file-utils
)

# One query for all of them (it runs at the start of every build and test command).
declare -A installed=()
while read -r state name; do
  [ "$state" = installed ] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages already installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
