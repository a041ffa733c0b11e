#!/usr/bin/env bash
# Model files the program cannot use: whatever happened to the file on disk, the start-up load
# prints its could-not-load or incompatible line, the program carries on, the first cycle
# builds a new network, keeps the refused file aside as <name>.rechazado-<time> (byte for
# byte) and replaces it with one that loads, and closing the window gives status 0.
#   truncado        a model the program saved, cut to half its length
#   bloque_a_cero   the same model with 4 KB zeroed in the middle (weights lost, the
#                   file's structure intact: it must not load as if it were whole)
#   sin_sello       the same model with its seal zeroed, as another HDF5 tool would leave
#                   it: not written by this program, so refused as incompatible, unread
#   atributo_danado a tiny network without the seal whose variable-length string attribute
#                   is damaged (found by the model loader's fuzz target; the HDF5 library
#                   crashes reading it): refused as incompatible before the library reads it
#   montones_en_bucle a tiny network without the seal whose damaged global heap sends the
#                   HDF5 library into an endless loop (also a fuzz find; a start-up load that
#                   never returns holds the model lock, so no cycle would ever run): refused
#                   the same way
#   ventanas_de_4   a whole sealed network whose settings say windows of 4 steps: it loads,
#                   but is refused as incompatible
# Then a symbolic link at the model path: the save replaces the file it leads to and the link
# stays a link.
source "${E2E_DIR:-$(dirname "$0")/../end_to_end}/comun.sh"
: "${COMPROBAR_MODELO:?path of comprobar_modelo}"
DATOS="$(cd "$(dirname "$0")" && pwd)/datos"
MODELO_NOMBRE=baccarat_predictor_lstm_model.h5

iniciar_xvfb
preparar_recursos
LOG="$RECURSOS/GENdataset.csv"
MODELO="$RECURSOS/$MODELO_NOMBRE"
{ printf 'WINNER,VALUE\r\n'; for _ in $(seq 10); do printf 'BANKER,1.5\r\nPLAYER,-2.0\r\n'; done; } >"$LOG"

# A model saved by the program itself, to damage.
iniciar_programa
esperar_linea "INFO: Historial cargado. 20 jugadas en memoria."
clic 60 80
esperar_linea "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 120
esperar_linea "INFO: Ciclo de re-entrenamiento finalizado." 120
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

# probar [incompatible|ajeno]: a damaged file by default; "incompatible" for a whole network
# that cannot work on the program's windows; "ajeno" for a file without the seal.
probar() {
  # The loader on its own first: it must refuse a damaged or unsealed file (status 1), not
  # accept it (0) or crash (a signal). Deterministic, where the program's crash depends on
  # its memory layout. An incompatible network is whole: the loader reads it, the program
  # refuses it.
  local estado=0 esperado=1 linea='ADVERTENCIA: No se pudo cargar el modelo: .*\. Se creará uno nuevo\.'
  local incompatible='ADVERTENCIA: Modelo guardado incompatible\. Se creará uno nuevo\.'
  case "${1:-}" in
    incompatible) esperado=0; linea=$incompatible ;;
    ajeno) linea=$incompatible ;;
  esac
  timeout 60 "$COMPROBAR_MODELO" "$MODELO" >/dev/null 2>&1 || estado=$?
  [ "$estado" -eq "$esperado" ] || { mal "comprobar_modelo gave status $estado, expected $esperado (0 accepted, 1 refused, 3 not checked, 124 hung, >128 crashed)"; return; }
  rm -f "$MODELO".rechazado-*
  cp "$MODELO" "$RECURSOS.danado"
  iniciar_programa
  local fin=$(( $(date +%s) + 120 ))
  until grep -qE "^$linea\$" "$SALIDA"; do
    kill -0 "$PROGRAMA_PID" 2>/dev/null || { mal "the program ended while loading the damaged model file"; return; }
    grep -qx "INFO: Modelo '$MODELO_NOMBRE' cargado." "$SALIDA" && { mal "the damaged file was loaded as a whole network"; return; }
    grep -qE '^ADVERTENCIA: (No se pudo cargar el modelo: |Modelo guardado incompatible)' "$SALIDA" &&
      ! grep -qE "^$linea\$" "$SALIDA" && { mal "refused for the wrong reason"; return; }
    [ "$(date +%s)" -lt "$fin" ] || { mal "no could-not-load line"; return; }
    sleep 0.05
  done
  clic 280 80
  esperar_linea "INFO: No hay un modelo cargado. Construyendo uno nuevo..." 60
  esperar_linea "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 120
  esperar_linea "INFO: Ciclo de re-entrenamiento finalizado." 120
  cerrar_y_esperar
  "$COMPROBAR_MODELO" "$MODELO" >/dev/null || { mal "the replaced model file does not load"; return; }
  local copias=("$MODELO".rechazado-*)
  [ "${#copias[@]}" -eq 1 ] && [ -f "${copias[0]}" ] || { mal "the refused file was not kept aside once: ${copias[*]}"; return; }
  [[ "${copias[0]}" =~ \.rechazado-[0-9]{8}-[0-9]{6}$ ]] || { mal "the copy kept aside is not named by its UTC time: ${copias[0]}"; return; }
  cmp -s "${copias[0]}" "$RECURSOS.danado" || { mal "the copy kept aside differs from the refused file"; return; }
  [ "$(grep -cxF "ADVERTENCIA: El modelo guardado que no se pudo usar se conserva como '$(basename "${copias[0]}")'." "$SALIDA")" -eq 1 ] ||
    { mal "not one line names the copy kept aside"; return; }
  echo "ok: $caso"
}

