#pragma once

// The outcome log: "GENdataset.csv", one CSV row per entered play.
//
//   WINNER,VALUE<CR LF>
//   BANKER,-1.2345<CR LF>
//   TIE,4.0<CR LF>
//
// WINNER is the outcome in upper case; VALUE is a uniform draw from [-5.0, 5.0] rounded
// to 4 places that nothing reads back. The program only grows it, apart from taking back
// its own last append. The operations run with the caller's history lock held. Appends and
// undos also hold an exclusive lock on the file itself (flock), so that two processes on one
// log never cut each other's rows.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostico/diagnostico.h"
#include "outcome_log/lector_resultados_csv.h"

namespace quorvane {

inline constexpr std::size_t MAX_HISTORY_FOR_TRAINING_LSTM = 200;

// The file as fstat gave it, and its last bytes: what a note of where the log ends is
// checked against.
struct HuellaRegistro {
  dev_t dispositivo = 0;
  ino_t inodo = 0;
  off_t tamano = 0;
  struct timespec cambio {};  // st_ctim
  std::array<char, 32> cola{};
  bool con_cola = false;  // false when they could not be read: the note is then not used
};

// Where the log was last seen to end: after a whole row, inside a row, or inside a quoted
// field, which an append must know and only a read from the start can tell in general. The
// caller keeps one per log, guarded as the log is (the program: under its history lock), and
// hands it to every read, append and undo of that log; they keep it up to date. Its fields
// are this library's own.
//
// `filas` is how many outcome rows the file holds, counted as the reader counts them (a row
// counts when its first field is an outcome; the header, blank and other rows do not; a row
// left open at the end counts as the append that ends it will make it count), so that an
// append knows its row's ordinal without a read. Empty when not known: the note was taken
// by an append that found the file changed by someone else, whose rows it cannot count.
struct NotaRegistro {
  bool valida = false;
  HuellaRegistro huella;
  LectorResultadosCsv::Final final = LectorResultadosCsv::Final::fin_de_fila;
  std::optional<std::uint64_t> filas;
};

// How long an append or an undo waits for another process to let go of the file's lock.
// Far above what an append holds it for (a write and an fsync), far below a freeze.
inline constexpr int ESPERA_CERROJO_REGISTRO_MS = 200;

// What one append added to the file, so that it can be taken back.
struct FilaRegistrada {
  std::uintmax_t longitud_anterior = 0;   // file length before the append
  std::uintmax_t longitud_posterior = 0;  // file length right after it
  std::string anadido;                    // exactly the bytes the append wrote
  std::uintmax_t dispositivo = 0;         // the file it went to (st_dev, st_ino), so that a
  std::uintmax_t inodo = 0;               // file put in its place is never cut
  // How the file ended in front of the append, for the note once the append is taken back;
  // empty when not known.
  std::optional<LectorResultadosCsv::Final> final_previo;
  // The row's ordinal among the file's outcome rows (1 = the first), when the append knew
  // how many the file held before it: from the note, or 0 for a file it found empty. Empty
  // when not known (another writer changed the file since the note), or when the row is no
  // outcome. Never a guess: an ordinal here is exact for the file as the append found it.
  std::optional<std::uint64_t> jugada;
  // The outcome rows in front of the append, for the note once the append is taken back.
  std::optional<std::uint64_t> filas_previas;
};

// What an undo did with the file.
enum class ResultadoDeshacer {
  quitada,  // the row is gone from the file
  dejada,   // the file no longer ends with it, or could not be cut: it stays
  ocupada,  // another process held the file's lock: nothing was done, the undo can be retried
};

// Appends one row for `resultado_ganador` (any case; written upper-cased), with the header
// row in front when the file is missing or empty. A last row without its line break gets
// one first, and a quoted field left open at the end of the file is closed first ('"' and
// CR LF, with an ADVERTENCIA line), so the next read sees the new row. The whole addition
// goes out in a single write(2) on an O_APPEND descriptor and is fsync'd before the call
// returns, so an interruption leaves either the old file or the old file plus the complete
// addition; a short write or a failed fsync cuts the addition off again. Only a regular
// file (or a link to one) is written: a FIFO, a device or a directory at the path is
// refused at once. Draws VALUE from `generador` (one draw per call, also when the write
// fails). When the row was written and `registrada` is given, fills it.
//
// How the file ends is taken from `nota` while it describes the file as it is; otherwise
// from the file's last byte alone (a line break: after a whole row; anything else: inside a
// row), so an append given a note never reads more than the file's last 32 bytes. Without
// a note the file is read through. Either way `nota`, when given, describes the file after
// the append.
//
// The file's exclusive lock is held from before the first look at it until the addition is
// synced or cut off again; when another process holds it for longer than
// ESPERA_CERROJO_REGISTRO_MS the append fails. Never throws; a failure prints
// "ERROR: No se pudo escribir en el archivo CSV: {reason}" and returns false.
bool registrar_jugada_en_csv(const std::filesystem::path& archivo_csv,
                             std::string_view resultado_ganador,
                             std::mt19937_64& generador,
                             const SalidaDiagnostico& salida,
                             FilaRegistrada* registrada = nullptr,
                             NotaRegistro* nota = nullptr);

// Takes back the append `registrada`: cuts the file back to longitud_anterior and fsyncs it,
// but only when it is still the same regular file, exactly longitud_posterior bytes long
// and ending with `anadido`; the check and the cut are made holding the file's exclusive
// lock, so no other process's append can land between them. Otherwise leaves the file as it
// is, prints "ADVERTENCIA: No se quitó la jugada de '{file}': {reason}" and returns
// `dejada`. When another process holds the lock for longer than ESPERA_CERROJO_REGISTRO_MS,
// does nothing, prints that line with the reason and "vuelva a deshacer", and returns
// `ocupada`. The cut is one ftruncate(2), so an interruption leaves the file with the row
// or without it, never torn. Returns `quitada` when the row is gone from the file; should
// the fsync after the cut fail, it is gone but maybe not yet on disk, and an ADVERTENCIA
// line says so. `nota`, when given, describes the file afterwards when that is known, and
// is emptied otherwise. Never throws. The caller holds the history lock.
ResultadoDeshacer deshacer_jugada_en_csv(const std::filesystem::path& archivo_csv,
                                         const FilaRegistrada& registrada,
                                         const SalidaDiagnostico& salida,
                                         NotaRegistro* nota = nullptr);

// Replaces `historial` with the last MAX_HISTORY_FOR_TRAINING_LSTM outcomes of the file,
// oldest first, each exactly "BANKER", "PLAYER" or "TIE". Only a regular file (or a link
// to one) is read; anything else is an ERROR at once. Streams the file through a
// fixed buffer, so memory stays bounded whatever its size. A row counts when its first
// field, read as UTF-8, trimmed of white space as Python's str.strip() does and
// upper-cased, is an outcome; the header does not count because "WINNER" is not one.
// Never throws. Prints exactly one line:
//   "INFO: Historial cargado. {n} jugadas en memoria."
//   "INFO: Archivo de datos '{file}' no encontrado. Se creará uno nuevo."  (history empty)
//   "ERROR: No se pudo leer el archivo CSV '{file}': {reason}"              (history empty)
// `nota`, when given, then describes where the file ends and how many outcome rows it holds,
// if it did not change during the read, and is emptied otherwise.
//
// `visor`, when given, sees every outcome of the file in order as codes (0 BANKER, 1 PLAYER,
// 2 TIE), a chunk's worth at a time, so that a caller can go through a log of any size in
// the same read without keeping its outcomes. Returns whether the file was read through (a
// missing file too: it holds no rows); after a failed read the visor has seen only part.
using VisorResultados = std::function<void(const std::vector<std::uint8_t>& codigos)>;
bool cargar_historial_para_lstm_desde_csv(const std::filesystem::path& archivo_csv,
                                          std::vector<std::string>& historial,
                                          const SalidaDiagnostico& salida,
                                          NotaRegistro* nota = nullptr,
                                          const VisorResultados& visor = {});

// VALUE text: `valor` rounded to 4 decimal places, in the shortest fixed-point form that
// reads back as the same double, with at least one digit after the point and never an
// exponent: 2.5 -> "2.5", 4.0 -> "4.0", -0.00004 -> "-0.0".
std::string formatear_valor_csv(double valor);

}  // namespace quorvane
