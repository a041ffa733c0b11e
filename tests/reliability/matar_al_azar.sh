#!/usr/bin/env bash
# Crash consistency: the real program, started again and again on the same resource
# directory (a 200-outcome log, so every cycle trains the default network on 185 windows;
# 60 outcomes and 45 windows in the sanitizer builds, whose cycles are many times slower),
# gets presses and is killed with SIGKILL at a random moment: while it starts, right after a
# press (its handler may not have returned), during training, inside the model save (from
# the moment its temporary file appears), after a whole cycle and right after an undo key.
# After every kill, from outside:
#   - the model file is absent only while no save has ever finished, and otherwise loads whole
#     through the program's own loader (comprobar_modelo) and is either unchanged or a newer
#     save (more Adam steps);
#   - every confirmed press is in the log (a press is confirmed once the log has grown by its
#     row), at most the unconfirmed ones are added, and every row after the header is whole:
#     ^(BANKER|PLAYER|TIE),-?D.D{1,4}\r$, the file ending in CR LF;
#   - a confirmed undo (its line printed) took its row out; an unconfirmed one left the log
#     either as it was before the key or without its last row, nothing in between;
#   - the journal of calls beside the log holds only whole rows, and the newest row of each
#     of the log's plays has that play's outcome (comprobar_diario.py), so no call is paired
#     with another play.
# Finally one clean start and close: exit status 0 and no stray file in the directory.
#   QUORVANE_KILLS=N   number of kills (default 25)
#   QUORVANE_OUTCOMES=N outcomes in the log at the start (default 200)
#   QUORVANE_SEED=S    seed of the random plan (default: from the clock; printed)
source "${E2E_DIR:-$(dirname "$0")/../end_to_end}/comun.sh"
: "${COMPROBAR_MODELO:?path of comprobar_modelo}"
MATAR="${QUORVANE_KILLS:-${QUORVANE_KILLS_DEFECTO:-25}}"
JUGADAS="${QUORVANE_OUTCOMES:-${QUORVANE_OUTCOMES_DEFECTO:-200}}"
SEMILLA="${QUORVANE_SEED:-$(( $(date +%s) % 32768 ))}"
RANDOM=$SEMILLA
echo "seed $SEMILLA, $MATAR kills, $JUGADAS outcomes in the log"

MODELO_NOMBRE=baccarat_predictor_lstm_model.h5
COMPROBAR_DIARIO="$(dirname "$0")/comprobar_diario.py"
FILA_RE='^(BANKER|PLAYER|TIE),-?[0-9]\.[0-9]{1,4}\r$'
LLAMADA_RE='^INFO: GUI Actualizada\. Predicción: (BANKER|PLAYER|PASS) '

iniciar_xvfb
preparar_recursos
LOG="$RECURSOS/GENdataset.csv"
DIARIO="$RECURSOS/GENllamadas.csv"
MODELO="$RECURSOS/$MODELO_NOMBRE"
{
  printf 'WINNER,VALUE\r\n'
  for _ in $(seq "$JUGADAS"); do
    case $(( RANDOM % 3 )) in 0) r=BANKER ;; 1) r=PLAYER ;; *) r=TIE ;; esac
    printf '%s,%d.%d\r\n' "$r" $(( RANDOM % 5 )) $(( RANDOM % 10 ))
  done
} >"$LOG"

filas() { echo $(( $(wc -l <"$LOG") - 1 )); }
ahora_ms() { date +%s%3N; }
azar_ms() { echo $(( (RANDOM * 32768 + RANDOM) % ($1 + 1) )); }  # 0 .. $1
dormir_ms() { sleep "$(printf '%d.%03d' $(( $1 / 1000 )) $(( $1 % 1000 )))"; }

# Whether the program started last is still running (a zombie counts as ended).
programa_vivo() {
  local e
  e=$(awk '{print $3}' "/proc/${PROGRAMA_PID:-0}/stat" 2>/dev/null) || return 1
  [ -n "$e" ] && [ "$e" != Z ]
}

