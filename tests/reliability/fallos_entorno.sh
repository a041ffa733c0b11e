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
#   registro_basura   random bytes from fixed seeds (ending inside a row, inside a quoted field,
#                     after a lone CR), NULs, a 20 MB first field without a line end
#   registro_creciente another writer appends to the log while the program starts and resets
#   comillas          a log ending inside a quoted field: the appends close it, a restart reads them
#   no_regular        a FIFO and a link to /dev/zero at the log path
#   salida_rota       standard output through `head -5`, and standard output closed
#   dos_instancias    two programs pressing in one folder: every save and every row kept
#   datos_llenos      the installed layout with a nearly full data folder: the model's copy is
#                     cut short and, like the save, fails with the system's reason, one short line each
#   datos_imposibles  the installed layout whose data folder cannot be made (XDG_DATA_HOME, or
#                     HOME, is a regular file): the installed pictures, a line naming the folder,
#                     each failed write in its own line, the installed files untouched
#   QUORVANE_FALLOS="case ..."  runs only those cases
source "${E2E_DIR:-$(dirname "$0")/../end_to_end}/comun.sh"
: "${COMPROBAR_MODELO:?path of comprobar_modelo}"
CASOS="${QUORVANE_FALLOS:-disco_lleno solo_lectura directorio_modelo imagenes registro_basura registro_creciente comillas no_regular salida_rota dos_instancias datos_llenos datos_imposibles}"

MODELO_NOMBRE=baccarat_predictor_lstm_model.h5
FILA_RE='^(BANKER|PLAYER|TIE),-?[0-9]\.[0-9]{1,4}\r$'
MONTAJE=""
ESCRITOR_PID=""
ENVOLTORIO=""
OTRO_PID=""
limpiar_entorno() {
  if [ -n "$ESCRITOR_PID" ]; then kill "$ESCRITOR_PID" 2>/dev/null || true; fi
  if [ -n "$OTRO_PID" ]; then kill -9 "$OTRO_PID" 2>/dev/null || true; wait "$OTRO_PID" 2>/dev/null || true; fi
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
  esperar_linea "INFO: Ciclo de re-entrenamiento finalizado." 600 "$1"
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

# png_enorme <file>: a PNG whose header says 30000 x 30000 pixels, a few hundred bytes on disk
# (one row of pixel data: only the size in the header matters).
png_enorme() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
def trozo(tipo, datos):
    return struct.pack(">I", len(datos)) + tipo + datos + struct.pack(">I", zlib.crc32(tipo + datos))
cabecera = struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)
fila = zlib.compress(b"\0" + b"\x80" * 3 * 30000)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", cabecera) + trozo(b"IDAT", fila) + trozo(b"IEND", b""))
PY
}

# basura_azar <seed> <file>: 64 KiB of random bytes, the same for the same seed.
basura_azar() {
  python3 - "$1" "$2" <<'PY'
import random, sys
with open(sys.argv[2], "wb") as f:
    f.write(random.Random(int(sys.argv[1])).getrandbits(8 * 65536).to_bytes(65536, "little"))
PY
}

# fila_tras_basura <variant>: the press's append, against the log as it was before it
# ($RECURSOS.antes), only added bytes, a whole row behind a line break (or behind a closing
# quote and one), and that row is the last one Python's csv module reads in the log. A lone CR
# ends a row there as in the program's reader, so the row may follow one on the same "line"
# of `tail -n 1`, which splits at LF only: checked that way, random bytes ending in a CR (one
# log in 256) failed though the row was whole. On failure both files are kept and their tails
# shown.
fila_tras_basura() {
  local razon copia
  if ! razon=$(python3 - "$RECURSOS.antes" "$LOG" 2>&1 <<'PY'
import csv, io, re, sys
antes, despues = (open(p, "rb").read() for p in sys.argv[1:3])
if len(despues) <= len(antes) or despues[:len(antes)] != antes:
    sys.exit("the append changed the bytes before it")
anadido = despues[len(antes):]
for cierre in (b'"\r\n', b"\r\n", b""):
    if anadido.startswith(cierre) and re.fullmatch(rb"(BANKER|PLAYER|TIE),-?[0-9]\.[0-9]{1,4}\r\n", anadido[len(cierre):]):
        break
else:
    sys.exit(f"the append added {anadido[:80].hex(' ')}: no whole row behind a line break or a closing quote")
fila = anadido[len(cierre):-2].decode().split(",")
csv.field_size_limit(sys.maxsize)
filas = [f for f in csv.reader(io.StringIO(despues.decode("latin-1"), newline="")) if f]
if filas[-1] != fila:
    sys.exit(f"Python's csv module reads the last row as {ascii(filas[-1])[:200]}, not the new {fila!r}")
PY
  ); then
    copia=$(mktemp -d "${TMPDIR:-/tmp}/quorvane_registro_basura.XXXXXX")
    mv "$RECURSOS.antes" "$copia/antes.csv"
    cp "$LOG" "$copia/GENdataset.csv"
    echo "garbage log ($1): kept in $copia; tail before the press: $(tail -c 48 "$copia/antes.csv" | od -An -tx1 | tr -s ' \n' ' ')" >&2
    echo "  tail after it: $(tail -c 80 "$copia/GENdataset.csv" | od -An -tx1 | tr -s ' \n' ' ')" >&2
    fallo "garbage log ($1): the new row is not whole: $razon"
  fi
  rm -f "$RECURSOS.antes"
}

