#pragma once
// Where each named weight tensor lives in the network's one flat parameter vector.
//
// Every tensor is stored so that its bytes, read in order, are the row-major array of the
// shape given here (the shape the model file's dataset has). For a kernel of shape
// (inputs, outputs) that is the column-major matrix (outputs × inputs), which is how the
// layer code maps it: y = W·x with W (outputs × inputs). LSTM kernels put the four gates
// side by side along the output axis in the order input, forget, cell candidate, output.
#include <Eigen/Core>
#include <string>
#include <vector>

#include "sequence_model/configuracion_red.h"

namespace quorvane {

struct TramoPesos {
  std::string nombre;                // e.g. "lstm_1/forward/kernel"
  std::vector<Eigen::Index> forma;   // row-major shape, e.g. (8, 300)
  Eigen::Index inicio = 0;           // offset in the flat vector
  Eigen::Index tamano = 0;           // product of `forma`
};

// Index of each tensor in the list that disposicion_pesos() returns.
enum IndiceTramo : int {
  EMBEDDING = 0,
  LSTM1_ADELANTE = 1,   // kernel, recurrent kernel, bias follow at +0, +1, +2
  LSTM1_ATRAS = 4,
  LSTM2_ADELANTE = 7,
  LSTM2_ATRAS = 10,
  DENSA1_KERNEL = 13,
  DENSA1_BIAS = 14,
  DENSA2_KERNEL = 15,
  DENSA2_BIAS = 16,
  NUMERO_TRAMOS = 17,
};

// The 17 tensors of a network with configuration `c`, in storage order, packed without gaps.
std::vector<TramoPesos> disposicion_pesos(const ConfiguracionRed& c);
Eigen::Index numero_pesos(const ConfiguracionRed& c);

}  // namespace quorvane
