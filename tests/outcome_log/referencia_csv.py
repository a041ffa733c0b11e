"""Reads outcome logs the way the log is meant to be read, as the reference for the C++ reader.

    referencia_csv.py <folder> <n>

Reads <folder>/0.csv ... <folder>/<n-1>.csv as UTF-8 text with Python's csv module and prints
one line per file: the rows' first fields that, stripped and upper-cased, are an outcome,
separated by spaces.
"""
import csv
import sys

OUTCOMES = {"BANKER", "PLAYER", "TIE"}

folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(f"{folder}/{i}.csv", newline="", encoding="utf-8") as f:
        kept = [row[0].strip().upper() for row in csv.reader(f) if row]
    print(" ".join(k for k in kept if k in OUTCOMES))