# ultima_fila <play>: waits until the log's last row is that play (a key or click logged).
ultima_fila() {
  local fin=$(( $(date +%s) + 60 ))
  until [ "$(tail -n 1 "$LOG" | cut -d, -f1)" = "$1" ]; do
    programa_vivo || fallo "the program ended before $1 reached the log"
    [ "$(date +%s)" -lt "$fin" ] || fallo "$1 did not reach the log"
    sleep 0.02
  done
}

# guardado_en_una_linea <case>: the failed save's line gives the system's reason in a few
# words: no library dump with the in-memory file's path or its byte counts.
guardado_en_una_linea() {
  local linea
  linea=$(grep -m1 '^ERROR CRÍTICO: Falló el hilo de entrenamiento: ' "$SALIDA")
  [[ "$linea" == *"No space left on device"* ]] || fallo "$1: the save failure does not give the system's reason: $linea"
  [[ "$linea" != *"/tmp/"* && "$linea" != *"bytes actually written"* && ${#linea} -lt 200 ]] ||
    fallo "$1: the save failure is not one short line: $linea"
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
  esperar_linea "INFO: Historial cargado. 20 jugadas en memoria."
  esperar_linea "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."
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
  guardado_en_una_linea "disk full"
  # The failure line is one line, however many lines the library's own message has.
  [ "$(grep -A1 '^ERROR CRÍTICO: Falló el hilo de entrenamiento: ' "$SALIDA" | sed -n 2p)" = "INFO: Ciclo de re-entrenamiento finalizado." ] ||
    fallo "disk full: the failure line is broken over several lines"

  rm -f "$RECURSOS/relleno"
  pulsar_y_esperar_fila 280 80
  esperar_linea "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 600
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
  esperar_linea "INFO: Historial cargado. 30 jugadas en memoria."
  clic 60 80
  esperar_prefijo "ERROR: No se pudo escribir en el archivo CSV: "
  esperar_linea "INFO: Entrenando con 16 secuencias. Épocas: 5, Batch Size: 16." 60
  esperar_prefijo "ERROR CRÍTICO: Falló el hilo de entrenamiento: " 600
  esperar_ciclo 1
  # The network that could not be saved stays in the slot and is trained further.
  clic 280 80
  esperar_prefijo "ERROR: No se pudo escribir en el archivo CSV: " 30 2
  esperar_linea "INFO: Entrenando con 17 secuencias. Épocas: 4, Batch Size: 17." 60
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
  esperar_linea "INFO: Historial cargado. 20 jugadas en memoria."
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
  local fondo="ERROR CRÍTICO: No se pudo construir la interfaz: No se pudo leer la imagen de fondo 'FONDO_2.PNG': "
  local enorme="la imagen mide 30000 x 30000 píxeles, más de 8192 por lado"
  local inicio
  for variante in basura falta truncado enorme; do
    nuevo_directorio
    case $variante in
      basura) head -c 20000 /dev/urandom >"$RECURSOS/FONDO_2.PNG" ;;
      falta) rm "$RECURSOS/FONDO_2.PNG" ;;
      truncado) head -c 3000 "$ASSETS_DIR/FONDO_2.PNG" >"$RECURSOS/FONDO_2.PNG" ;;
      enorme) png_enorme "$RECURSOS/FONDO_2.PNG" ;;
    esac
    estado=0
    inicio=$(date +%s)
    ( cd "$RECURSOS" && ulimit -c 0 && exec timeout 120 "$QUORVANE_BIN" ) >"$SALIDA" 2>"$SALIDA.err" || estado=$?
    [ "$estado" -ne 0 ] || fallo "background picture ($variante): exit status 0"
    [ "$estado" -lt 124 ] || fallo "background picture ($variante): ended by a signal or timeout (status $estado)"
    grep -q "FONDO_2.PNG" "$SALIDA" "$SALIDA.err" || fallo "background picture ($variante): no error naming FONDO_2.PNG"
    [ -z "$(ls -A "$RECURSOS" | grep -i core)" ] || fallo "background picture ($variante): core file"
    case $variante in
      truncado|enorme)
        [ "$estado" -eq 1 ] || fallo "background picture ($variante): status $estado, expected 1"
        [ "$(grep -c "^$fondo" "$SALIDA")" -eq 1 ] || fallo "background picture ($variante): not one background failure line"
        ! grep -qiE 'vips|png' "$SALIDA.err" || fallo "background picture ($variante): the image library wrote to standard error" ;;
    esac
    if [ "$variante" = enorme ]; then
      grep -q "^$fondo.*$enorme" "$SALIDA" || fallo "huge background: the line does not give its size"
      # Scaling it took 43 s before its size was checked; refusing it takes well under a
      # second, so the bound only has to cover a slow start-up.
      [ $(( $(date +%s) - inicio )) -lt 30 ] || fallo "huge background: the start took $(( $(date +%s) - inicio )) s to fail"
    fi
  done

  nuevo_directorio
  registro 20
  for f in "$RECURSOS"/A_*.png; do head -c 3000 /dev/urandom >"$f"; done
  # The banker button's pictures cut short, as a copy interrupted part way leaves them.
  for f in "$RECURSOS"/A_Banker_*.png; do head -c 3000 "$ASSETS_DIR/$(basename "$f")" >"$f"; done
  rm -f "$RECURSOS"/imagen_banker_*.png
  : >"$RECURSOS/imagen_player_4.png"
  png_enorme "$RECURSOS/imagen_player_3.png"
  iniciar_programa
  esperar_linea "INFO: Historial cargado. 20 jugadas en memoria."
  esperar_linea "ADVERTENCIA: Imagen 'imagen_player_3.png' no usada: $enorme; se muestra un recuadro gris."
  pulsar_y_esperar_fila 60 80
  esperar_ciclo 1
  pulsar_y_esperar_fila 280 80
  esperar_ciclo 2
  pulsar_y_esperar_fila 167 80
  esperar_ciclo 3
  cerrar_y_esperar
  [ "$(tail -n 3 "$LOG" | cut -d, -f1 | tr '\n' ' ')" = "PLAYER BANKER TIE " ] || fallo "placeholder buttons: wrong plays logged"
  # Only the huge picture is worth a line; damaged and truncated ones are placeholders silently.
  [ "$(grep -c '^ADVERTENCIA: Imagen ' "$SALIDA")" -eq 1 ] || fallo "placeholders: not exactly one picture line"
  ! grep -qiE 'vips|png' "$SALIDA.err" || fallo "placeholders: the image library wrote to standard error"
  echo "ok: pictures (garbage, missing, truncated and huge background: error and status 1; garbage, truncated and huge buttons and levels: placeholders)"
}

