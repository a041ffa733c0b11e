#pragma once

// The outcome log: "GENdataset.csv", one CSV row per entered play.
//
//   WINNER,VALUE<CR LF>
//   BANKER,-1.2345<CR LF>
//   TIE,4.0<CR LF>
//
// WINNER is the outcome in upper case; VALUE is a uniform draw from [-5.0, 5.0] rounded
// to 4 places that nothing reads back. The program only grows it, apart from taking back
// its own last append. The operations run with the caller's history lock held; the only
// lock of this library guards small notes of where each log was last seen to end.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostico/diagnostico.h"

namespace quorvane {

inline constexpr std::size_t MAX_HISTORY_FOR_TRAINING_LSTM = 200;

// What one append added to the file, so that it can be taken back.
struct FilaRegistrada {
  std::uintmax_t longitud_anterior = 0;   // file length before the append
  std::uintmax_t longitud_posterior = 0;  // file length right after it
  std::string anadido;                    // exactly the bytes the append wrote
  std::uintmax_t dispositivo = 0;         // the file it went to (st_dev, st_ino), so that a
  std::uintmax_t inodo = 0;               // file put in its place is never cut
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
// fails). When the row was written and `registrada` is given, fills it. Never throws; a
// failure prints "ERROR: No se pudo escribir en el archivo CSV: {reason}" and returns false.
bool registrar_jugada_en_csv(const std::filesystem::path& archivo_csv,
                             std::string_view resultado_ganador,
                             std::mt19937_64& generador,
                             const SalidaDiagnostico& salida,
                             FilaRegistrada* registrada = nullptr);

// Takes back the append `registrada`: cuts the file back to longitud_anterior and fsyncs it,
// but only when it is still the same regular file, exactly longitud_posterior bytes long
// and ending with `anadido`. Otherwise leaves the file as it is, prints
// "ADVERTENCIA: No se quitó la jugada de '{file}': {reason}" and returns false. The cut is
// one ftruncate(2), so an interruption leaves the file with the row or without it, never
// torn. Returns true when the row is gone from the file; should the fsync after the cut
// fail, it is gone but maybe not yet on disk, and an ADVERTENCIA line says so. Never
// throws. The caller holds the history lock.
bool deshacer_jugada_en_csv(const std::filesystem::path& archivo_csv,
                            const FilaRegistrada& registrada,
                            const SalidaDiagnostico& salida);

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
void cargar_historial_para_lstm_desde_csv(const std::filesystem::path& archivo_csv,
                                          std::vector<std::string>& historial,
                                          const SalidaDiagnostico& salida);

// VALUE text: `valor` rounded to 4 decimal places, in the shortest fixed-point form that
// reads back as the same double, with at least one digit after the point and never an
// exponent: 2.5 -> "2.5", 4.0 -> "4.0", -0.00004 -> "-0.0".
std::string formatear_valor_csv(double valor);

}  // namespace quorvane
