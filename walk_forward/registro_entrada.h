#pragma once
// The evaluator's input: every outcome of an outcome log, read only, and the log the program
// itself uses when no other is named.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane {

// A failure the evaluator reports in one line and ends on: its message is the line's text
// after "ERROR: " (in Spanish, naming the file or the option).
class ErrorEvaluacion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every outcome of the log, oldest first, each "BANKER", "PLAYER" or "TIE", counted as the
// program counts them when it loads its history (outcome_log/lector_resultados_csv.h). Only
// a regular file (or a link to one) is read, and it is never written. Throws ErrorEvaluacion
// for a missing file, anything that is not a regular file, or a failed read.
std::vector<std::string> leer_resultados_registro(const std::filesystem::path& archivo);

// The outcome log the program uses, found as the program finds its resource directory
// (program_control/recursos.h): for an installed executable (a bin/ folder whose
// ../share/quorvane holds the packaged pictures) "GENdataset.csv" in the user's data folder
// ($XDG_DATA_HOME/quorvane, else ~/.local/share/quorvane); otherwise in the working folder.
std::filesystem::path registro_por_defecto();

// The hands a replay covers and the history before them.
struct TramoRegistro {
  std::vector<std::string> previas;  // up to 200 outcomes before the first replayed hand
  std::vector<std::string> manos;    // the replayed hands
  std::size_t total = 0;             // outcomes in the log
};

// The last `ultimas` outcomes of `resultados` (all of them for 0), with the history the
// program would have loaded before them. Throws ErrorEvaluacion when the log holds no
// outcome or fewer than `ultimas`.
TramoRegistro tramo_a_repetir(const std::vector<std::string>& resultados, std::size_t ultimas);

}  // namespace quorvane