caso_registro_basura() {
  # Seeds 1, 47 and 192 end their bytes inside a row, inside a quoted field and after a lone
  # CR: the three ways the append must tell apart.
  for variante in azar_1 azar_47 azar_192 nulos campo_enorme; do
    nuevo_directorio
    case $variante in
      azar_*) basura_azar "${variante#azar_}" "$LOG" ;;
      nulos) { head -c 4096 /dev/zero; printf '\r\n'; for _ in $(seq 20); do printf 'TIE\0,1.0\r\nTIE,1.0\r\n'; done; head -c 100 /dev/zero; } >"$LOG" ;;
      campo_enorme) head -c 20000000 /dev/zero | tr '\0' 'B' >"$LOG" ;;
    esac
    iniciar_programa
    esperar_prefijo "INFO: Historial cargado. " 60
    [ "$variante" != nulos ] || esperar_linea "INFO: Historial cargado. 20 jugadas en memoria."
    [ "$variante" != campo_enorme ] || esperar_linea "INFO: Historial cargado. 0 jugadas en memoria."
    cp "$LOG" "$RECURSOS.antes"
    pulsar_y_esperar_fila 280 80
    fila_tras_basura "$variante"
    if [ "$variante" = campo_enorme ]; then
      # The row went onto a line of its own, so a reread finds it.
      clic 278 217
      esperar_linea "INFO: Sistema reseteado y listo." 60
      esperar_linea "INFO: Historial cargado. 1 jugadas en memoria."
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
  esperar_linea "INFO: Historial cargado. 200 jugadas en memoria." 60
  clic 60 80
  local fin=$(( $(date +%s) + 60 ))
  until grep -q '^PLAYER,' "$LOG"; do
    programa_vivo || fallo "growing log: the program ended after the press"
    [ "$(date +%s)" -lt "$fin" ] || fallo "growing log: the press did not reach the log"
    sleep 0.05
  done
  clic 278 217
  esperar_linea "INFO: Sistema reseteado y listo." 60
  esperar_linea "INFO: Historial cargado. 200 jugadas en memoria." 60 2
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