# espera_grep <ERE> <timeout ms>: 0 once the output holds a matching line.
espera_grep() {
  local fin=$(( $(ahora_ms) + $2 ))
  until grep -qE -- "$1" "$SALIDA"; do
    programa_vivo || fallo "the program ended on its own while waiting for: $1"
    [ "$(ahora_ms)" -lt "$fin" ] || return 1
    sleep 0.01
  done
}

BOTONES=("60 80" "280 80" "167 80")  # PLAYER, BANKER, TIE

confirmadas=$(filas)   # rows known to be in the log
sin_confirmar=0        # presses since then whose row may or may not have landed
sin_deshacer=0         # undo keys since then whose cut may or may not have landed
ANTES_DESHACER="$RECURSOS.antes_deshacer"  # the log just before an unconfirmed undo
guardado_alguna_vez=0
muertes_en_guardado=0
suma_modelo=""    # md5 of the model file at the last check
pasos_modelo=-1   # its Adam step count
guardados=0       # saves seen to have replaced the file
duracion_ajuste_ms=1500  # "Entrenando" to "guardado", measured as runs go
declare -A por_modo=()

# pulsar [confirmar]: one click on a random outcome button; with "confirmar", waits until the
# log has grown by one row (the handler has returned) and counts the press as confirmed.
pulsar() {
  local antes boton fin
  antes=$(filas)
  boton=${BOTONES[$(( RANDOM % 3 ))]}
  # shellcheck disable=SC2086
  clic $boton
  if [ "${1:-}" = confirmar ]; then
    fin=$(( $(ahora_ms) + 60000 ))
    until [ "$(filas)" -gt "$antes" ]; do
      programa_vivo || fallo "the program ended on its own after a press"
      [ "$(ahora_ms)" -lt "$fin" ] || fallo "a press did not reach the log within 60 s"
      sleep 0.02
    done
    confirmadas=$(( confirmadas + 1 ))
  else
    sin_confirmar=$(( sin_confirmar + 1 ))
  fi
}

# deshacer_ultima [confirmar]: one undo key (Backspace or Ctrl+Z); with "confirmar", waits
# for its line and for the log to be one row shorter, and counts the row as gone.
deshacer_ultima() {
  local antes
  antes=$(filas)
  if [ $(( RANDOM % 2 )) -eq 0 ]; then tecla BackSpace; else tecla ctrl+z; fi
  if [ "${1:-}" = confirmar ]; then
    espera_grep '^INFO: Jugada deshecha: ' 10000 || fallo "an undo did not print its line within 10 s"
    [ "$(filas)" -eq $(( antes - 1 )) ] || fallo "a confirmed undo left $(filas) rows, expected $(( antes - 1 ))"
    confirmadas=$(( confirmadas - 1 ))
  else
    sin_deshacer=$(( sin_deshacer + 1 ))
  fi
}

