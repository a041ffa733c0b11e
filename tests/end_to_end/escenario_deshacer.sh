#!/usr/bin/env bash
# The undo key through real key events. Three outcomes of an earlier run in the log, too few
# to train on, so every call is PASS and two runs draw the same board. Run A presses B, P, T,
# takes back two plays (Backspace, then Ctrl+Z) and presses B; run B presses B, B. Log rows,
# the history on the next start and the window's pixels must be the same for both.
source "$(dirname "$0")/comun.sh"
: "${CAPTURA_VENTANA:?path of captura_ventana}"
iniciar_xvfb

preparar_log() {
  printf 'WINNER,VALUE\r\nPLAYER,1.5\r\nTIE,-0.5\r\nBANKER,2.0\r\n' >"$RECURSOS/GENdataset.csv"
}

# jugar <key> <n>: one outcome key, then wait for the n-th call of this run on the board
# (an undo while a call is on its way is refused).
jugar() {
  tecla "$1"
  esperar_linea "INFO: GUI Actualizada. Predicción: PASS (Lvl:0), TIE Signal: 0" 60 "$2"
}

# deshacer <key> <line>: one undo key and the line it must print.
deshacer() {
  tecla "$1"
  esperar_linea "$2"
}

# Rows the runs added after the earlier run's three, outcome column only.
filas_nuevas() { tail -n +5 "$RECURSOS/GENdataset.csv" | cut -d, -f1 | tr -d '\r' | paste -sd' '; }

# The window is repainted after the line that announces a change, so a picture is taken
# once the window has stayed the same over a few looks.
# captura_estable <ppm>
captura_estable() {
  local iguales=0 fin=$(( $(date +%s) + 20 ))
  "$CAPTURA_VENTANA" "$VENTANA" "$1" || fallo "no picture of the window"
  while [ "$iguales" -lt 3 ]; do
    [ "$(date +%s)" -lt "$fin" ] || fallo "the window kept changing for 20 s"
    sleep 0.1
    "$CAPTURA_VENTANA" "$VENTANA" "$1.nueva" || fallo "no picture of the window"
    if cmp -s "$1" "$1.nueva"; then iguales=$(( iguales + 1 )); else iguales=0; mv "$1.nueva" "$1"; fi
  done
  rm -f "$1.nueva"
}

# igual_a <ppm> <what>: waits until the window shows exactly <ppm>.
igual_a() {
  local fin=$(( $(date +%s) + 20 ))
  until "$CAPTURA_VENTANA" "$VENTANA" "$CAPTURAS/ahora.ppm" && cmp -s "$CAPTURAS/ahora.ppm" "$1"; do
    [ "$(date +%s)" -lt "$fin" ] || fallo "$2"
    sleep 0.1
  done
}

# comprobar_reinicio: closes, then the next start's history.
comprobar_reinicio() {
  cerrar_y_esperar
  iniciar_programa
  esperar_linea "INFO: Historial cargado. 5 jugadas en memoria."
  cerrar_y_esperar
}

CAPTURAS=$(mktemp -d)
RECURSOS_A=""
trap 'limpiar; rm -rf "$CAPTURAS"; [ -z "$RECURSOS_A" ] || rm -rf "$RECURSOS_A" "$RECURSOS_A.out" "$RECURSOS_A.out.err"' EXIT

# Run A: B, P, T, two undos, B.
preparar_recursos
preparar_log
iniciar_programa
esperar_linea "INFO: Historial cargado. 3 jugadas en memoria."
jugar b 1
captura_estable "$CAPTURAS/tras_b.ppm"
jugar p 2
jugar t 3
deshacer BackSpace "INFO: Jugada deshecha: TIE. Jugadas en el tablero: 2."
deshacer ctrl+z "INFO: Jugada deshecha: PLAYER. Jugadas en el tablero: 1."
igual_a "$CAPTURAS/tras_b.ppm" "after two undos the window differs from the one after B"
jugar b 4
en_orden "" ">>>>>>>>>> JUGADA REGISTRADA: TIE <<<<<<<<<<" "" \
  "INFO: Jugada deshecha: TIE. Jugadas en el tablero: 2." "" \
  "INFO: Jugada deshecha: PLAYER. Jugadas en el tablero: 1." "" \
  ">>>>>>>>>> JUGADA REGISTRADA: BANKER <<<<<<<<<<"
[ "$(filas_nuevas)" = "BANKER BANKER" ] || fallo "run A added rows '$(filas_nuevas)', expected 'BANKER BANKER'"
captura_estable "$CAPTURAS/a.ppm"
cmp -s "$CAPTURAS/a.ppm" "$CAPTURAS/tras_b.ppm" && fallo "the second B drew nothing"
comprobar_reinicio
RECURSOS_A=$RECURSOS

# Run B: B, B.
preparar_recursos
preparar_log
iniciar_programa
esperar_linea "INFO: Historial cargado. 3 jugadas en memoria."
jugar b 1
jugar b 2
[ "$(filas_nuevas)" = "BANKER BANKER" ] || fallo "run B added rows '$(filas_nuevas)'"
igual_a "$CAPTURAS/a.ppm" "the window after B P T, two undos, B differs from the one after B B"
comprobar_reinicio
rm -f "$SALIDA" "$SALIDA.err"
echo "PASS: undo scenario"
