/*
 * Cuts a coded history into overlapping windows, each moved one outcome on from the last and
 * labelled with the outcome that follows it.
 */
#include "sequence_model/datos_entrenamiento.h"

#include "sequence_model/codificador_resultados.h"
#include "sequence_model/constantes_lstm.h"

namespace quorvane {

DatosEntrenamiento preparar_datos_lstm(const std::vector<std::string>& historial) {
  DatosEntrenamiento datos;
  // Even the empty result keeps 15 columns.
  datos.ventanas.resize(0, SEQUENCE_LENGTH_LSTM);
  // The length test comes first: a short history is never coded.
  if (historial.size() < static_cast<std::size_t>(SEQUENCE_LENGTH_LSTM) + 1) return datos;
  auto codigos = label_encoder_lstm.codificar(historial);
  if (!codigos) return datos;

  // With 20 outcomes n is 5, and the last label reads code 19, the final one.
  const Eigen::Index n = static_cast<Eigen::Index>(historial.size()) - SEQUENCE_LENGTH_LSTM;
  datos.ventanas.resize(n, SEQUENCE_LENGTH_LSTM);
  datos.etiquetas.resize(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (int t = 0; t < SEQUENCE_LENGTH_LSTM; ++t) datos.ventanas(i, t) = (*codigos)[i + t];
    datos.etiquetas(i) = (*codigos)[i + SEQUENCE_LENGTH_LSTM];
  }
  return datos;
}

}  // namespace quorvane
