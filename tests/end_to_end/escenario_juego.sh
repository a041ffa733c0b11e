#!/usr/bin/env bash
# The whole loop through real pointer events: a resource directory with 15 outcomes and no
# model; PLAYER trains the first window of a new network, BANKER continues it, B and P held
# down are one play each, RESET clears the board, and closing the window ends the process
# with status 0.
source "$(dirname "$0")/comun.sh"
iniciar_xvfb
preparar_recursos
{
  printf '"WINNER","VALUE"\r\n'
  for r in BANKER PLAYER BANKER BANKER TIE PLAYER PLAYER BANKER PLAYER BANKER BANKER PLAYER TIE BANKER PLAYER; do
    printf '%s,1.5\r\n' "$r"
  done
} >"$RECURSOS/GENdataset.csv"
iniciar_programa
esperar_linea "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."
esperar_linea "INFO: Historial cargado. 15 jugadas en memoria."

# PLAYER: the middle of its hit box, clear of the TIE overlap.
clic 60 80
esperar_linea "INFO: GUI Actualizada. Predicción: Training... (Lvl:0), TIE Signal: 0"
esperar_linea "INFO: Obteniendo la predicción para la siguiente jugada..." 120
esperar_linea "INFO: Ciclo de re-entrenamiento finalizado." 120
# The prediction line that follows "Training...": BANKER, PLAYER or PASS with its level.
fin=$(( $(date +%s) + 60 ))
until grep -qE '^INFO: GUI Actualizada\. Predicción: (BANKER|PLAYER|PASS) \(Lvl:[0-7]\), TIE Signal: 0$' "$SALIDA"; do
  programa_vivo || fallo "the program ended before showing a prediction"
  [ "$(date +%s)" -lt "$fin" ] || fallo "no prediction shown after the first cycle"
  sleep 0.05
done
en_orden \
  "" \
  ">>>>>>>>>> JUGADA REGISTRADA: PLAYER <<<<<<<<<<" \
  "--------------------------------------------------" \
  "INFO: Iniciando ciclo de re-entrenamiento..." \
  "INFO: No hay un modelo cargado. Construyendo uno nuevo..." \
  "INFO: Entrenando con 1 secuencias. Épocas: 5, Batch Size: 1." \
  "INFO: Modelo re-entrenado y guardado en 'baccarat_predictor_lstm_model.h5'." \
  "INFO: Ciclo de re-entrenamiento finalizado." \
  "--------------------------------------------------" \
  "INFO: Obteniendo la predicción para la siguiente jugada..."
[ -f "$RECURSOS/baccarat_predictor_lstm_model.h5" ] || fallo "no model file after the first cycle"

# BANKER: its hit box right of the TIE overlap.
clic 280 80
esperar_linea "INFO: Entrenando con 2 secuencias. Épocas: 4, Batch Size: 2." 120
esperar_linea "INFO: Obteniendo la predicción para la siguiente jugada..." 120 2
en_orden ">>>>>>>>>> JUGADA REGISTRADA: BANKER <<<<<<<<<<" "INFO: Entrenando con 2 secuencias. Épocas: 4, Batch Size: 2."

# B and P each held for two seconds: the X server repeats them (a release and a press every
# 40 ms or so), and each hold must be one play.
mantener_tecla b 2
mantener_tecla p 2

# RESET: the push button centred at (278.05, 217.61). The server hands the click over after
# every key event of the holds, and the program handles events in that order, so once its
# line is out every play the holds made has been counted: the verdict waits for no clock.
clic 278 217
esperar_linea "INFO: Sistema reseteado y listo."
en_orden \
  "INFO: Solicitud de RESET recibida. Limpiando el sistema..." \
  "INFO: Recargando historial base desde el archivo CSV..." \
  "INFO: Historial cargado. 19 jugadas en memoria." \
  "INFO: Sistema reseteado y listo."
for jugada in BANKER PLAYER; do
  n=$(grep -cxF ">>>>>>>>>> JUGADA REGISTRADA: $jugada <<<<<<<<<<" "$SALIDA" || true)
  [ "$n" -eq 2 ] || fallo "$n plays of $jugada, expected 2 (one click, one held key)"
done

filas=$(grep -c . "$RECURSOS/GENdataset.csv")
[ "$filas" -eq 20 ] || fallo "the outcome log holds $filas lines, expected 20"
cerrar_y_esperar
echo "PASS: play scenario"
