#pragma once
// The evaluation's figures as text for the terminal, as CSV and as JSON (formats in
// docs/record.md).
#include <cstddef>
#include <filesystem>
#include <string>

#include "walk_forward/evaluacion.h"

namespace quorvane {

// What was replayed, for the report's opening lines.
struct DescripcionEntrada {
  std::filesystem::path registro;
  std::size_t total = 0;    // outcomes in the log
  std::size_t previas = 0;  // history before the first replayed hand
  std::size_t manos = 0;    // replayed hands
};

std::string informe_texto(const ResultadoEvaluacion& resultado, const DescripcionEntrada& entrada);

// One row per seed and group of calls:
//   seed,group,calls,hits,rate,lower,upper,always_banker,break_even
// groups banker_player, banker, player, level_3 .. level_7 (and any other level with calls),
// tie (calls = signals; always_banker empty; break_even 1/9), and the counts pass,
// pass_training, side_call_on_tie, no_call (calls = the count, the rest empty).
std::string informe_csv(const ResultadoEvaluacion& resultado);

// Everything informe_texto says, and each seed's running series.
std::string informe_json(const ResultadoEvaluacion& resultado, const DescripcionEntrada& entrada);

// Writes `contenido` to a temporary beside `archivo` and renames it over, so a failed run
// never leaves half a file. Throws ErrorEvaluacion naming the file.
void escribir_archivo(const std::filesystem::path& archivo, const std::string& contenido);

}  // namespace quorvane
