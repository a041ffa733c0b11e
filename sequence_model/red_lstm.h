#pragma once
// The outcome network: its settings, its weights in one flat vector, Adam's state in the same
// layout, and the operations the training cycle and the prediction need.
#include <Eigen/Core>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "sequence_model/configuracion_red.h"
#include "sequence_model/datos_entrenamiento.h"
#include "sequence_model/disposicion_pesos.h"
#include "sequence_model/capas_red.h"
#include "sequence_model/grupo_hilos.h"

namespace quorvane {

class RedLstm {
 public:
  // All weights zero and a fresh optimiser; construir_modelo_lstm() gives initialised weights.
  // Throws std::invalid_argument when the configuration is out of range.
  explicit RedLstm(const ConfiguracionRed& configuracion);

  const ConfiguracionRed& configuracion() const { return c_; }
  int ancho_salida() const { return c_.clases_salida; }  // width of the last layer
  const std::vector<TramoPesos>& tramos() const { return tramos_; }

  // Flat vectors, all numero_pesos() long, laid out as tramos() says.
  Eigen::VectorXf& pesos() { return theta_; }
  const Eigen::VectorXf& pesos() const { return theta_; }
  Eigen::VectorXf& momento_1() { return m_; }
  const Eigen::VectorXf& momento_1() const { return m_; }
  Eigen::VectorXf& momento_2() { return v_; }
  const Eigen::VectorXf& momento_2() const { return v_; }
  const Eigen::VectorXf& gradiente() const { return grad_; }  // of the last paso()
  std::int64_t pasos_adam() const { return pasos_; }
  void fijar_pasos_adam(std::int64_t pasos) { pasos_ = pasos; }
  Eigen::Index numero_pesos() const { return theta_.size(); }

  // Glorot-uniform kernels, orthogonal recurrent kernels, uniform ±0.05 embedding, zero
  // biases but 1 on the LSTM forget gates; resets the optimiser.
  void inicializar(std::mt19937_64& generador);

  // (n × clases) probabilities, one row per window, dropout off. Throws
  // std::invalid_argument for windows the network does not take (length, codes).
  Eigen::MatrixXf predecir(const MatrizVentanas& ventanas) const;

  // One Adam step on one batch. Dropout masks come from *dropout; nullptr = no dropout.
  // Returns the batch's loss before the step.
  //
  // The batch is cut into chunks of TROZO_LOTE_RED windows whatever the thread count; each
  // chunk runs forward and backward into its own gradient buffer on the pool's threads, the
  // two directions of each LSTM layer as two tasks, and the buffers are summed in chunk
  // order; the LSTM weight matrices' gradient is formed over all chunks, in chunk order, in
  // parts of their rows shared out on the pool. Each chunk draws its dropout masks from its
  // own generator, seeded from *dropout in chunk order before the work is shared out (and
  // layer 1's directions from two generators seeded from that one). So the weights after a
  // step are the same bit for bit on 1 thread or on many.
  double paso(const MatrizVentanas& x, const VectorEtiquetas& y, std::mt19937_64* dropout);

  // Threads paso() may use, the calling thread included; hilos_de_la_maquina() unless set.
  int hilos() const { return hilos_; }
  void fijar_hilos(int hilos);

  // `epocas` passes over all windows, shuffled at each epoch with `generador`, in batches of
  // `lote` (the last batch of an epoch holds the rest); one Adam step per batch. Returns the
  // mean batch loss of the last epoch.
  double entrenar(const DatosEntrenamiento& datos, int epocas, int lote, std::mt19937_64& generador);

  // Fraction of windows whose most probable class is their label.
  double precision(const DatosEntrenamiento& datos) const;

 private:
  // Adam's constants for the next step (which it counts), and that step on one slice.
  struct Adam {
    float b1, b2, eps, tam_paso, raiz_bc2;
  };
  Adam preparar_adam();
  void adam_en(const Adam& adam, Eigen::Index inicio, Eigen::Index tamano);
  // Runs hacer(start, length) over fixed slices of TRAMO_PESOS_PASO weights on the pool (all
  // of them at once on one thread): for work where each weight stands on its own.
  void en_tramos_de_pesos(const std::function<void(Eigen::Index, Eigen::Index)>& hacer);

  ConfiguracionRed c_;
  std::vector<TramoPesos> tramos_;
  Eigen::VectorXf theta_, grad_, m_, v_;
  std::int64_t pasos_ = 0;
  // One chunk of a batch: its windows, its workspace, its gradient and its masks.
  struct Trozo {
    explicit Trozo(const ConfiguracionRed& c) : nucleo(crear_calculo_red(c)) {}
    std::unique_ptr<CalculoRed> nucleo;  // the variant compiled for this processor
    MatrizVentanas x;
    VectorEtiquetas y;
    Eigen::VectorXf grad;
    std::mt19937_64 mascaras;
    double entropia = 0;
    // The meeting of the chunk's two threads, and whether one of its phases failed.
    EncuentroDos encuentro;
    std::atomic<bool> fallo{false};
  };

  int hilos_ = 1;
  // The tensors each chunk's gradient holds: all but the LSTM weight matrices, whose batch
  // gradient is formed across the chunks (paso).
  std::vector<TramoPesos> tramos_por_trozo_;
  std::deque<Trozo> trozos_;  // a deque: a Trozo does not move
  MatrizVentanas lote_x_;
  VectorEtiquetas lote_y_;
};

// Windows per chunk of a batch. Fixed, so that the chunks (and the order their gradients are
// summed in) do not depend on the thread count. At 8 a chunk's per-step products are still
// efficient; chunks of 4 cost about 1.4 times more per window on one core.
inline constexpr int TROZO_LOTE_RED = 8;
// The slices of the weights the batch's gradient sum and the Adam step are shared out in
// (32,768 floats, 128 KB: some 18 slices for the default network).
inline constexpr Eigen::Index TRAMO_PESOS_PASO = 32768;
// The parts of each direction's gate rows the LSTM weight matrices' gradient is shared out in,
// in proportion to the layers' products at the default sizes (150 inputs + 75 units against
// 8 + 75): 16 tasks of about 10 MFLOP for a batch of 32.
inline constexpr int PARTES_MATRICES_CAPA_1 = 2;
inline constexpr int PARTES_MATRICES_CAPA_2 = 6;

}  // namespace quorvane
