#!/usr/bin/env bash
# What a desktop user expects of the window, with the real program under Xvfb (no window
# manager): F1 opens one help window of its own that leaves the board working and closes on
# its own; the board opens where it was last closed, and where a new window opens when that
# place is off the screens; on a screen of two device pixels to the pixel it is twice as many
# pixels, its buttons and strength pictures all have their "@2x" twins and none is read
# through libvips; closing the board with the help open ends the program.
source "$(dirname "$0")/comun.sh"
iniciar_xvfb
preparar_recursos
export HOME="$RECURSOS.home"
unset XDG_DATA_HOME
mkdir -p "$HOME"
AJUSTES="$XDG_CONFIG_HOME/quorvane/quorvane.conf"

# posicion <window>: "x y" of its top-left corner on the screen.
posicion() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}'
}
ayudas_visibles() {
  xdotool search --onlyvisible --name '^Quorvane help$' 2>/dev/null | wc -l
}

iniciar_programa
esperar_linea "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."
por_omision=$(posicion "$VENTANA")

# --- the help ---
tecla F1
AYUDA=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvane help$' | head -n1) || fallo "F1 opened no help window"
[ "$AYUDA" != "$VENTANA" ] || fallo "the help is the board's own window"
# The help takes the keyboard, as a window just opened does. Given the keyboard back (the
# user clicks it), the board takes its keys with the help open.
focalizada() {
  local w
  for _ in $(seq 600); do
    w=$(xdotool getwindowfocus 2>/dev/null) || true
    [ "$w" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
focalizada "$AYUDA" || fallo "the help did not take the keyboard"
xdotool windowfocus --sync "$VENTANA" key p
esperar_linea ">>>>>>>>>> JUGADA REGISTRADA: PLAYER <<<<<<<<<<"
# F1 again brings the same help back to the keyboard, and no second one.
xdotool windowfocus --sync "$VENTANA" key F1
focalizada "$AYUDA" || fallo "F1 again did not bring the help back"
[ "$(ayudas_visibles)" -eq 1 ] || fallo "F1 again left $(ayudas_visibles) help windows, not one"
"$CERRAR_VENTANA" "$AYUDA"
for _ in $(seq 600); do
  [ "$(ayudas_visibles)" -eq 0 ] && break
  programa_vivo || fallo "closing the help ended the program"
  sleep 0.05
done
[ "$(ayudas_visibles)" -eq 0 ] || fallo "the help did not close"
programa_vivo || fallo "closing the help ended the program"
xwininfo -id "$VENTANA" | grep -q 'IsViewable' || fallo "the board closed with the help"

# --- where the window opens ---
xdotool windowmove --sync "$VENTANA" 230 140
[ "$(posicion "$VENTANA")" = "230 140" ] || fallo "the window could not be moved: $(posicion "$VENTANA")"
cerrar_y_esperar
[ -f "$AJUSTES" ] || fallo "closing the window saved no settings in $AJUSTES"
iniciar_programa
[ "$(posicion "$VENTANA")" = "230 140" ] || fallo "the window opened at $(posicion "$VENTANA"), not where it was closed"
cerrar_y_esperar

# Saved on a monitor since unplugged: it opens where a new window opens.
grep -q '^marco=' "$AJUSTES" || fallo "no window frame in the settings: $(cat "$AJUSTES")"
sed -i 's/^marco=.*/marco=@Rect(3000 2000 335 463)/' "$AJUSTES"
iniciar_programa
[ "$(posicion "$VENTANA")" = "$por_omision" ] || fallo "a place off the screen opened at $(posicion "$VENTANA"), not at $por_omision"
cerrar_y_esperar

# --- two device pixels to the pixel ---
QT_SCALE_FACTOR=2 iniciar_programa
read -r ancho alto < <(xwininfo -id "$VENTANA" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
[ "$ancho" = 670 ] && [ "$alto" = 926 ] || fallo "at scale 2 the window is ${ancho}x${alto}, not 670x926"
esperar_linea "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."
! grep -q 'libvips' "/proc/$PROGRAMA_PID/maps" || fallo "at scale 2 a picture was read through libvips"
! grep -q 'doble tamaño' "$SALIDA" || fallo "a shipped picture has no usable twin: $(grep 'doble tamaño' "$SALIDA")"
# Closing the board with the help open ends the program: the help goes with it.
tecla F1
timeout 30 xdotool search --sync --onlyvisible --name '^Quorvane help$' >/dev/null || fallo "F1 opened no help at scale 2"
cerrar_y_esperar
rm -rf "$HOME"
echo "PASS: desktop scenario"
