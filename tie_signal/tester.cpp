#include "tie_signal/tester.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "tie_signal/game.h"
#include "tie_signal/predictor.h"

namespace quorvane {

namespace {
// Warm-up evaluations after start or reset that never raise the signal.
constexpr int kEvaluacionesCalentamiento = 5;
}  // namespace

Tester::Tester(std::mt19937_64& generador, int times, int number_cards,
               std::optional<std::vector<int>> sub, std::optional<std::vector<int>> sub1)
    : times(times),
      number_cards(number_cards),
      sub(std::move(sub)),
      sub1(std::move(sub1)),
      generador_(generador) {}

int Tester::banda_sig_tie(double s, double card_count) {
  if (s >= 1.15 && s < 1.2) return 3;
  if (s >= 1.2 && s < 1.3) return 5;
  if (s >= 1.3 && s < 1.35 && card_count >= -0.75 && card_count <= 0.75) return 5;
  return 0;
}

double Tester::tie_score(int ties, int hands) {
  // Below 2^53 for any int arguments, so both conversions are exact.
  const double numerador = static_cast<double>(std::int64_t{1'000'000} * ties);
  const double denominador = static_cast<double>(std::int64_t{95'156} * hands);
  return numerador / denominador;
}

std::string Tester::texto_cartas_vistas(const std::optional<std::vector<int>>& cartas) {
  std::string texto;
  if (!cartas) return texto;
  for (int v : *cartas) texto += std::to_string(v);
  return texto;
}

void Tester::run() {
  sig_tie = 0;
  Game game(number_cards / 52.0, sub, generador_);  // ErrorRemocionCarta leaves from here

  for (int i = 0; i < times; ++i) {
    try {
      game.distribute();
    } catch (const ErrorZapatoAgotado&) {
      break;  // the hand in progress is not tallied
    }
    switch (game.simulate()) {
      case 'B': ++vi_b; break;
      case 'P': ++vi_p; break;
      default: ++vi_x; break;
    }
  }

  const int hands = vi_b + vi_p + vi_x;
  if (hands == 0) return;

  Predictor predictor(number_cards);
  puntuacion_tie = tie_score(vi_x, hands);
  valor_conteo = predictor.AA_predict(texto_cartas_vistas(sub1));

  // No upper bound in practice; saturate rather than overflow.
  if (contador_1 < std::numeric_limits<int>::max()) ++contador_1;
  if (contador_1 <= kEvaluacionesCalentamiento) return;
  sig_tie = banda_sig_tie(puntuacion_tie, valor_conteo);
}

}  // namespace quorvane
