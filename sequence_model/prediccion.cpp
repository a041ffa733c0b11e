#include "sequence_model/prediccion.h"

#include <cmath>

namespace quorvane {

Prediccion repartir_prediccion(float p_banker, float p_player) {
  const float s = p_banker + p_player;
  // !(s > 0) also catches NaN; an infinite sum would give inf/inf = NaN shares.
  if (!(s > 0.0f) || !std::isfinite(s)) return {"PASS", 0.0};
  const float q_banker = p_banker / s;
  const float q_player = p_player / s;
  if (q_banker >= q_player) return {"BANKER", double(q_banker)};
  return {"PLAYER", double(q_player)};
}

}  // namespace quorvane
