#pragma once
// The journal of calls: "GENllamadas.csv" beside the outcome log, one row per play with the
// call that was in force when the play was entered.
//
//   PLAY,WINNER,CALL,CONFIDENCE,LEVEL,TIE,TIE_SIGNAL,CRC32<LF>
//   17,BANKER,PLAYER,0.6730999946594238,5,TIE,3,ad9433fe<LF>
//
// PLAY is the play's ordinal in the outcome log (1 = its first outcome row, counted as the
// log's reader counts them) and WINNER its outcome: together they pair a row with its play,
// and a row whose outcome is not the log's for that ordinal is never paired. CRC32 is the
// CRC-32 (zlib's) of the row's text before its last comma, in eight lower-case hex digits,
// so a row cut short or damaged anywhere is told from a whole one. Format in docs/record.md.
//
// One writer at a time per file: the caller serialises the calls below (program control makes
// them under its history lock, as it does the log's). No function here throws.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_record/llamada.h"
#include "diagnostico/diagnostico.h"

namespace quorvane {

inline constexpr const char* ARCHIVO_LLAMADAS = "GENllamadas.csv";

struct LlamadaAnotada {
  std::uint64_t jugada = 0;  // ordinal in the outcome log, from 1
  std::string resultado;     // "BANKER", "PLAYER" or "TIE"
  Llamada llamada;
  bool operator==(const LlamadaAnotada&) const = default;
};

// The row's text, line break included.
std::string fila_llamada(const LlamadaAnotada& anotada);
// The row in `linea` (one line without its line break), or nullopt with `motivo` saying why
// it is not one: wrong number of fields, checksum, a field out of range.
std::optional<LlamadaAnotada> leer_fila_llamada(std::string_view linea, std::string& motivo);

// Appends the row for `anotada` with one write(2) on an O_APPEND descriptor (the header in
// the same write when the file is missing or empty), so an interruption leaves the file
// without the row or with all of it. A last row cut short by an earlier interruption (no
// line break, no valid checksum) is cut off first, with an ADVERTENCIA line; a whole last
// row that only lacks its line break gets one. With `sincronizar` the file is fsync'd before
// the call returns. A short write or a failed fsync cuts the row off again. Only a regular
// file (or a link to one) is written. Refuses a row that could not be read back (an outcome
// or call text of its own, a level outside 0..7, a confidence outside [0, 1]). Returns
// whether the row is in the file; on failure prints
// "ERROR: No se pudo anotar la llamada en '{file}': {reason}".
bool anotar_llamada(const std::filesystem::path& archivo, const LlamadaAnotada& anotada, bool sincronizar,
                    const SalidaDiagnostico& salida);

// Takes back the newest row when it is the one of play `jugada` with outcome `resultado`: the
// file is cut back to where that row starts (one ftruncate, so never torn), and fsync'd with
// `sincronizar`. Anything else (no such file, no rows, a last row cut short or damaged, the
// last row another play's) leaves the file as it is, prints
// "ADVERTENCIA: No se quitó la llamada de la jugada {n} de '{file}': {reason}" and returns
// false.
bool quitar_ultima_llamada(const std::filesystem::path& archivo, std::uint64_t jugada, std::string_view resultado,
                           bool sincronizar, const SalidaDiagnostico& salida);

struct LecturaLlamadas {
  std::vector<LlamadaAnotada> filas;  // in file order
  long danadas = 0;                   // rows skipped: cut short, bad checksum, bad field
  bool existe = false;                // false for a missing file (no line printed)
};

// Every whole, valid row of the journal, in file order. A damaged row is skipped with one
// line "ADVERTENCIA: Se omite la fila {line} de '{file}': {reason}." (the first ten; then one
// line for how many more), and reading goes on with the next row. A file that is not a
// regular file, or fails to read, gives what was read so far and an ERROR line.
LecturaLlamadas leer_llamadas(const std::filesystem::path& archivo, const SalidaDiagnostico& salida);

struct Emparejamiento {
  std::vector<ParJugada> pares;  // one per outcome of the log, in its order
  long sin_llamada = 0;          // plays with no row (or no row that fits)
  long no_coinciden = 0;         // rows whose outcome is not the log's for their ordinal
  long fuera_del_registro = 0;   // rows for ordinals past the log's end
  long reemplazadas = 0;         // older rows of an ordinal a newer row also holds
};

// Pairs the log's outcomes (oldest first; ordinal k is resultados[k - 1]) with the journal's
// rows. An ordinal's newest row counts (a play taken back and entered again has a second
// row); it pairs only when its outcome is the log's. Prints one ADVERTENCIA line for the rows
// that could not be paired, if any.
Emparejamiento emparejar_llamadas(const std::vector<std::string>& resultados, const std::vector<LlamadaAnotada>& filas,
                                  const SalidaDiagnostico& salida);

// CRC-32 with zlib's polynomial; "123456789" gives cbf43926.
std::uint32_t crc32_llamadas(std::string_view datos);

}  // namespace quorvane