caso_comillas() {
  nuevo_directorio
  printf 'WINNER,VALUE\r\nBANKER,1.0\r\n"PLAYER,2.0\r\n' >"$LOG"
  local aviso="ADVERTENCIA: La última fila de 'GENdataset.csv' tenía unas comillas sin cerrar; se cierran antes de añadir la jugada."
  iniciar_programa
  esperar_linea "INFO: Historial cargado. 1 jugadas en memoria."
  local k
  for k in p b t; do
    tecla "$k"
    ultima_fila "$(case $k in p) echo PLAYER ;; b) echo BANKER ;; t) echo TIE ;; esac)"
  done
  esperar_linea "$aviso" 30
  cerrar_y_esperar
  [ "$(grep -cxF "$aviso" "$SALIDA")" -eq 1 ] || fallo "unclosed quote: the closing line came $(grep -cxF "$aviso" "$SALIDA") times"
  # The open field closed on a line of its own, then the three rows, whole.
  [ "$(head -n 4 "$LOG" | od -An -c | tr -d ' \n')" = 'WINNER,VALUE\r\nBANKER,1.0\r\n"PLAYER,2.0\r\n"\r\n' ] ||
    fallo "unclosed quote: the log's first lines changed: $(head -n 4 "$LOG" | od -An -c)"
  [ "$(tail -n +5 "$LOG" | grep -cP "$FILA_RE")" -eq 3 ] || fallo "unclosed quote: the three rows are not whole"
  # A restart reads the plays appended behind the closed quote.
  iniciar_programa
  esperar_linea "INFO: Historial cargado. 4 jugadas en memoria."
  pulsar_y_esperar_fila 280 80
  cerrar_y_esperar
  ! grep -qxF "$aviso" "$SALIDA" || fallo "unclosed quote: closed again after the restart"
  echo "ok: log ending inside a quoted field (closed once, the new plays read after a restart)"
}

caso_no_regular() {
  local leer="ERROR: No se pudo leer el archivo CSV 'GENdataset.csv': no es un archivo regular"
  local escribir="ERROR: No se pudo escribir en el archivo CSV: no es un archivo regular"
  local variante
  for variante in fifo cero; do
    nuevo_directorio
    case $variante in
      fifo) mkfifo "$LOG" ;;
      cero) ln -s /dev/zero "$LOG" ;;
    esac
    iniciar_programa
    # A FIFO blocked the open and /dev/zero was read for ever: the lines came never.
    esperar_linea "$leer" 30
    clic 60 80
    esperar_linea "$escribir" 30
    clic 278 217
    esperar_linea "INFO: Sistema reseteado y listo." 60
    esperar_linea "$leer" 30 2
    tecla b
    esperar_linea "$escribir" 30 2
    # Once a regular log is there, the next reset reads it and presses reach it again.
    rm -f "$LOG"
    registro 20
    clic 278 217
    esperar_linea "INFO: Sistema reseteado y listo." 60 2
    esperar_linea "INFO: Historial cargado. 20 jugadas en memoria." 60
    pulsar_y_esperar_fila 167 80
    cerrar_y_esperar
    filas_enteras "non-regular log ($variante)"
    [ "$(tail -n 1 "$LOG" | cut -d, -f1)" = TIE ] || fallo "non-regular log ($variante): the press after it was not logged"
  done
  echo "ok: FIFO and link to /dev/zero at the log path (refused at once, the board goes on)"
}

