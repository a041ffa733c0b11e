#pragma once
// The settings of one network: its layer sizes and its compile settings. A network built by
// `construir_modelo_lstm` gets `por_defecto()`; a network loaded from the model file gets the
// settings stored with it, so none of these may be assumed constant elsewhere.
#include <string>

namespace quorvane {

struct ConfiguracionRed {
  int vocabulario = 3;         // embedding rows: codes 0 .. vocabulario-1 are accepted
  int clases_salida = 3;       // width of the softmax output
  int longitud_secuencia = 15; // outcomes per window
  int embedding_dim = 8;
  int unidades_capa_1 = 75;    // per direction
  int unidades_capa_2 = 75;    // per direction
  int unidades_densa = 25;
  double tasa_dropout = 0.3;   // each of the three dropout layers, training only
  double factor_l2 = 0.005;    // on the hidden dense layer's kernel
  double tasa_aprendizaje = 0.01;
  double beta_1 = 0.9;
  double beta_2 = 0.999;
  double epsilon = 1e-7;

  static ConfiguracionRed por_defecto();

  // Empty when every size and rate is in range, else a text naming the first bad setting.
  // Sizes are capped (units ≤ 4096, vocabulary ≤ 1024, ...) so that a hostile model file
  // cannot make us allocate gigabytes.
  std::string error_validacion() const;

  bool operator==(const ConfiguracionRed&) const = default;
};

// Upper bounds for a configuration that is accepted at all.
inline constexpr int MAX_UNIDADES_RED = 4096;
inline constexpr int MAX_VOCABULARIO_RED = 1024;
inline constexpr int MAX_LONGITUD_SECUENCIA_RED = 1024;
inline constexpr long long MAX_PESOS_RED = 16 * 1024 * 1024;

}  // namespace quorvane
