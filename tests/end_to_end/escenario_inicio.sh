#!/usr/bin/env bash
# The built program in an empty resource directory holding only the pictures: its window
# appears at 335 × 463 without libvips loaded, the start-up loader prints its lines, and
# closing the window ends the process with status 0.
source "$(dirname "$0")/comun.sh"
iniciar_xvfb
preparar_recursos
# Run from the build tree, the program keeps to its working folder: no user data folder.
export HOME="$RECURSOS.home"
unset XDG_DATA_HOME
mkdir -p "$HOME"
iniciar_programa

read -r ancho alto < <(xwininfo -id "$VENTANA" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
[ "$ancho" = 335 ] && [ "$alto" = 463 ] || fallo "window is ${ancho}x${alto}, not 335x463"
# The shipped pictures are stored at the size they are shown at, so a start never needs
# libvips (nor the seventy-odd libraries it would bring in).
! grep -q 'libvips' "/proc/$PROGRAMA_PID/maps" || fallo "the shipped pictures were read through libvips"

esperar_linea "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."
en_orden \
  "==============================================" \
  "Inicializando Sistema de Predicción Baccarat..." \
  "==============================================" \
  "INFO: Archivo de datos 'GENdataset.csv' no encontrado. Se creará uno nuevo." \
  "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."

cerrar_y_esperar
[ ! -e "$RECURSOS/GENdataset.csv" ] || fallo "a start without a press wrote the outcome log"
[ ! -e "$HOME/.local/share/quorvane" ] || fallo "a build-tree run created the user's data folder"
rm -rf "$HOME"
echo "PASS: start-up scenario"
