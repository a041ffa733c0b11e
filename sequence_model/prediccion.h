#pragma once
#include <string>

namespace quorvane {

// "BANKER" or "PLAYER" with a confidence in [0.5, 1], or "PASS" with 0.0.
struct Prediccion {
  std::string texto;
  double confianza = 0.0;
  bool operator==(const Prediccion&) const = default;
};

// Shares the probability of the two sides between them, in float32 as the network gives it:
// the larger of p_banker/s and p_player/s with s = p_banker + p_player, BANKER on equality.
// A sum that is not a positive finite number (0, NaN) gives ("PASS", 0.0).
Prediccion repartir_prediccion(float p_banker, float p_player);

}  // namespace quorvane