caso_salida_rota() {
  local variante tubo
  for variante in cabeza cerrada; do
    nuevo_directorio
    registro 20
    : >"$SALIDA"
    local cabeza_pid=""
    if [ "$variante" = cabeza ]; then
      tubo="$RECURSOS.tubo"
      mkfifo "$tubo"
      head -n 5 <"$tubo" >"$SALIDA" &
      cabeza_pid=$!
      ( cd "$RECURSOS" && exec "$QUORVANE_BIN" ) >"$tubo" 2>"$SALIDA.err" &
    else
      ( cd "$RECURSOS" && exec "$QUORVANE_BIN" 1>&- ) 2>"$SALIDA.err" &
    fi
    PROGRAMA_PID=$!
    VENTANA=$(timeout 60 xdotool search --sync --all --pid "$PROGRAMA_PID" --name '^Zentharo$' | head -n1) ||
      fallo "standard output ($variante): no window"
    if [ -n "$cabeza_pid" ]; then
      # head has read its five lines and gone: every later line meets a closed pipe.
      timeout 60 tail --pid="$cabeza_pid" -f /dev/null || fallo "head did not end after five lines"
      wait "$cabeza_pid" || true
      [ "$(wc -l <"$SALIDA")" -eq 5 ] || fallo "head gave $(wc -l <"$SALIDA") lines"
      rm -f "$tubo"
    fi
    pulsar_y_esperar_fila 60 80
    tecla b
    ultima_fila BANKER
    pulsar_y_esperar_fila 167 80
    cerrar_y_esperar
    [ "$(tail -n 3 "$LOG" | cut -d, -f1 | tr '\n' ' ')" = "PLAYER BANKER TIE " ] || fallo "standard output ($variante): wrong plays logged"
    filas_enteras "standard output ($variante)"
    # The diagnostic lines were not written into the display connection or standard error.
    ! grep -q '^INFO: ' "$SALIDA.err" || fallo "standard output ($variante): lines went to standard error"
  done
  echo "ok: standard output through head -5 and closed (presses logged, status 0)"
}

# usar <a|b>: which of the two programs the helpers act on.
usar() {
  if [ "$1" = a ]; then PROGRAMA_PID=$A_PID VENTANA=$A_VENTANA SALIDA=$A_SALIDA; else PROGRAMA_PID=$OTRO_PID VENTANA=$B_VENTANA SALIDA=$B_SALIDA; fi
}

caso_dos_instancias() {
  nuevo_directorio
  { printf 'WINNER,VALUE\r\n'; for _ in $(seq 20); do printf 'TIE,0.0\r\n'; done; } >"$LOG"
  iniciar_programa
  A_PID=$PROGRAMA_PID A_VENTANA=$VENTANA A_SALIDA=$SALIDA
  B_SALIDA="$RECURSOS.otro.out"
  ( cd "$RECURSOS" && exec "$QUORVANE_BIN" ) >"$B_SALIDA" 2>"$B_SALIDA.err" &
  OTRO_PID=$!
  B_VENTANA=$(timeout 60 xdotool search --sync --all --pid "$OTRO_PID" --name '^Zentharo$' | head -n1) || fallo "two programs: the second window did not appear"
  # No window manager: the windows would lie on top of each other.
  xdotool windowmove --sync "$B_VENTANA" 400 0
  [ "$B_VENTANA" != "$A_VENTANA" ] || fallo "two programs: one window found for both"
  usar a; esperar_linea "INFO: Historial cargado. 20 jugadas en memoria."
  usar b; esperar_linea "INFO: Historial cargado. 20 jugadas en memoria."
  local ronda
  for ronda in 1 2 3; do
    # Both cycles run, and save, at the same time.
    usar a; pulsar_y_esperar_fila 60 80
    usar b; pulsar_y_esperar_fila 280 80
    usar a; esperar_linea "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 600 "$ronda"; esperar_ciclo "$ronda"
    usar b; esperar_linea "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 600 "$ronda"; esperar_ciclo "$ronda"
  done
  usar b; cerrar_y_esperar; OTRO_PID=""
  usar a; cerrar_y_esperar
  local f
  for f in "$A_SALIDA" "$B_SALIDA"; do
    ! grep -E 'cannot (seal|replace)|No such file or directory|^ERROR' "$f" || fallo "two programs: a save or an append failed (above)"
    [ "$(grep -cxF "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." "$f")" -eq 3 ] || fallo "two programs: not every cycle saved"
  done
  filas_enteras "two programs"
  [ "$(filas)" -eq 26 ] && [ "$(grep -c '^PLAYER,' "$LOG")" -eq 3 ] && [ "$(grep -c '^BANKER,' "$LOG")" -eq 3 ] ||
    fallo "two programs: $(filas) rows, $(grep -c '^PLAYER,' "$LOG") PLAYER and $(grep -c '^BANKER,' "$LOG") BANKER (expected 26, 3, 3)"
  "$COMPROBAR_MODELO" "$MODELO" >/dev/null || fallo "two programs: the model file does not load"
  sin_temporales "two programs"
  rm -f "$B_SALIDA" "$B_SALIDA.err"
  SALIDA=$A_SALIDA
  echo "ok: two programs in one folder (6 saves, rows of both whole and in the log)"
}

