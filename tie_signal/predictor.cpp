#include "tie_signal/predictor.h"

#include <algorithm>

namespace quorvane {

Predictor::Predictor(int num_cards) {
  // Real division then truncation, as the deck count of the shoe itself.
  const int barajas = std::max(0, static_cast<int>(num_cards / 52.0));
  deck1.fill(4 * barajas);
  deck1[0] = 16 * barajas;
}

double Predictor::AA_predict(std::string_view str_numbers) {
  double sum = 0.0;
  for (char c : str_numbers) {
    if (c < '0' || c > '9') continue;
    const int v = c - '0';
    if (deck1[v] <= 0) continue;
    sum += dictAAVariation[v];
    --deck1[v];
  }
  counter1 = sum;
  return sum;
}

}  // namespace quorvane
