#!/usr/bin/env bash
# Environment faults, each against the real program under Xvfb. In every case the program
# prints its own line for the failure, carries on (presses are counted and logged where the
# disk allows, cycles end, predictions are shown) and exits with status 0 when the window is
# closed; the outcome log never holds a partial row.
#   disco_lleno       a full tmpfs: log append and model save fail; after space is freed both work
#   solo_lectura      a 0555 resource directory, the program run as an unprivileged user
#   directorio_modelo a directory where the model file should be
#   imagenes          garbage and missing FONDO_2.PNG (no window, error naming it, no core);
#                     garbage and missing button and level pictures (grey placeholders, works)
#   registro_basura   random bytes, NULs, a 20 MB first field without a line end
#   registro_creciente another writer appends to the log while the program starts and resets
#   QUORVANE_FALLOS="case ..."  runs only those cases
source "${E2E_DIR:-$(dirname "$0")/../end_to_end}/comun.sh"
: "${COMPROBAR_MODELO:?path of comprobar_modelo}"
CASOS="${QUORVANE_FALLOS:-disco_lleno solo_lectura directorio_modelo imagenes registro_basura registro_creciente}"

MODELO_NOMBRE=baccarat_predictor_lstm_model.h5
FILA_RE='^(BANKER|PLAYER|TIE),-?[0-9]\.[0-9]{1,4}\r$'
MONTAJE=""
ESCRITOR_PID=""
ENVOLTORIO=""
limpiar_entorno() {
  if [ -n "$ESCRITOR_PID" ]; then kill "$ESCRITOR_PID" 2>/dev/null || true; fi
  # The program first: while it runs, its working directory keeps the tmpfs busy.
  if [ -n "${PROGRAMA_PID:-}" ]; then
    kill -9 "$PROGRAMA_PID" 2>/dev/null || true
    wait "$PROGRAMA_PID" 2>/dev/null || true
    PROGRAMA_PID=""
  fi
  if [ -n "$MONTAJE" ]; then umount "$MONTAJE" 2>/dev/null || umount -l "$MONTAJE" || true; fi
  if [ -n "$ENVOLTORIO" ]; then rm -rf "$ENVOLTORIO"; fi
  limpiar
}
trap limpiar_entorno EXIT

# Whether the program started last is still running (a zombie counts as ended): waits fail
# at once when it has died instead of running out their time.
programa_vivo() {
  local e
  e=$(awk '{print $3}' "/proc/${PROGRAMA_PID:-0}/stat" 2>/dev/null) || return 1
  [ -n "$e" ] && [ "$e" != Z ]
}

# esperar <fixed text> [timeout s] [count]: esperar_linea that gives up when the program ends.
esperar() {
  local texto="$1" limite="${2:-60}" veces="${3:-1}" fin
  fin=$(( $(date +%s) + limite ))
  while [ "$(grep -cxF -- "$texto" "$SALIDA" || true)" -lt "$veces" ]; do
    programa_vivo || fallo "the program ended while waiting for: $texto"
    [ "$(date +%s)" -lt "$fin" ] || fallo "line not seen within ${limite}s: $texto"
    sleep 0.05
  done
}

iniciar_xvfb

# ---------------------------------------------------------------------------------------------
# Helpers

nuevo_directorio() {
  if [ -n "${RECURSOS:-}" ]; then
    [ -n "$MONTAJE" ] && { umount "$MONTAJE"; MONTAJE=""; }
    rm -rf "$RECURSOS" "$SALIDA" "$SALIDA.err"
  fi
  preparar_recursos
  LOG="$RECURSOS/GENdataset.csv"
  MODELO="$RECURSOS/$MODELO_NOMBRE"
}

# registro <rows>: a log with a header and that many rows.
registro() {
  { printf 'WINNER,VALUE\r\n'; for i in $(seq "$1"); do
      case $(( i % 3 )) in 0) printf 'BANKER,1.5\r\n' ;; 1) printf 'PLAYER,-2.25\r\n' ;; *) printf 'TIE,0.0\r\n' ;; esac
    done; } >"$LOG"
}

filas() { echo $(( $(wc -l <"$LOG") - 1 )); }
veces() { awk -v p="$1" 'index($0, p) == 1 { n++ } END { print n + 0 }' "$SALIDA"; }

