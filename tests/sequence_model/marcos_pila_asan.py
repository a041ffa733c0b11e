#!/usr/bin/env python3
"""Fails when a function of the given objects or archives both realigns its frame beyond 32
bytes and takes its frame from ASan's fake stack (the use-after-return check).

GCC 12 lays out such a frame against the real stack's realigned top; a fake-stack frame is not
realigned, so its 64-byte slots land 32 bytes off and the first aligned AVX-512 store faults.
This shows the fault on any processor, also one that could never run the AVX-512 code.
"""
import re
import subprocess
import sys

funcion_re = re.compile(r"^[0-9a-f]+ <(.*)>:$")
realinea_re = re.compile(r"\band\s+\$0x(f{8,16}[0-9a-f]*),%rsp")


def marcos_en_riesgo(ruta):
    """(function, alignment) for each function of `ruta` that does both."""
    salida = subprocess.run(["objdump", "-dr", "--no-show-raw-insn", ruta],
                            capture_output=True, text=True, check=True).stdout
    riesgo, funcion, alineacion, falsa = [], None, 0, False

    def cerrar():
        if funcion is not None and alineacion > 32 and falsa:
            riesgo.append((funcion, alineacion))

    for linea in salida.splitlines():
        m = funcion_re.match(linea)
        if m:
            cerrar()
            funcion, alineacion, falsa = m.group(1), 0, False
            continue
        m = realinea_re.search(linea)
        if m:
            mascara = int(m.group(1), 16)
            ancho = 64 if len(m.group(1)) > 8 else 32
            alineacion = max(alineacion, (1 << ancho) - mascara)
        if "__asan_stack_malloc" in linea:
            falsa = True
    cerrar()
    return riesgo


def main(rutas):
    if not rutas:
        print("uso: marcos_pila_asan.py OBJETO_O_ARCHIVO...", file=sys.stderr)
        return 2
    total = 0
    for ruta in rutas:
        riesgo = marcos_en_riesgo(ruta)
        total += len(riesgo)
        for funcion, alineacion in riesgo:
            print(f"{ruta}: {funcion}: frame aligned to {alineacion} bytes taken from ASan's fake stack")
    if total:
        print(f"{total} function(s) would fault under detect_stack_use_after_return", file=sys.stderr)
        return 1
    print(f"no frame over 32-byte alignment takes ASan's fake stack in {len(rutas)} file(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
