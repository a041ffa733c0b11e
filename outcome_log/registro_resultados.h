#pragma once

// The outcome log: "GENdataset.csv", one CSV row per entered play.
//
//   WINNER,VALUE<CR LF>
//   BANKER,-1.2345<CR LF>
//   TIE,4.0<CR LF>
//
// WINNER is the outcome in upper case; VALUE is a uniform draw from [-5.0, 5.0] rounded
// to 4 places that nothing reads back. The file only grows. Both operations run with the
// caller's history lock held; this library takes no locks of its own.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

using SalidaDiagnostico = std::function<void(const std::string&)>;  // one whole line, no '\n'

inline constexpr std::size_t MAX_HISTORY_FOR_TRAINING_LSTM = 200;

// Appends one row for `resultado_ganador` (any case; written upper-cased), with the header
// row in front when the file is missing or empty. The whole addition goes out in a single
// write(2) on an O_APPEND descriptor and is fsync'd, so an interruption leaves either the
// old file or the old file plus the complete row. Draws VALUE from `generador` (one draw
// per call, also when the write fails). Never throws; a failure prints
// "ERROR: No se pudo escribir en el archivo CSV: {reason}" and returns false.
bool registrar_jugada_en_csv(const std::filesystem::path& archivo_csv,
                             std::string_view resultado_ganador,
                             std::mt19937_64& generador,
                             const SalidaDiagnostico& salida);

// Replaces `historial` with the last MAX_HISTORY_FOR_TRAINING_LSTM outcomes of the file,
// oldest first, each exactly "BANKER", "PLAYER" or "TIE". Streams the file through a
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