comprobar_tras_muerte() {
  local n malas ultimo
  if [ -e "$MODELO" ]; then
    "$COMPROBAR_MODELO" "$MODELO" >"$RECURSOS.chk" 2>&1 || fallo "kill $1: damaged model file: $(cat "$RECURSOS.chk")"
    guardado_alguna_vez=1
    # The file is either the one seen last time, byte for byte, or a newer save: more Adam
    # steps. Anything else (an older or half-replaced network) would load but be wrong.
    local suma pasos
    suma=$(md5sum <"$MODELO")
    pasos=$(sed -nE 's/.* ([0-9]+) Adam steps$/\1/p' "$RECURSOS.chk")
    if [ "$suma" != "$suma_modelo" ]; then
      [ "$pasos" -gt "$pasos_modelo" ] || fallo "kill $1: the model file changed but its Adam steps went from $pasos_modelo to $pasos"
      guardados=$(( guardados + 1 ))
    fi
    suma_modelo=$suma
    pasos_modelo=$pasos
  elif [ "$guardado_alguna_vez" -eq 1 ]; then
    fallo "kill $1: the model file vanished after a finished save"
  fi
  ls "$RECURSOS" | grep -q "^$MODELO_NOMBRE\.tmp-" && muertes_en_guardado=$(( muertes_en_guardado + 1 ))
  n=$(filas)
  [ "$n" -ge $(( confirmadas - sin_deshacer )) ] || fallo "kill $1: $(( confirmadas - sin_deshacer - n )) confirmed presses lost (log has $n rows, $confirmadas confirmed, $sin_deshacer undo keys)"
  [ "$n" -le $(( confirmadas + sin_confirmar )) ] || fallo "kill $1: log has $n rows, more than the $(( confirmadas + sin_confirmar )) presses made"
  malas=$(tail -n +2 "$LOG" | grep -cvP "$FILA_RE" || true)
  [ "$malas" -eq 0 ] || fallo "kill $1: $malas torn or merged rows: $(tail -n +2 "$LOG" | grep -vnP "$FILA_RE" | head -3 | tr '\r' '~')"
  ultimo=$(tail -c 2 "$LOG" | od -An -tx1 | tr -d ' \n')
  [ "$ultimo" = 0d0a ] || fallo "kill $1: the log does not end in CR LF"
  python3 "$COMPROBAR_DIARIO" "$LOG" "$DIARIO" >"$RECURSOS.chk" 2>&1 || fallo "kill $1: $(cat "$RECURSOS.chk")"
  if [ -f "$ANTES_DESHACER" ]; then
    # The cut is one ftruncate: the row is there whole or gone, never part of it.
    cmp -s "$LOG" "$ANTES_DESHACER" || cmp -s "$LOG" <(head -n -1 "$ANTES_DESHACER") ||
      fallo "kill $1: after an undo key the log is neither as before it nor without its last row"
    rm -f "$ANTES_DESHACER"
  fi
  # The presses that may have landed are decided now: the log is the new baseline.
  confirmadas=$n
  sin_confirmar=0
  sin_deshacer=0
}

# The first six kills take the six moments once each, in a random order after the first
# (mode 4: let a cycle finish, to measure it and have a model file); the rest are drawn at
# random. So every run, the short sanitizer runs too, kills at every moment once.
plan=(0 1 2 3 5)
for ((k = ${#plan[@]} - 1; k > 0; k--)); do
  j=$(( RANDOM % (k + 1) )); t=${plan[k]}; plan[k]=${plan[j]}; plan[j]=$t
done
plan=(4 "${plan[@]}")
for i in $(seq "$MATAR"); do
  iniciar_programa
  if [ "$i" -le 6 ]; then modo=${plan[$((i - 1))]}; else modo=$(( RANDOM % 6 )); fi
  case $modo in
    0)  # during start-up: the loader reads the log and loads the model
      dormir_ms "$(azar_ms 600)"
      ;;
    1)  # right after a press whose handler may not have returned
      espera_grep '^INFO: Historial cargado\.' 20000 || fallo "no history line"
      pulsar
      dormir_ms "$(azar_ms 120)"
      ;;
    2)  # anywhere in a training cycle, with busy-path presses on top
      espera_grep '^INFO: Historial cargado\.' 20000 || fallo "no history line"
      pulsar confirmar
      for _ in $(seq $(( RANDOM % 3 ))); do pulsar confirmar; done
      dormir_ms "$(azar_ms $(( duracion_ajuste_ms + 500 )))"
      ;;
    3)  # inside the model save: from the moment its temporary appears, 0 to 15 ms on
      espera_grep '^INFO: Historial cargado\.' 20000 || fallo "no history line"
      pulsar confirmar
      temporal="$MODELO.tmp-$PROGRAMA_PID"
      fin=$(( $(ahora_ms) + 300000 ))
      # A busy wait with the shell's own test: the save lasts milliseconds.
      until [ -e "$temporal" ] || grep -qF "INFO: Modelo re-entrenado y guardado" "$SALIDA"; do
        programa_vivo || fallo "the program ended on its own before its save"
        [ "$(ahora_ms)" -lt "$fin" ] || fallo "the save did not start within 300 s"
      done
      dormir_ms "$(azar_ms 15)"
      ;;
    4)  # after a whole cycle, at a random moment of the prediction and display
      espera_grep '^INFO: Historial cargado\.' 20000 || fallo "no history line"
      pulsar confirmar
      espera_grep '^INFO: Entrenando con ' 300000 || fallo "no training line"
      t0=$(ahora_ms)
      espera_grep "^INFO: Modelo re-entrenado y guardado en '$MODELO_NOMBRE'\.\$" 300000 || fallo "no saved line"
      duracion_ajuste_ms=$(( $(ahora_ms) - t0 ))
      dormir_ms "$(azar_ms 200)"
      ;;
    5)  # right after an undo key (refused while a call is on its way, so after one is shown)
      espera_grep '^INFO: Historial cargado\.' 20000 || fallo "no history line"
      pulsar confirmar
      espera_grep "$LLAMADA_RE" 300000 || fallo "no call shown after a press"
      if [ $(( RANDOM % 2 )) -eq 0 ]; then
        deshacer_ultima confirmar
        pulsar  # and a press on top, landed or not
      else
        cp "$LOG" "$ANTES_DESHACER"
        deshacer_ultima
      fi
      dormir_ms "$(azar_ms 60)"
      ;;
  esac
  kill -9 "$PROGRAMA_PID" 2>/dev/null || true
  estado=0
  wait "$PROGRAMA_PID" 2>/dev/null || estado=$?
  PROGRAMA_PID=""
  # 137 is our SIGKILL; anything else means the program had ended on its own before it.
  [ "$estado" -eq 137 ] || fallo "kill $i: the program had already ended (status $estado)"
  ! grep -qE '(ERROR|WARNING): (Address|Leak|Thread)Sanitizer|runtime error:' "$SALIDA.err" || fallo "kill $i: sanitizer report"
  por_modo[$modo]=$(( ${por_modo[$modo]:-0} + 1 ))
  comprobar_tras_muerte "$i"
