#pragma once
// The network's layers: forward and backward passes over one batch of windows.
//
// Stack: embedding -> bidirectional LSTM (all steps) -> dropout -> bidirectional LSTM (last
// output of each direction) -> dropout -> dense ReLU (L2 on its kernel) -> dropout -> dense
// softmax; loss = mean sparse cross-entropy + L2 penalty.
//
// Activations are stored feature-major: a sequence is a (features × S·B) matrix whose column
// t·B + b is window b at step t, so one step of the whole batch is a contiguous block of B
// columns and every product below is a plain matrix product. Parameters are never owned
// here: each call gets the flat parameter vector and maps its slices (see disposicion_pesos.h).
//
// Templated on the scalar so the same code runs in double for the gradient check; the
// program uses float. Workspace matrices are members and keep their size between batches.
//
// This file is compiled once with the build's own flags and, in a portable build, once more
// for each x86-64 level the build asks for (-v3 and -v4 unless told otherwise); the variant
// that suits the processor is picked at run time (crear_calculo_red). Each compilation puts
// CapasRed in its own inline namespace (QUORVANE_VARIANTE_RED), and the variants' objects keep
// every symbol but their entry point local (sequence_model/CMakeLists.txt), so the linker
// cannot mix an AVX-512 instance of an Eigen or standard library template into the code that
// runs on an older processor.
#include <Eigen/Core>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sequence_model/configuracion_red.h"
#include "sequence_model/datos_entrenamiento.h"
#include "sequence_model/disposicion_pesos.h"

#ifndef QUORVANE_VARIANTE_RED
#define QUORVANE_VARIANTE_RED base
#endif

