#!/usr/bin/env python3
"""Checks the journal of calls against the outcome log, from outside the program.

    comprobar_diario.py LOG JOURNAL

After a kill at any moment:
  - every line after the header is a whole row: eight fields, its CRC-32 (zlib's, of the
    text before the last comma) right, and the file ends with a line break, so no row is
    torn;
  - the newest row of each ordinal the log holds has that play's outcome: no call is paired
    with another play (an ordinal off by one would give another outcome two times in three);
  - rows for ordinals past the log's end (a play taken back whose row the kill kept) come
    only after every row of the log's plays, at the end of the file.
Prints the number of rows and how many pair; exit status 1 with the reason otherwise.
"""
import sys
import zlib

CABECERA = "PLAY,WINNER,CALL,CONFIDENCE,LEVEL,TIE,TIE_SIGNAL,CRC32"
RESULTADOS = {"BANKER", "PLAYER", "TIE"}
LLAMADAS = {"BANKER", "PLAYER", "PASS", "Training..."}


def fallo(motivo):
    print("journal: " + motivo)
    sys.exit(1)


def main():
    log_ruta, diario_ruta = sys.argv[1], sys.argv[2]
    with open(log_ruta, "rb") as f:
        filas_log = f.read().decode().split("\r\n")
    resultados = [fila.split(",")[0] for fila in filas_log[1:] if fila]
    try:
        with open(diario_ruta, "rb") as f:
            datos = f.read()
    except FileNotFoundError:
        print("journal: none yet")
        return
    if not datos:
        print("journal: empty")
        return
    if not datos.endswith(b"\n"):
        fallo("the file does not end with a line break: a torn row %r" % datos[-60:])
    lineas = datos.decode().split("\n")[:-1]
    if lineas[0] != CABECERA:
        fallo("the first line is not the header: %r" % lineas[0])
    nuevas = {}
    pasado_el_final = False
    for numero, linea in enumerate(lineas[1:], start=2):
        campos = linea.split(",")
        if len(campos) != 8:
            fallo("line %d has %d fields: %r" % (numero, len(campos), linea))
        cuerpo = linea[: linea.rfind(",")]
        if "%08x" % zlib.crc32(cuerpo.encode()) != campos[7]:
            fallo("line %d has a wrong checksum: %r" % (numero, linea))
        jugada = int(campos[0])
        if campos[1] not in RESULTADOS or campos[2] not in LLAMADAS or not 0 <= int(campos[4]) <= 7:
            fallo("line %d has a field out of range: %r" % (numero, linea))
        if jugada > len(resultados):
            pasado_el_final = True
        elif pasado_el_final:
            fallo("line %d (play %d) comes after a row past the log's end" % (numero, jugada))
        nuevas[jugada] = campos[1]
    emparejadas = 0
    for jugada, resultado in nuevas.items():
        if jugada > len(resultados):
            continue
        if resultados[jugada - 1] != resultado:
            fallo("the newest row of play %d says %s, the log's play %d is %s"
                  % (jugada, resultado, jugada, resultados[jugada - 1]))
        emparejadas += 1
    print("journal: %d rows, %d plays with their call, %d past the log's end"
          % (len(lineas) - 1, emparejadas, sum(1 for j in nuevas if j > len(resultados))))


main()