# esperar_prefijo <start of a line> [timeout s] [count]
esperar_prefijo() {
  local fin=$(( $(date +%s) + ${2:-60} ))
  until [ "$(veces "$1")" -ge "${3:-1}" ]; do
    programa_vivo || fallo "the program ended while waiting for a line starting with: $1"
    [ "$(date +%s)" -lt "$fin" ] || fallo "no line starting with: $1"
    sleep 0.05
  done
}

# A press's cycle and its prediction have finished: the k-th end line and the 2k-th display
# line ("Training..." then the prediction).
esperar_ciclo() {
  esperar "INFO: Ciclo de re-entrenamiento finalizado." 600 "$1"
  esperar_prefijo "INFO: GUI Actualizada. Predicción: " 120 $(( 2 * $1 ))
}

# pulsar_y_esperar_fila <x> <y>: a click whose row must reach the log.
pulsar_y_esperar_fila() {
  local antes fin
  antes=$(filas)
  clic "$1" "$2"
  fin=$(( $(date +%s) + 60 ))
  until [ "$(filas)" -gt "$antes" ]; do
    programa_vivo || fallo "the program ended after the press at ($1, $2)"
    [ "$(date +%s)" -lt "$fin" ] || fallo "the press at ($1, $2) did not reach the log"
    sleep 0.02
  done
}