# sin_sello <file>: the same bytes as another HDF5 tool would leave them, without our seal
# (the user block zeroed).
sin_sello() { dd if=/dev/zero of="$1" bs=512 count=1 conv=notrunc 2>/dev/null; }

# ventanas_de <steps> <file>: the network's window length setting edited in place (an int64
# attribute of fixed size; the file's object headers carry no checksum), and the file sealed
# again as the saver seals it, so that the load reads the network and the program judges it.
ventanas_de() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
pasos, ruta = int(sys.argv[1]), sys.argv[2]
datos = bytearray(open(ruta, "rb").read())
nombre = datos.find(b"longitud_secuencia\0")
valor = datos.find(struct.pack("<q", 15), nombre, nombre + 96)
if nombre < 0 or valor < 0:
    sys.exit("no window length setting found")
datos[valor:valor + 8] = struct.pack("<q", pasos)
resto = datos[512:]
sello = b"QUORVANE-MODEL-SEAL 1\nlength %d\ncrc32 %08x\n" % (len(resto), zlib.crc32(resto))
datos[:512] = sello.ljust(512, b"\0")
open(ruta, "wb").write(datos)
PY
}

for caso in truncado bloque_a_cero sin_sello atributo_danado montones_en_bucle ventanas_de_4; do
  modo=""
  case $caso in
    truncado) head -c $(( tamano / 2 )) "$sano" >"$MODELO" ;;
    bloque_a_cero) cp "$sano" "$MODELO"; dd if=/dev/zero of="$MODELO" bs=4096 seek=$(( tamano / 8192 )) count=1 conv=notrunc 2>/dev/null ;;
    sin_sello) cp "$sano" "$MODELO"; sin_sello "$MODELO"; modo=ajeno ;;
    atributo_danado) cp "$DATOS/modelo_atributo_danado.h5" "$MODELO"; modo=ajeno ;;
    montones_en_bucle) cp "$DATOS/modelo_montones_en_bucle.h5" "$MODELO"; modo=ajeno ;;
    ventanas_de_4) cp "$sano" "$MODELO"; ventanas_de 4 "$MODELO" || fallo "cannot edit the model file"; modo=incompatible ;;
  esac
  probar $modo
done
rm -f "$MODELO".rechazado-*

# A symbolic link at the model path, relative and into another folder: the save replaces the
# file it leads to, the link stays a link and no temporary is left beside either.
caso=enlace
otra="$RECURSOS/modelos"
mkdir "$otra"
cp "$sano" "$otra/$MODELO_NOMBRE"
rm -f "$MODELO"
ln -s "modelos/$MODELO_NOMBRE" "$MODELO"
iniciar_programa
esperar_linea "INFO: Modelo '$MODELO_NOMBRE' cargado." 60
clic 280 80
esperar_linea "INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'." 120
esperar_linea "INFO: Ciclo de re-entrenamiento finalizado." 120
cerrar_y_esperar
if [ ! -L "$MODELO" ] || [ "$(readlink "$MODELO")" != "modelos/$MODELO_NOMBRE" ]; then
  mal "the link at the model path was replaced"
elif cmp -s "$otra/$MODELO_NOMBRE" "$sano"; then
  mal "the file the link leads to was not replaced"
elif ! "$COMPROBAR_MODELO" "$otra/$MODELO_NOMBRE" >/dev/null; then
  mal "the file the link leads to does not load"
elif ls -A "$RECURSOS" "$otra" | grep -qE '\.(tmp-|rechazado-)'; then
  mal "a temporary or a copy was left: $(ls -A "$RECURSOS" "$otra")"
else
  echo "ok: $caso"
fi
rm -f "$sano" "$RECURSOS.danado"
[ "${#fallidos[@]}" -eq 0 ] || { SALIDA=""; fallo "damaged model files not refused: ${fallidos[*]}"; }
rm -f "$SALIDA" "$SALIDA.err"
echo "PASS: damaged model files"