namespace quorvane {

// The float network's passes behind one interface, so that the variant compiled for this
// processor can be picked at run time. Same meaning as CapasRed's members of those names.
class CalculoRed {
 public:
  virtual ~CalculoRed();
  virtual void adelante(const Eigen::VectorXf& theta, const MatrizVentanas& x, std::mt19937_64* dropout) = 0;
  virtual double suma_entropia(const VectorEtiquetas& y) const = 0;
  virtual double penalizacion(const Eigen::VectorXf& theta) const = 0;
  virtual void atras(const Eigen::VectorXf& theta, const VectorEtiquetas& y, Eigen::VectorXf& grad, double divisor,
                     bool con_penalizacion) = 0;
  virtual void sumar_gradiente_penalizacion(const Eigen::VectorXf& theta, Eigen::VectorXf& grad) const = 0;
  virtual const Eigen::MatrixXf& probabilidades() const = 0;
  // The same passes in phases, for two threads per chunk (see CapasRed).
  virtual void preparar(const Eigen::VectorXf& theta, const MatrizVentanas& x, std::mt19937_64* dropout) = 0;
  virtual void adelante_capa(const Eigen::VectorXf& theta, int capa, int direccion) = 0;
  virtual void adelante_cabeza(const Eigen::VectorXf& theta) = 0;
  virtual void atras_cabeza(const Eigen::VectorXf& theta, const VectorEtiquetas& y, Eigen::VectorXf& grad,
                            double divisor, bool con_penalizacion) = 0;
  virtual void atras_capa(const Eigen::VectorXf& theta, int capa, int direccion, Eigen::VectorXf& grad,
                          bool con_matrices) = 0;
  virtual void gradiente_matrices(int capa, int direccion, int parte, int partes, Eigen::VectorXf& grad,
                                  bool sumar) const = 0;
  virtual void atras_entrada(Eigen::VectorXf& grad) = 0;
  virtual void empaquetar_pesos(const Eigen::VectorXf& theta, int capa, int direccion) = 0;
  // Throws std::invalid_argument when `otro` is of another variant.
  virtual void usar_pesos_de(const CalculoRed& otro) = 0;
};

// The best variant this processor runs: "x86-64-v4", "x86-64-v3", "x86-64-v2", or "base"
// (the build's own flags; the only one in a -march=native build).
const std::string& variante_calculo_red();
// Every variant of this build that this processor runs, best first, "base" last.
std::vector<std::string> variantes_calculo_red();
// A network pass of the best variant, or of `variante` (one of variantes_calculo_red()).
// Throws std::invalid_argument for a variant this build or processor does not have.
std::unique_ptr<CalculoRed> crear_calculo_red(const ConfiguracionRed& c);
std::unique_ptr<CalculoRed> crear_calculo_red(const ConfiguracionRed& c, const std::string& variante);

inline namespace QUORVANE_VARIANTE_RED {

// This compilation's CalculoRed.
std::unique_ptr<CalculoRed> crear_calculo_red_variante(const ConfiguracionRed& c);

// A matrix laid out for the layers' product kernel (capas_red.cpp): its rows in tiles of
// `vectores` registers, each tile stored k by k.
template <typename T>
struct MatrizEmpaquetada {
  Eigen::Matrix<T, Eigen::Dynamic, 1> datos;
  Eigen::Index M = 0, K = 0;
  int vectores = 2;
};

template <typename T>
class CapasRed {
 public:
  using Mat = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
  using Vec = Eigen::Matrix<T, Eigen::Dynamic, 1>;

  explicit CapasRed(const ConfiguracionRed& c);

  // x: (B × S) codes. Fills the caches and the output probabilities (C × B). With `dropout`
  // non-null the three dropout layers draw their masks from it (training); null means no
  // dropout (prediction). Throws std::invalid_argument when x has the wrong number of steps
  // or holds a code outside [0, vocabulary).
  void adelante(const Vec& theta, const MatrizVentanas& x, std::mt19937_64* dropout);

  // Loss of the last adelante(): mean over the batch of −log p[y_b] plus λ·‖dense_1 kernel‖².
  // y: (B) labels in [0, C).
  double perdida(const Vec& theta, const VectorEtiquetas& y) const;

  // Σ_b −log p[y_b] over the windows of the last adelante(), without the penalty: a batch
  // split into chunks sums its chunks' values.
  double suma_entropia(const VectorEtiquetas& y) const;
  // λ·‖dense_1 kernel‖².
  double penalizacion(const Vec& theta) const;

  // Adds d(perdida)/dθ into grad (same layout as theta). Needs the caches of adelante().
  void atras(const Vec& theta, const VectorEtiquetas& y, Vec& grad);
  // For one chunk of a larger batch: adds the gradient of suma_entropia(y) / divisor, and the
  // penalty's gradient only when `con_penalizacion` (once per batch, by one chunk or after).
  void atras(const Vec& theta, const VectorEtiquetas& y, Vec& grad, double divisor, bool con_penalizacion);
  // Adds the penalty's gradient 2λ·W into grad.
  void sumar_gradiente_penalizacion(const Vec& theta, Vec& grad) const;

  // (C × B) probabilities of the last adelante().
  const Mat& probabilidades() const { return P_; }

  // adelante() and atras() are these phases in this order:
  //   preparar; empaquetar_pesos and adelante_capa for (1, 0), (1, 1), (2, 0), (2, 1);
  //   adelante_cabeza; atras_cabeza; atras_capa(2, 0), (2, 1), (1, 0), (1, 1); atras_entrada.
  // A direction's phases need its weights packed (empaquetar_pesos, here or in the network
  // whose packs usar_pesos_de shares) after theta last changed.
  // The two directions (0 forward, 1 backward) of one layer touch disjoint state and disjoint
  // slices of grad, so they may run at once on two threads; everything else runs in order,
  // each phase after the previous one has ended. preparar checks the windows (it throws as
  // adelante() does) and, with dropout, takes two seeds from *dropout for the masks of layer
  // 1's directions; adelante_cabeza then draws the other two masks from *dropout, which must
  // outlive the forward pass.
  void preparar(const Vec& theta, const MatrizVentanas& x, std::mt19937_64* dropout);
  void adelante_capa(const Vec& theta, int capa, int direccion);
  void adelante_cabeza(const Vec& theta);
  void atras_cabeza(const Vec& theta, const VectorEtiquetas& y, Vec& grad, double divisor, bool con_penalizacion);
  // With `con_matrices` false, atras_capa adds only the bias gradient into grad and leaves
  // the direction's two weight matrices to gradiente_matrices, which a batch split into
  // chunks runs once for all of them (RedLstm::paso).
  void atras_capa(const Vec& theta, int capa, int direccion, Vec& grad, bool con_matrices = true);
  void atras_entrada(Vec& grad);
  // The gradient of one direction's input and recurrent weight matrices from the last
  // atras_capa of that direction, for part `parte` of `partes` of their gate rows (whole
  // tiles of the packed dG): written into grad, or added to it when `sumar`. Rows and parts
  // stand on their own, so the chunks of a batch can be summed into one gradient part by
  // part, in chunk order, on any thread.
  void gradiente_matrices(int capa, int direccion, int parte, int partes, Vec& grad, bool sumar) const;

  // The weights of one direction of one layer laid out for the products, for both passes.
  // adelante() and atras() pack their own; the phases use those of the last empaquetar_pesos() of each
  // direction, or of another network's after usar_pesos_de(otro), which then shares them
  // (the chunks of one batch pack the weights once). Packs stay valid until theta changes.
  struct PesosDireccion {
    MatrizEmpaquetada<T> Wx, Wh;    // (4H × F), (4H × H)
    MatrizEmpaquetada<T> WxT, WhT;  // (F × 4H), (H × 4H)
  };
  void empaquetar_pesos(const Vec& theta, int capa, int direccion);
  void usar_pesos_de(const CapasRed& otro);

 private:
  // The forward operands (Wx, Wh), the backward ones (their transposes) or both.
  void empaquetar_pesos(const Vec& theta, int capa, int direccion, bool adelante, bool atras);

 public:

  // One LSTM direction. The reverse direction runs this same code with `inverso` set: it
  // walks the steps newest first, and its output at step t is its state after reading
  // steps S-1 down to t, so both directions' outputs line up by step.
  struct DireccionLstm {
    int H = 0;
    Mat A;      // (4H × N) gate activations i, f, g, o per step
    Mat C;      // (H × N) cell state after each step
    Mat TC;     // (H × N) tanh(C)
    Mat Hs;     // (H × N) output h after each step
    Mat dG;     // (4H × N) gradient at the gate pre-activations
    Mat dh, dc, tmp;  // (H × B) recurrent gradient carried between steps
    Mat Atabla;       // (4H × V) gate input of each code, for adelante_tabla()
    MatrizEmpaquetada<T> pdG;  // dG packed for the weight gradients

    // X: (F × N). P: Wx (4H × F), Wh (4H × H); b (4H).
    template <typename VB>
    void adelante(const PesosDireccion& P, const VB& b, const Mat& X, int S, int B, bool inverso);
    // Same as adelante() with X = the columns of `tabla` (F × V) picked by the codes x (B × S).
    template <typename VB, typename ME>
    void adelante_tabla(const PesosDireccion& P, const VB& b, const ME& tabla, const MatrizVentanas& x, int S,
                        int B, bool inverso);
    // The steps, once A holds Wx·x + b for all of them.
    void recurrencia(const PesosDireccion& P, int S, int B, bool inverso);
    // dH: (H × N) gradient at the outputs. Adds into gb and, with `con_matrices`, into gWx and
    // gWh; writes Wx^T·dG into *dX if given.
    template <typename GX, typename GH, typename GB, typename DH>
    void atras(const PesosDireccion& P, const Mat& X, const DH& dH, int S, int B, bool inverso, GX gWx, GH gWh,
               GB gb, Mat* dX, bool con_matrices);
    // Rows of part `parte` of `partes` of gWx and gWh from the last atras(): = or += (`sumar`).
    template <typename GX, typename GH>
    void gradiente_matrices(const Mat& X, int S, int B, bool inverso, int parte, int partes, GX gWx, GH gWh,
                            bool sumar) const;
  };

 private:
  ConfiguracionRed c_;
  std::vector<TramoPesos> tramos_;
  int B_ = 0;  // batch of the last adelante()
  MatrizVentanas x_;

  DireccionLstm l1f_, l1b_, l2f_, l2b_;
  // [2·(layer − 1) + direction]: this network's packs, and the ones its phases use.
  PesosDireccion pesos_propios_[4];
  const PesosDireccion* pesos_[4] = {&pesos_propios_[0], &pesos_propios_[1], &pesos_propios_[2],
                                     &pesos_propios_[3]};
  Mat X1_;            // (E × N) embedded input
  Mat M3_[2];         // (H1 × N) dropout mask of each direction of layer 1
  Mat Y3_;            // (2H1 × N) layer 1 output, masked
  std::mt19937_64 mascaras_capa1_[2];
  std::mt19937_64* dropout_ = nullptr;
  Mat Z_, M5_, Z5_;   // (2H2 × B) layer 2 output, mask, masked
  Mat Pre6_, A6_, M7_, A7_;  // (D × B) dense 1 pre-activation, ReLU, mask, masked
  Mat L_, P_;         // (C × B) logits, probabilities
  MatrizEmpaquetada<T> pd_;  // the dense layers' left operand of the moment
  bool con_dropout_ = false;

  // backward workspace
  Mat dL_, dA7_, dPre6_, dZ5_, dZ_;
  Mat dH2f_, dH2b_;
  Mat dY3_[2];  // (2H1 × N) input gradient from each direction of layer 2
  Mat dH1_[2];  // (H1 × N) output gradient of each direction of layer 1
  Mat dX1_[2];  // (E × N) input gradient from each direction of layer 1
};

extern template class CapasRed<float>;
extern template class CapasRed<double>;

}  // inline namespace QUORVANE_VARIANTE_RED
}  // namespace quorvane
