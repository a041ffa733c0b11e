#!/usr/bin/env bash
# Runs a test program as a desktop with a screen reader would run it: on a private X display,
# with a private session bus and the AT-SPI accessibility bus started on it, so that Qt's
# accessibility is on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON) and its notifications are sent.
# Nothing outside a scratch folder is touched. Exits 77, which CTest counts as skipped, on a
# machine without Xvfb, dbus-run-session, dbus-send or the AT-SPI bus (at-spi2-core).
# Usage: con_bus_accesibilidad.sh <program> [arguments...]
set -euo pipefail

for herramienta in Xvfb dbus-run-session dbus-send; do
  command -v "$herramienta" >/dev/null || { echo "SKIP: $herramienta is not installed"; exit 77; }
done
[ -f /usr/share/dbus-1/services/org.a11y.Bus.service ] ||
  { echo "SKIP: the AT-SPI bus (at-spi2-core) is not installed"; exit 77; }

trabajo=$(mktemp -d)
chmod 0700 "$trabajo"
XVFB_PID=""
limpiar() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$trabajo"
}
trap limpiar EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$trabajo/pantalla" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 200); do
  [ -s "$trabajo/pantalla" ] && break
  sleep 0.05
done
[ -s "$trabajo/pantalla" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$(head -n1 "$trabajo/pantalla")"
export HOME="$trabajo" XDG_RUNTIME_DIR="$trabajo" XDG_CONFIG_HOME="$trabajo/config" XDG_CACHE_HOME="$trabajo/cache"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset AT_SPI_BUS_ADDRESS
# The accessibility bus is started on demand; asking for its address starts it before the
# program looks for it.
dbus-run-session -- bash -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null ||
    { echo "FAIL: the AT-SPI bus did not start" >&2; exit 1; }
  exec "$@"' _ "$@"
