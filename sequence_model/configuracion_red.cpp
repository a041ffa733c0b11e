/*
 * Fills in the default settings and checks a configuration in two stages: each setting against its
 * own range, then the number of weights that the sizes imply together. An empty string means
 * accepted, in the helper as in the public check. The first failure ends the check and its text is
 * returned.
 */
#include "sequence_model/configuracion_red.h"

#include <cmath>

#include "sequence_model/codificador_resultados.h"
#include "sequence_model/constantes_lstm.h"

namespace quorvane {

ConfiguracionRed ConfiguracionRed::por_defecto() {
  ConfiguracionRed c;
  c.vocabulario = NUMERO_RESULTADOS_LSTM;
  c.clases_salida = NUMERO_RESULTADOS_LSTM;
  c.longitud_secuencia = SEQUENCE_LENGTH_LSTM;
  c.embedding_dim = EMBEDDING_DIM_LSTM;
  c.unidades_capa_1 = LSTM_UNITS_LAYER_1;
  c.unidades_capa_2 = LSTM_UNITS_LAYER_2;
  c.unidades_densa = LSTM_DENSE_UNITS;
  c.tasa_dropout = LSTM_DROPOUT_RATE;
  c.factor_l2 = LSTM_L2_REGULARIZATION;
  c.tasa_aprendizaje = LSTM_LEARNING_RATE;
  c.beta_1 = 0.9;
  c.beta_2 = 0.999;
  c.epsilon = 1e-7;
  return c;
}

namespace {

// Both bounds are inclusive; NaN and infinities are rejected whatever the bounds.
std::string fuera_de_rango(const char* nombre, double valor, double minimo, double maximo) {
  if (std::isfinite(valor) && valor >= minimo && valor <= maximo) return {};
  return std::string(nombre) + " = " + std::to_string(valor) + " está fuera de [" + std::to_string(minimo) + ", " +
         std::to_string(maximo) + "]";
}

}  // namespace

std::string ConfiguracionRed::error_validacion() const {
  const struct {
    const char* nombre;
    double valor, minimo, maximo;
  } reglas[] = {
      {"vocabulario", double(vocabulario), 1, MAX_VOCABULARIO_RED},
      {"clases_salida", double(clases_salida), 1, MAX_VOCABULARIO_RED},
      {"longitud_secuencia", double(longitud_secuencia), 1, MAX_LONGITUD_SECUENCIA_RED},
      {"embedding_dim", double(embedding_dim), 1, MAX_UNIDADES_RED},
      {"unidades_capa_1", double(unidades_capa_1), 1, MAX_UNIDADES_RED},
      {"unidades_capa_2", double(unidades_capa_2), 1, MAX_UNIDADES_RED},
      {"unidades_densa", double(unidades_densa), 1, MAX_UNIDADES_RED},
      // A rate of 1 would drop everything and divide by zero in the inverted scaling.
      {"tasa_dropout", tasa_dropout, 0, 0.999},
      {"factor_l2", factor_l2, 0, 1e6},
      {"tasa_aprendizaje", tasa_aprendizaje, 0, 1e6},
      {"beta_1", beta_1, 0, 0.999999},
      {"beta_2", beta_2, 0, 0.999999999},
      {"epsilon", epsilon, 0, 1},
  };
  // Ranges are checked before the sum below, so its sizes are positive and capped and the products
  // fit in long long.
  for (const auto& r : reglas) {
    std::string e = fuera_de_rango(r.nombre, r.valor, r.minimo, r.maximo);
    if (!e.empty()) return e;
  }
  // Sizes in range can still multiply up to gigabytes; the default network has 189,877.
  const long long e = embedding_dim, h1 = unidades_capa_1, h2 = unidades_capa_2, d = unidades_densa;
  // An LSTM layer has 2 directions of 4 gates, each with h rows over input, recurrent state and
  // bias. By default layer 1 has 2·4·75·(8 + 75 + 1) = 50,400 weights; layer 2 reads both
  // directions of layer 1, hence 2·h1, and has 2·4·75·(150 + 75 + 1) = 135,600.
  const long long total = (long long)vocabulario * e + 2 * 4 * h1 * (e + h1 + 1) + 2 * 4 * h2 * (2 * h1 + h2 + 1) +
                          2 * h2 * d + d + d * clases_salida + clases_salida;
  // A total equal to the limit is still accepted.
  if (total > MAX_PESOS_RED)
    return "la red tendría " + std::to_string(total) + " pesos, más de " + std::to_string(MAX_PESOS_RED);
  return {};
}

}  // namespace quorvane
