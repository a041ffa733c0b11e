#!/usr/bin/env bash
# The record window on the real program under Xvfb: F2 opens one window of its own, enters
# no play and leaves the board taking its keys; a key pressed in it enters nothing; it closes
# on Escape and as any window, F2 brings it back, and closing the board with it open ends the
# program.
source "$(dirname "$0")/comun.sh"
iniciar_xvfb
preparar_recursos
export HOME="$RECURSOS.home"
unset XDG_DATA_HOME
mkdir -p "$HOME"

registros_visibles() {
  xdotool search --onlyvisible --name '^Quorvane record$' 2>/dev/null | wc -l
}
# esperar_registros <n> <what>: until n record windows are shown.
esperar_registros() {
  for _ in $(seq 600); do
    [ "$(registros_visibles)" -eq "$1" ] && return 0
    programa_vivo || fallo "the program ended: $2"
    sleep 0.05
  done
  fallo "$2 ($(registros_visibles) record windows shown)"
}

iniciar_programa
esperar_linea "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."

xdotool windowfocus --sync "$VENTANA" key F2
REGISTRO=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvane record$' | head -n1) || fallo "F2 opened no record window"
[ "$REGISTRO" != "$VENTANA" ] || fallo "the record is the board's own window"
# A key in the record window is not the board's; the board's next key is. The server hands
# the keys over in order, so once the board's play is out the record's P has been handled.
xdotool windowfocus --sync "$REGISTRO" key p
xdotool windowfocus --sync "$VENTANA" key b
esperar_linea ">>>>>>>>>> JUGADA REGISTRADA: BANKER <<<<<<<<<<"
[ "$(grep -c 'JUGADA REGISTRADA' "$SALIDA")" -eq 1 ] || fallo "F2 or a key in the record window entered a play: $(grep 'JUGADA REGISTRADA' "$SALIDA")"
[ "$(registros_visibles)" -eq 1 ] || fallo "$(registros_visibles) record windows after a press, not one"

# F2 again brings the same window back, and no second one.
xdotool windowfocus --sync "$VENTANA" key F2
esperar_registros 1 "F2 again did not leave one record window"
# Escape closes it; F2 shows it again; the window system's close button closes it too.
xdotool windowfocus --sync "$REGISTRO" key Escape
esperar_registros 0 "Escape did not close the record window"
xdotool windowfocus --sync "$VENTANA" key F2
esperar_registros 1 "F2 did not open the record window again"
# Hidden and shown again, it may have a new X window.
REGISTRO=$(xdotool search --onlyvisible --name '^Quorvane record$' | head -n1)
"$CERRAR_VENTANA" "$REGISTRO"
esperar_registros 0 "the record window did not close"
xwininfo -id "$VENTANA" | grep -q 'IsViewable' || fallo "the board closed with the record window"

# The board still counts a press, and closing it with the record open ends the program.
xdotool windowfocus --sync "$VENTANA" key p
esperar_linea ">>>>>>>>>> JUGADA REGISTRADA: PLAYER <<<<<<<<<<"
xdotool windowfocus --sync "$VENTANA" key F2
esperar_registros 1 "F2 did not open the record window a third time"
cerrar_y_esperar
rm -rf "$HOME"
echo "PASS: record window scenario"