# instalacion: the installed layout in a new $ENVOLTORIO, <prefix>/bin/quorvane beside
# <prefix>/share/quorvane with the pictures, the shipped log and the model file.
instalacion() {
  ENVOLTORIO=$(mktemp -d)
  mkdir -p "$ENVOLTORIO/bin" "$ENVOLTORIO/share/quorvane"
  cp "$QUORVANE_BIN" "$ENVOLTORIO/bin/quorvane"
  cp "$RECURSOS"/* "$ENVOLTORIO/share/quorvane/"
  cp "$ASSETS_DIR/GENdataset.csv" "$ASSETS_DIR/$MODELO_NOMBRE" "$ENVOLTORIO/share/quorvane/"
}

caso_datos_llenos() {
  nuevo_directorio
  instalacion
  mkdir "$ENVOLTORIO/datos"
  mount -t tmpfs -o size=8m tmpfs "$ENVOLTORIO/datos" || fallo "cannot mount a tmpfs (this case needs root)"
  MONTAJE="$ENVOLTORIO/datos"
  # The user's folder holds the background and a log of its own; the rest does not fit.
  local usuario="$ENVOLTORIO/datos/quorvane"
  mkdir "$usuario"
  cp "$ASSETS_DIR/FONDO_2.PNG" "$usuario/"
  LOG="$usuario/GENdataset.csv"
  MODELO="$usuario/$MODELO_NOMBRE"
  registro 20
  # 1.5 MB left: the pictures fit, the model file (2.3 MB) is written part way before the disk
  # is full, the short write that the library's copy reported as "Input/output error".
  local libre
  libre=$(df --output=avail -B1 "$ENVOLTORIO/datos" | tail -1 | tr -d ' ')
  dd if=/dev/zero of="$ENVOLTORIO/datos/relleno" bs=64k count=$(( (libre - 1572864) / 65536 )) 2>/dev/null
  local real="$QUORVANE_BIN"
  QUORVANE_BIN="$ENVOLTORIO/bin/quorvane"
  XDG_DATA_HOME="$ENVOLTORIO/datos" iniciar_programa
  QUORVANE_BIN="$real"
  esperar_linea "INFO: Historial cargado. 20 jugadas en memoria."
  local copia
  copia=$(grep -m1 '^ADVERTENCIA: No se pudo preparar la carpeta de datos: ' "$SALIDA") || fallo "full data folder: no copy failure line"
  [ "$copia" = "ADVERTENCIA: No se pudo preparar la carpeta de datos: '$MODELO_NOMBRE': No space left on device" ] ||
    fallo "full data folder: the model's copy does not fail alone with the system's reason: $copia"
  cmp -s "$ASSETS_DIR/imagen_banker_7.png" "$usuario/imagen_banker_7.png" || fallo "full data folder: a picture was not copied whole"
  # The row still fits in the log's last page; the model file does not fit at all.
  pulsar_y_esperar_fila 60 80
  esperar_prefijo "ERROR CRÍTICO: Falló el hilo de entrenamiento: " 600
  esperar_ciclo 1
  guardado_en_una_linea "full data folder"
  [ ! -e "$MODELO" ] || fallo "full data folder: a model file appeared"
  rm -f "$ENVOLTORIO/datos/relleno"
  pulsar_y_esperar_fila 280 80
  esperar_linea "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 600
  esperar_ciclo 2
  cerrar_y_esperar
  filas_enteras "full data folder"
  [ "$(filas)" -eq 22 ] || fallo "full data folder: $(filas) rows, expected 22"
  "$COMPROBAR_MODELO" "$MODELO" >/dev/null || fallo "full data folder: the saved model does not load"
  ! ls -A "$usuario" | grep -qE '\.copiando$|\.tmp-' || fallo "full data folder: a partial copy was left: $(ls -A "$usuario")"
  umount "$MONTAJE"; MONTAJE=""
  rm -rf "$ENVOLTORIO"; ENVOLTORIO=""
  copia=${copia#ADVERTENCIA: }
  echo "ok: nearly full data folder of the installed program (${copia#ADVERTENCIA: })"
}

caso_datos_imposibles() {
  local variante usuario antes n linea
  for variante in xdg home; do
    nuevo_directorio
    instalacion
    antes=$(cd "$ENVOLTORIO/share/quorvane" && ls -A && sha256sum -- *)
    # A regular file where the data home should be a folder; everything under it is ENOTDIR.
    : >"$ENVOLTORIO/archivo"
    case $variante in
      xdg) usuario="$ENVOLTORIO/archivo/quorvane"
           printf '#!/bin/sh\nexec env XDG_DATA_HOME=%q %q\n' "$ENVOLTORIO/archivo" "$ENVOLTORIO/bin/quorvane" >"$ENVOLTORIO/lanzar" ;;
      home) usuario="$ENVOLTORIO/archivo/.local/share/quorvane"
            printf '#!/bin/sh\nexec env -u XDG_DATA_HOME HOME=%q %q\n' "$ENVOLTORIO/archivo" "$ENVOLTORIO/bin/quorvane" >"$ENVOLTORIO/lanzar" ;;
    esac
    chmod 0755 "$ENVOLTORIO/lanzar"
    local real="$QUORVANE_BIN"
    QUORVANE_BIN="$ENVOLTORIO/lanzar"
    iniciar_programa
    QUORVANE_BIN="$real"
    esperar_linea "INFO: No se encontró modelo. Se creará uno nuevo al entrenar."
    [ "$(grep -cxF "ADVERTENCIA: No se pudo preparar la carpeta de datos: '$usuario': Not a directory" "$SALIDA")" -eq 1 ] ||
      fallo "data folder that cannot be made ($variante): no line naming the folder and its reason"
    # The board is built from the installed pictures: none is missing, none is blamed.
    ! grep -qiE 'imagen|\.png' "$SALIDA" || fallo "data folder that cannot be made ($variante): a picture was blamed"
    # Each write fails with its own line, and the board goes on.
    tecla p
    esperar_linea "ERROR: No se pudo escribir en el archivo CSV: Not a directory" 30
    esperar_ciclo 1
    if [ "$variante" = xdg ]; then
      # With the 16th play the history holds a window to train on: the save fails in its line.
      for n in $(seq 2 16); do
        tecla b
        esperar_linea "ERROR: No se pudo escribir en el archivo CSV: Not a directory" 30 "$n"
        esperar_ciclo "$n"
      done
      esperar_prefijo "INFO: Entrenando con 1 secuencias." 30
      linea=$(grep -m1 '^ERROR CRÍTICO: Falló el hilo de entrenamiento: ' "$SALIDA") ||
        fallo "data folder that cannot be made: no line for the failed save"
      [[ "$linea" == *"'$MODELO_NOMBRE'"*"Not a directory"* ]] || fallo "data folder that cannot be made: the save's line: $linea"
    fi
    cerrar_y_esperar
    [ ! -e "$usuario" ] && [ ! -s "$ENVOLTORIO/archivo" ] || fallo "data folder that cannot be made ($variante): the file was written"
    [ "$(cd "$ENVOLTORIO/share/quorvane" && ls -A && sha256sum -- *)" = "$antes" ] ||
      fallo "data folder that cannot be made ($variante): the installed files changed"
    [ "$(ls -A "$RECURSOS" | grep -vcE '\.(png|PNG)$')" -eq 0 ] ||
      fallo "data folder that cannot be made ($variante): files appeared in the working folder: $(ls -A "$RECURSOS")"
    rm -rf "$ENVOLTORIO"; ENVOLTORIO=""
  done
  echo "ok: data folder that cannot be made (XDG_DATA_HOME and HOME a regular file: installed pictures, each failed write in its line)"
}

for caso in $CASOS; do
  "caso_$caso"
done
echo "PASS: environment faults"
