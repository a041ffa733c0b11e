# Shared helpers for the end-to-end scenarios: a private Xvfb display, the program started in
# a resource directory, waiting for its lines, and real pointer events through xdotool.
# Sourced, not run. Expects QUORVANE_BIN, CERRAR_VENTANA and ASSETS_DIR in the environment.
set -euo pipefail

fallo() {
  echo "FAIL: $*" >&2
  if [ -n "${SALIDA:-}" ] && [ -f "$SALIDA" ]; then
    echo "--- program output ---" >&2; cat "$SALIDA" >&2
    [ -s "$SALIDA.err" ] && { echo "--- program errors (last 80 lines) ---" >&2; tail -n 80 "$SALIDA.err" >&2; }
  fi
  exit 1
}

iniciar_xvfb() {
  local fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.05
  done
  [ -s "$fd_file" ] || fallo "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$fd_file")"
  rm -f "$fd_file"
  # No session bus here: without this, the toolkit's bus thread forks to autolaunch one, and
  # under a sanitizer that child can hang on the allocator's lock held by another thread,
  # leaving the program running with no window. No scenario needs a bus.
  export DBUS_SESSION_BUS_ADDRESS=disabled:
}

limpiar() {
  [ -n "${PROGRAMA_PID:-}" ] && kill -9 "$PROGRAMA_PID" 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${RECURSOS:-}" ] && rm -rf "$RECURSOS" "$RECURSOS.config"
}
trap limpiar EXIT

# A fresh resource directory holding the pictures only, and a settings folder of its own (the
# program keeps where its window was closed there), so that no run writes the user's.
preparar_recursos() {
  RECURSOS=$(mktemp -d)
  export XDG_CONFIG_HOME="$RECURSOS.config"
  cp "$ASSETS_DIR"/*.png "$ASSETS_DIR"/*.PNG "$RECURSOS"/ 2>/dev/null || true
  [ -f "$RECURSOS/FONDO_2.PNG" ] || fallo "no FONDO_2.PNG in $ASSETS_DIR"
  SALIDA="$RECURSOS.out"
}

iniciar_programa() {
  ( cd "$RECURSOS" && exec "$QUORVANE_BIN" ) >"$SALIDA" 2>"$SALIDA.err" &
  PROGRAMA_PID=$!
  # Generous: a sanitizer build on two busy cores takes seconds to map the window.
  VENTANA=$(timeout 60 xdotool search --sync --name '^Zentharo$' | head -n1) || fallo "window 'Zentharo' did not appear ($(estado_programa))"
}

# What the program started last is doing: its state and where it waits, or how it ended.
estado_programa() {
  local pid="${PROGRAMA_PID:-0}"
  if programa_vivo; then
    echo "still running: state $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null), waiting in $(cat "/proc/$pid/wchan" 2>/dev/null), $(ls "/proc/$pid/task" 2>/dev/null | wc -l) threads"
  else
    local e=0
    wait "$pid" 2>/dev/null || e=$?
    echo "ended with status $e"
  fi
}

# Whether the program started last is still running (a zombie counts as ended).
programa_vivo() {
  local e
  e=$(awk '{print $3}' "/proc/${PROGRAMA_PID:-0}/stat" 2>/dev/null) || return 1
  [ -n "$e" ] && [ "$e" != Z ]
}

# esperar_linea <fixed text> [timeout s] [count]: waits until the output holds the line
# `count` times (default 1). The limit only bounds a failing run; a program that has ended
# fails the wait at once (after a last look at what it printed).
esperar_linea() {
  local texto="$1" limite="${2:-60}" veces="${3:-1}" fin
  fin=$(( $(date +%s) + limite ))
  while [ "$(grep -cxF -- "$texto" "$SALIDA" || true)" -lt "$veces" ]; do
    if ! programa_vivo; then
      [ "$(grep -cxF -- "$texto" "$SALIDA" || true)" -ge "$veces" ] && return 0
      fallo "the program ended while waiting for: $texto"
    fi
    [ "$(date +%s)" -lt "$fin" ] || fallo "line not seen within ${limite}s: $texto"
    sleep 0.05
  done
}

# The line numbers of each given line in the output must increase: they appeared in order.
en_orden() {
  local anterior=0 n texto
  for texto in "$@"; do
    n=$(grep -nxF -- "$texto" "$SALIDA" | awk -F: -v a="$anterior" '$1 > a {print $1; exit}')
    [ -n "$n" ] || fallo "line missing or out of order: $texto"
    anterior=$n
  done
}

# clic <x> <y>: a real left click at window coordinates.
clic() {
  xdotool mousemove --window "$VENTANA" "$1" "$2" sleep 0.05 mousedown 1 sleep 0.05 mouseup 1
}

cerrar_y_esperar() {
  "$CERRAR_VENTANA" "$VENTANA"
  local estado=0
  # The leak check of an ASan build runs at exit: allow it time on a busy machine.
  timeout 60 tail --pid="$PROGRAMA_PID" -f /dev/null || fallo "program did not end after the window closed"
  wait "$PROGRAMA_PID" || estado=$?
  PROGRAMA_PID=""
  [ "$estado" -eq 0 ] || fallo "exit status $estado after closing the window"
}

# tecla <keysym...>: real key presses (xdotool names: b, BackSpace, ctrl+z) to the window.
tecla() {
  xdotool key --window "$VENTANA" "$@"
}

# mantener_tecla <keysym> <seconds>: the key held down through the X server (XTEST, not sent
# to the window), so that the server repeats it as it does a key a user holds; then let go.
# The window takes the input focus first: the server's key events go to the focused window.
mantener_tecla() {
  xdotool windowfocus --sync "$VENTANA" keydown "$1" sleep "$2" keyup "$1"
}
