#pragma once
// Training windows cut from the history.
#include <Eigen/Core>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

// One window per row, oldest outcome first: (n × sequence length) outcome codes.
using MatrizVentanas = Eigen::Matrix<std::int32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using VectorEtiquetas = Eigen::Matrix<std::int32_t, Eigen::Dynamic, 1>;

struct DatosEntrenamiento {
  MatrizVentanas ventanas;   // (n × 15)
  VectorEtiquetas etiquetas; // (n), the code that follows each window
  Eigen::Index numero() const { return ventanas.rows(); }
};

// Row k = codes of history[k .. k+14], label k = code of history[k+15]; a history of L ≥ 16
// outcomes gives L − 15 windows. Fewer than 16 outcomes, or any entry that is not exactly an
// outcome text, gives the empty result (n = 0): never a partial set.
DatosEntrenamiento preparar_datos_lstm(const std::vector<std::string>& historial);

}  // namespace quorvane