filas_enteras() {
  local malas
  malas=$(tail -n +2 "$LOG" | grep -cvP "$FILA_RE" || true)
  [ "$malas" -eq 0 ] || fallo "$1: $malas partial or merged rows in the log"
  [ "$(tail -c 2 "$LOG" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || fallo "$1: the log does not end in CR LF"
}

sin_temporales() {
  ! ls -A "$RECURSOS" | grep -q "\.tmp-" || fallo "$1: a temporary was left behind: $(ls -A "$RECURSOS" | grep '\.tmp-')"
}

# ---------------------------------------------------------------------------------------------

caso_disco_lleno() {
  nuevo_directorio
  mount -t tmpfs -o size=8m tmpfs "$RECURSOS" || fallo "cannot mount a tmpfs (this case needs root)"
  MONTAJE="$RECURSOS"
  cp "$ASSETS_DIR"/*.png "$ASSETS_DIR"/*.PNG "$RECURSOS"/
  # 4091 bytes: the last page of the log has 5 bytes left, so once the disk is full the next
  # row's write(2) is cut short after 5 bytes, the case that could leave half a row. A long
  # first line (read as the header) fills the page, so 20 rows keep the cycles short.
  { printf 'WINNER,VALUE,%s\r\n' "$(head -c 3836 /dev/zero | tr '\0' x)"
    for _ in $(seq 20); do printf 'BANKER,1.5\r\n'; done; } >"$LOG"
  [ "$(stat -c %s "$LOG")" -eq 4091 ] || fallo "log set-up ($(stat -c %s "$LOG") bytes)"
  iniciar_programa
  esperar "INFO: Historial cargado. 20 jugadas en memoria."
  esperar "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."
  dd if=/dev/zero of="$RECURSOS/relleno" bs=64k 2>/dev/null || true
  [ "$(df --output=avail -B1 "$RECURSOS" | tail -1 | tr -d ' ')" -eq 0 ] || fallo "the tmpfs is not full"

  clic 60 80
  esperar_prefijo "ERROR: No se pudo escribir en el archivo CSV: "
  esperar_prefijo "ERROR CRÍTICO: Falló el hilo de entrenamiento: " 600
  esperar_ciclo 1
  [ "$(stat -c %s "$LOG")" -eq 4091 ] || fallo "disk full: the failed append changed the log ($(stat -c %s "$LOG") bytes)"
  filas_enteras "disk full"
  [ ! -e "$MODELO" ] || fallo "disk full: a model file appeared"
  sin_temporales "disk full"
  # The failure line is one line, however many lines the library's own message has.
  [ "$(grep -A1 '^ERROR CRÍTICO: Falló el hilo de entrenamiento: ' "$SALIDA" | sed -n 2p)" = "INFO: Ciclo de re-entrenamiento finalizado." ] ||
    fallo "disk full: the failure line is broken over several lines"

  rm -f "$RECURSOS/relleno"
  pulsar_y_esperar_fila 280 80
  esperar "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 600
  esperar_ciclo 2
  filas_enteras "space freed"
  [ "$(filas)" -eq 21 ] || fallo "space freed: $(filas) rows, expected 21"
  "$COMPROBAR_MODELO" "$MODELO" >/dev/null || fallo "space freed: the saved model does not load"
  local razon
  razon=$(grep -m1 '^ERROR: No se pudo escribir en el archivo CSV: ' "$SALIDA")
  cerrar_y_esperar
  echo "ok: full disk (${razon#ERROR: }; save failed; both work once space is freed)"
}

caso_solo_lectura() {
  nuevo_directorio
  registro 30
  chmod 0444 "$LOG"
  chmod 0555 "$RECURSOS"
  ENVOLTORIO=$(mktemp -d)
  chmod 0755 "$ENVOLTORIO"
  printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups %q\n' "$QUORVANE_BIN" >"$ENVOLTORIO/quorvane"
  chmod 0755 "$ENVOLTORIO/quorvane"
  local real="$QUORVANE_BIN"
  QUORVANE_BIN="$ENVOLTORIO/quorvane"
  iniciar_programa
  QUORVANE_BIN="$real"
  esperar "INFO: Historial cargado. 30 jugadas en memoria."
  clic 60 80
  esperar_prefijo "ERROR: No se pudo escribir en el archivo CSV: "
  esperar "INFO: Entrenando con 16 secuencias. Épocas: 5, Batch Size: 16." 60
  esperar_prefijo "ERROR CRÍTICO: Falló el hilo de entrenamiento: " 600
  esperar_ciclo 1
  # The network that could not be saved stays in the slot and is trained further.
  clic 280 80
  esperar_prefijo "ERROR: No se pudo escribir en el archivo CSV: " 30 2
  esperar "INFO: Entrenando con 17 secuencias. Épocas: 4, Batch Size: 17." 60
  esperar_ciclo 2
  cerrar_y_esperar
  [ "$(filas)" -eq 30 ] || fallo "read-only: the log changed"
  [ "$(ls -A "$RECURSOS" | grep -vcE '\.(png|PNG)$')" -eq 1 ] || fallo "read-only: files appeared: $(ls -A "$RECURSOS")"
  chmod 0755 "$RECURSOS"
  echo "ok: read-only resource directory (unprivileged user)"
}

caso_directorio_modelo() {
  nuevo_directorio
  registro 20
  mkdir "$MODELO"
  iniciar_programa
  esperar "INFO: Historial cargado. 20 jugadas en memoria."
  esperar_prefijo "ADVERTENCIA: No se pudo cargar el modelo: "
  grep -q "^ADVERTENCIA: No se pudo cargar el modelo: .*\. Se creará uno nuevo\.$" "$SALIDA" || fallo "model directory: load line"
  pulsar_y_esperar_fila 60 80
  esperar_prefijo "ERROR CRÍTICO: Falló el hilo de entrenamiento: " 600
  esperar_ciclo 1
  pulsar_y_esperar_fila 167 80
  esperar_ciclo 2
  cerrar_y_esperar
  [ -d "$MODELO" ] || fallo "model directory: the directory was replaced"
  filas_enteras "model directory"
  sin_temporales "model directory"
  echo "ok: directory at the model path"
}

caso_imagenes() {
  local estado salida
  for variante in basura falta; do
    nuevo_directorio
    if [ "$variante" = basura ]; then head -c 20000 /dev/urandom >"$RECURSOS/FONDO_2.PNG"; else rm "$RECURSOS/FONDO_2.PNG"; fi
    estado=0
    ( cd "$RECURSOS" && ulimit -c 0 && exec timeout 120 "$QUORVANE_BIN" ) >"$SALIDA" 2>"$SALIDA.err" || estado=$?
    [ "$estado" -ne 0 ] || fallo "background picture ($variante): exit status 0"
    [ "$estado" -lt 124 ] || fallo "background picture ($variante): ended by a signal or timeout (status $estado)"
    grep -q "FONDO_2.PNG" "$SALIDA" "$SALIDA.err" || fallo "background picture ($variante): no error naming FONDO_2.PNG"
    [ -z "$(ls -A "$RECURSOS" | grep -i core)" ] || fallo "background picture ($variante): core file"
  done

  nuevo_directorio
  registro 20
  for f in "$RECURSOS"/A_*.png; do head -c 3000 /dev/urandom >"$f"; done
  rm -f "$RECURSOS"/imagen_banker_*.png
  : >"$RECURSOS/imagen_player_4.png"
  iniciar_programa
  esperar "INFO: Historial cargado. 20 jugadas en memoria."
  pulsar_y_esperar_fila 60 80
  esperar_ciclo 1
  pulsar_y_esperar_fila 280 80
  esperar_ciclo 2
  pulsar_y_esperar_fila 167 80
  esperar_ciclo 3
  cerrar_y_esperar
  [ "$(tail -n 3 "$LOG" | cut -d, -f1 | tr '\n' ' ')" = "PLAYER BANKER TIE " ] || fallo "placeholder buttons: wrong plays logged"
  echo "ok: pictures (garbage and missing background: error and status 1; garbage buttons and levels: placeholders)"
}

caso_registro_basura() {
  for variante in azar nulos campo_enorme; do
    nuevo_directorio
    case $variante in
      azar) head -c 65536 /dev/urandom >"$LOG" ;;
      nulos) { head -c 4096 /dev/zero; printf '\r\n'; for _ in $(seq 20); do printf 'TIE\0,1.0\r\nTIE,1.0\r\n'; done; head -c 100 /dev/zero; } >"$LOG" ;;
      campo_enorme) head -c 20000000 /dev/zero | tr '\0' 'B' >"$LOG" ;;
    esac
    iniciar_programa
    esperar_prefijo "INFO: Historial cargado. " 60
    [ "$variante" != nulos ] || esperar "INFO: Historial cargado. 20 jugadas en memoria."
    [ "$variante" != campo_enorme ] || esperar "INFO: Historial cargado. 0 jugadas en memoria."
    pulsar_y_esperar_fila 280 80
    tail -n 1 "$LOG" | grep -qP "$FILA_RE" || fallo "garbage log ($variante): the new row is not whole"
    if [ "$variante" = campo_enorme ]; then
      # The row went onto a line of its own, so a reread finds it.
      clic 278 217
      esperar "INFO: Sistema reseteado y listo." 60
      esperar "INFO: Historial cargado. 1 jugadas en memoria."
    fi
    cerrar_y_esperar
  done
  echo "ok: garbage outcome logs (random bytes, NULs, 20 MB first field)"
}

caso_registro_creciente() {
  nuevo_directorio
  # Only BANKER and TIE rows, so the program's PLAYER row can be told apart.
  { printf 'WINNER,VALUE\r\n'; for _ in $(seq 50000); do printf 'BANKER,1.5\r\nTIE,0.0\r\n'; done; } >"$LOG"
  local parar="$RECURSOS.parar" cuenta="$RECURSOS.cuenta"
  # The other writer: one row per write(2), appended, until told to stop.
  ( n=0; while [ ! -e "$parar" ]; do printf 'TIE,1.0\r\n' >>"$LOG"; n=$(( n + 1 )); done; echo "$n" >"$cuenta" ) &
  ESCRITOR_PID=$!
  iniciar_programa
  esperar "INFO: Historial cargado. 200 jugadas en memoria." 60
  clic 60 80
  local fin=$(( $(date +%s) + 60 ))
  until grep -q '^PLAYER,' "$LOG"; do
    programa_vivo || fallo "growing log: the program ended after the press"
    [ "$(date +%s)" -lt "$fin" ] || fallo "growing log: the press did not reach the log"
    sleep 0.05
  done
  clic 278 217
  esperar "INFO: Sistema reseteado y listo." 60
  esperar "INFO: Historial cargado. 200 jugadas en memoria." 60 2
  touch "$parar"
  wait "$ESCRITOR_PID"
  ESCRITOR_PID=""
  cerrar_y_esperar
  filas_enteras "growing log"
  local escritas
  escritas=$(cat "$cuenta")
  [ "$escritas" -gt 0 ] || fallo "growing log: the writer wrote nothing"
  [ "$(filas)" -eq $(( 100000 + escritas + 1 )) ] || fallo "growing log: $(filas) rows, expected $(( 100000 + escritas + 1 ))"
  [ "$(grep -c '^PLAYER,' "$LOG")" -eq 1 ] || fallo "growing log: the PLAYER row is not there once"
  rm -f "$parar" "$cuenta"
  echo "ok: log appended to by another writer during start-up and reset ($escritas rows written meanwhile)"
}

for caso in $CASOS; do
  "caso_$caso"
done
echo "PASS: environment faults"
