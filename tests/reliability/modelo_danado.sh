#!/usr/bin/env bash
# Damaged model files: whatever happened to the file on disk, the start-up load prints its
# could-not-load line, the program carries on, the first cycle builds a new network, keeps
# the refused file aside as <name>.rechazado-<time> (byte for byte) and replaces it with one
# that loads, and closing the window gives status 0.
#   truncado        a model the program saved, cut to half its length
#   bloque_a_cero   the same model with 4 KB zeroed in the middle (weights lost, the
#                   file's structure intact: it must not load as if it were whole)
#   atributo_danado a tiny saved network with a damaged variable-length string attribute
#                   (found by the model loader's fuzz target; the HDF5 library itself
#                   crashes reading it unless the loader refuses the file first)
#   montones_en_bucle a tiny saved network whose damaged global heap sends the HDF5 library
#                   into an endless loop (also found by the fuzz target): a start-up load
#                   that never returns holds the model lock, so no cycle would ever run
source "${E2E_DIR:-$(dirname "$0")/../end_to_end}/comun.sh"
: "${COMPROBAR_MODELO:?path of comprobar_modelo}"
DATOS="$(cd "$(dirname "$0")" && pwd)/datos"
MODELO_NOMBRE=baccarat_predictor_lstm_model.h5

# Whether the program started last is still running (a zombie counts as ended): waits fail
# at once when it has died instead of running out their time.
programa_vivo() {
  local e
  e=$(awk '{print $3}' "/proc/${PROGRAMA_PID:-0}/stat" 2>/dev/null) || return 1
  [ -n "$e" ] && [ "$e" != Z ]
}

# esperar <fixed text> [timeout s] [count]: esperar_linea that gives up when the program ends.
esperar() {
  local texto="$1" limite="${2:-30}" veces="${3:-1}" fin
  fin=$(( $(date +%s) + limite ))
  while [ "$(grep -cxF -- "$texto" "$SALIDA" || true)" -lt "$veces" ]; do
    programa_vivo || fallo "the program ended while waiting for: $texto"
    [ "$(date +%s)" -lt "$fin" ] || fallo "line not seen within ${limite}s: $texto"
    sleep 0.05
  done
}

iniciar_xvfb
preparar_recursos
LOG="$RECURSOS/GENdataset.csv"
MODELO="$RECURSOS/$MODELO_NOMBRE"
{ printf 'WINNER,VALUE\r\n'; for _ in $(seq 10); do printf 'BANKER,1.5\r\nPLAYER,-2.0\r\n'; done; } >"$LOG"

# A model saved by the program itself, to damage.
iniciar_programa
esperar "INFO: Historial cargado. 20 jugadas en memoria."
clic 60 80
esperar "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 120
esperar "INFO: Ciclo de re-entrenamiento finalizado." 120
cerrar_y_esperar
"$COMPROBAR_MODELO" "$MODELO" >/dev/null || fallo "the program's own save does not load"
sano="$RECURSOS.sano"
cp "$MODELO" "$sano"
tamano=$(stat -c %s "$sano")

# Each case is judged on its own so that one failure does not hide the others.
fallidos=()
mal() {
  echo "FAIL: $caso: $*" >&2
  sed 's/^/  | /' "$SALIDA" >&2
  [ -n "${PROGRAMA_PID:-}" ] && kill -9 "$PROGRAMA_PID" 2>/dev/null
  wait "${PROGRAMA_PID:-}" 2>/dev/null || true
  PROGRAMA_PID=""
  fallidos+=("$caso")
}

probar() {
  # The loader on its own first: it must refuse the file (status 1), not accept it (0) or
  # crash (a signal). Deterministic, where the program's crash depends on its memory layout.
  local estado=0
  timeout 60 "$COMPROBAR_MODELO" "$MODELO" >/dev/null 2>&1 || estado=$?
  [ "$estado" -eq 1 ] || { mal "comprobar_modelo gave status $estado (0 accepted, 3 not checked, 124 hung, >128 crashed)"; return; }
  rm -f "$MODELO".rechazado-*
  cp "$MODELO" "$RECURSOS.danado"
  iniciar_programa
  # A read that loops is stopped after 15 s of processor time, which a busy machine can
  # stretch well past 15 s of wall-clock time.
  local fin=$(( $(date +%s) + 120 ))
  until grep -qE '^(ADVERTENCIA: No se pudo cargar el modelo: .*\. Se creará uno nuevo\.|ADVERTENCIA: Modelo guardado incompatible\. Se creará uno nuevo\.)$' "$SALIDA"; do
    kill -0 "$PROGRAMA_PID" 2>/dev/null || { mal "the program ended while loading the damaged model file"; return; }
    grep -qx "INFO: Modelo '$MODELO_NOMBRE' cargado." "$SALIDA" && { mal "the damaged file was loaded as a whole network"; return; }
    [ "$(date +%s)" -lt "$fin" ] || { mal "no could-not-load line"; return; }
    sleep 0.05
  done
  clic 280 80
  esperar "INFO: No hay un modelo cargado. Construyendo uno nuevo..." 60
  esperar "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 120
  esperar "INFO: Ciclo de re-entrenamiento finalizado." 120
  cerrar_y_esperar
  "$COMPROBAR_MODELO" "$MODELO" >/dev/null || { mal "the replaced model file does not load"; return; }
  local copias=("$MODELO".rechazado-*)
  [ "${#copias[@]}" -eq 1 ] && [ -f "${copias[0]}" ] || { mal "the refused file was not kept aside once: ${copias[*]}"; return; }
  cmp -s "${copias[0]}" "$RECURSOS.danado" || { mal "the copy kept aside differs from the refused file"; return; }
  grep -qxF "ADVERTENCIA: El modelo guardado que no se pudo usar se conserva como '$(basename "${copias[0]}")'." "$SALIDA" ||
    { mal "no line names the copy kept aside"; return; }
  echo "ok: $caso"
}

for caso in truncado bloque_a_cero atributo_danado montones_en_bucle; do
  case $caso in
    truncado) head -c $(( tamano / 2 )) "$sano" >"$MODELO" ;;
    bloque_a_cero) cp "$sano" "$MODELO"; dd if=/dev/zero of="$MODELO" bs=4096 seek=$(( tamano / 8192 )) count=1 conv=notrunc 2>/dev/null ;;
    atributo_danado) cp "$DATOS/modelo_atributo_danado.h5" "$MODELO" ;;
    montones_en_bucle) cp "$DATOS/modelo_montones_en_bucle.h5" "$MODELO" ;;
  esac
  probar
done
rm -f "$sano" "$RECURSOS.danado"
[ "${#fallidos[@]}" -eq 0 ] || { SALIDA=""; fallo "damaged model files not refused: ${fallidos[*]}"; }
rm -f "$SALIDA" "$SALIDA.err"
echo "PASS: damaged model files"