done

# One clean run: the next start removes what a killed save left, and closing leaves nothing.
iniciar_programa
en_memoria=$(filas)
[ "$en_memoria" -le 200 ] || en_memoria=200
esperar_linea "INFO: Historial cargado. $en_memoria jugadas en memoria."
if [ "$guardado_alguna_vez" -eq 1 ]; then
  esperar_linea "INFO: Modelo '$MODELO_NOMBRE' cargado."
fi
cerrar_y_esperar
extra=$(ls -A "$RECURSOS" | grep -vxE '.*\.(png|PNG)|GENdataset\.csv|GENllamadas\.csv|'"$MODELO_NOMBRE" || true)
[ -z "$extra" ] || fallo "stray files left in the resource directory: $extra"

echo "kills: $MATAR (start-up ${por_modo[0]:-0}, after a press ${por_modo[1]:-0}, in training ${por_modo[2]:-0}, in the save ${por_modo[3]:-0}, after a cycle ${por_modo[4]:-0}, after an undo ${por_modo[5]:-0})"
echo "kills that left a save's temporary behind: $muertes_en_guardado (fitting took about $duracion_ajuste_ms ms)"
# Every run with a confirmed press after the loader wrote calls: the check above was not
# made on an empty journal alone.
python3 "$COMPROBAR_DIARIO" "$LOG" "$DIARIO" >"$RECURSOS.chk" 2>&1 || fallo "after the clean run: $(cat "$RECURSOS.chk")"
grep -qE '^journal: [1-9][0-9]* rows' "$RECURSOS.chk" || fallo "no call was ever written: $(cat "$RECURSOS.chk")"
cat "$RECURSOS.chk"
echo "log rows: $(filas), all whole; model file: $([ -e "$MODELO" ] && echo "loads whole, replaced by $guardados saves, $pasos_modelo Adam steps" || echo 'never saved')"
rm -f "$RECURSOS.chk" "$SALIDA" "$SALIDA.err" "$ANTES_DESHACER"
echo "PASS: crash consistency"
