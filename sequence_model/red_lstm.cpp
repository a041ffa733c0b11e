#include "sequence_model/red_lstm.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <stdexcept>

#include "sequence_model/grupo_hilos.h"

namespace quorvane {

using Eigen::Index;

namespace {

const ConfiguracionRed& validada(const ConfiguracionRed& c) {
  std::string e = c.error_validacion();
  if (!e.empty()) throw std::invalid_argument("invalid network configuration: " + e);
  return c;
}

// Uniform in [0, 1) from the top 53 bits; our own so runs repeat across standard libraries.
double uniforme(std::mt19937_64& g) { return double(g() >> 11) * 0x1.0p-53; }

double normal(std::mt19937_64& g) {
  // Box–Muller; 1 − u keeps the logarithm's argument in (0, 1].
  const double u = 1.0 - uniforme(g), w = uniforme(g);
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.14159265358979323846 * w);
}

}  // namespace

RedLstm::RedLstm(const ConfiguracionRed& configuracion)
    : c_(validada(configuracion)),
      tramos_(disposicion_pesos(c_)),
      theta_(Eigen::VectorXf::Zero(quorvane::numero_pesos(c_))),
      grad_(Eigen::VectorXf::Zero(theta_.size())),
      m_(Eigen::VectorXf::Zero(theta_.size())),
      v_(Eigen::VectorXf::Zero(theta_.size())),
      hilos_(hilos_de_la_maquina()) {
  for (int i = 0; i < int(tramos_.size()); ++i) {
    const bool matriz_lstm = i >= LSTM1_ADELANTE && i < DENSA1_KERNEL && (i - LSTM1_ADELANTE) % 3 != 2;
    if (!matriz_lstm) tramos_por_trozo_.push_back(tramos_[std::size_t(i)]);
  }
}

void RedLstm::fijar_hilos(int hilos) { hilos_ = std::clamp(hilos, 1, MAX_HILOS_GRUPO); }

void RedLstm::inicializar(std::mt19937_64& g) {
  auto uniforme_en = [&](const TramoPesos& t, double limite) {
    for (Index i = 0; i < t.tamano; ++i) theta_(t.inicio + i) = float((2 * uniforme(g) - 1) * limite);
  };
  auto glorot = [&](const TramoPesos& t) {
    uniforme_en(t, std::sqrt(6.0 / double(t.forma[0] + t.forma[1])));
  };
  // Recurrent kernel (H, 4H): its H rows orthonormal. In memory it is the (4H × H) matrix Q
  // of a Gaussian matrix's QR whose R has a positive diagonal, so Q is uniformly distributed.
  // That QR is unique; modified Gram–Schmidt in double gives it: each column less its
  // projections on the ones before it, then normalised. A (4H × H) Gaussian matrix is well
  // conditioned (about 3), so Q is orthonormal to double precision, far below float's.
  auto ortogonal = [&](const TramoPesos& t) {
    const Index h = t.forma[0], h4 = t.forma[1];
    Eigen::MatrixXd q(h4, h);
    for (Index i = 0; i < q.size(); ++i) q.data()[i] = normal(g);
    for (Index j = 0; j < h; ++j) {
      auto qj = q.col(j);
      for (Index i = 0; i < j; ++i) qj -= q.col(i).dot(qj) * q.col(i);
      qj /= qj.norm();
    }
    Eigen::Map<Eigen::MatrixXf>(theta_.data() + t.inicio, h4, h) = q.cast<float>();
  };

  theta_.setZero();
  uniforme_en(tramos_[EMBEDDING], 0.05);
  for (int primero : {LSTM1_ADELANTE, LSTM1_ATRAS, LSTM2_ADELANTE, LSTM2_ATRAS}) {
    glorot(tramos_[primero]);
    ortogonal(tramos_[primero + 1]);
    const TramoPesos& bias = tramos_[primero + 2];
    const Index h = bias.tamano / 4;
    theta_.segment(bias.inicio + h, h).setOnes();  // forget gate
  }
  glorot(tramos_[DENSA1_KERNEL]);
  glorot(tramos_[DENSA2_KERNEL]);
  grad_.setZero();
  m_.setZero();
  v_.setZero();
  pasos_ = 0;
}

Eigen::MatrixXf RedLstm::predecir(const MatrizVentanas& ventanas) const {
  const auto nucleo = crear_calculo_red(c_);
  nucleo->adelante(theta_, ventanas, nullptr);
  return nucleo->probabilidades().transpose();
}

double RedLstm::paso(const MatrizVentanas& x, const VectorEtiquetas& y, std::mt19937_64* dropout) {
  // x: (B × S), y: (B). Checked here so a bad batch fails before any work is shared out.
  const Index B = x.rows();
  if (B == 0) throw std::invalid_argument("empty batch");
  if (y.size() != B) throw std::invalid_argument("labels and windows differ in number");
  for (Index b = 0; b < B; ++b)
    if (y(b) < 0 || y(b) >= c_.clases_salida)
      throw std::invalid_argument("label " + std::to_string(y(b)) + " is outside the " +
                                  std::to_string(c_.clases_salida) + " output classes");

  const int n = int((B + TROZO_LOTE_RED - 1) / TROZO_LOTE_RED);
  while (int(trozos_.size()) < n) trozos_.emplace_back(c_);
  for (int k = 0; k < n; ++k) {
    Trozo& t = trozos_[std::size_t(k)];
    const Index inicio = Index(k) * TROZO_LOTE_RED, b = std::min<Index>(TROZO_LOTE_RED, B - inicio);
    t.x = x.middleRows(inicio, b);
    t.y = y.segment(inicio, b);
    if (dropout) t.mascaras.seed((*dropout)());  // in chunk order, before any thread runs
  }

  // The chunk's checks and mask seeds, in chunk order on this thread: a bad window fails
  // here with its chunk's error before anything is shared out.
  for (int k = 0; k < n; ++k) {
    Trozo& t = trozos_[std::size_t(k)];
    t.nucleo->preparar(theta_, t.x, dropout ? &t.mascaras : nullptr);
  }

  // The weights packed for the products once per batch, one task per layer and direction, by
  // the first chunk; the others read its packs. A task's exception is kept by its index and
  // the first rethrown after its job, so none leaves a pool thread.
  std::vector<std::exception_ptr> errores(static_cast<std::size_t>(std::max(2 * n, 4)));
  auto relanzar = [&] {
    for (const auto& e : errores)
      if (e) std::rethrow_exception(e);
  };
  CalculoRed& primero_trozo = *trozos_[0].nucleo;
  GrupoHilos::compartido().repartir(4, hilos_, [&](int i) {
    try {
      primero_trozo.empaquetar_pesos(theta_, 1 + i / 2, i % 2);
    } catch (...) {
      errores[std::size_t(i)] = std::current_exception();
    }
  });
  relanzar();
  for (int k = 1; k < n; ++k) trozos_[std::size_t(k)].nucleo->usar_pesos_de(primero_trozo);

  // Each chunk's forward and backward pass as CapasRed's phases, direction d of an LSTM layer
  // on the chunk's thread d; the dense layers and the embedding's gradient on thread 0. Each
  // writes only its chunk's state and its own slices of its chunk's gradient, which holds
  // every tensor but the LSTM weight matrices: those are summed over the chunks afterwards.
  constexpr int ETAPAS = 6;
  auto etapa = [&](int k, int d, int e) {
    Trozo& t = trozos_[std::size_t(k)];
    CalculoRed& r = *t.nucleo;
    switch (e) {
      case 0: r.adelante_capa(theta_, 1, d); break;
      case 1: r.adelante_capa(theta_, 2, d); break;
      case 2:
        if (d == 0) {
          r.adelante_cabeza(theta_);
          t.entropia = r.suma_entropia(t.y);
          t.grad.resize(theta_.size());
          for (const TramoPesos& tramo : tramos_por_trozo_) t.grad.segment(tramo.inicio, tramo.tamano).setZero();
          r.atras_cabeza(theta_, t.y, t.grad, double(B), false);
        }
        break;
      case 3: r.atras_capa(theta_, 2, d, t.grad, false); break;
      case 4: r.atras_capa(theta_, 1, d, t.grad, false); break;
      default:
        if (d == 0) r.atras_entrada(t.grad);
    }
  };
  if (hilos_ <= 1) {
    for (int k = 0; k < n; ++k)
      for (int e = 0; e < ETAPAS; ++e)
        for (int d = 0; d < 2; ++d) etapa(k, d, e);
  } else {
    // Task 2k + d is chunk k, direction d; the two threads of a chunk meet between its phases
    // (EncuentroDos), not the whole pool. The pool hands out tasks in index order, so the
    // partner of the last task taken is the next one handed out: with two threads or more
    // every meeting is reached. A failed phase stops the chunk's work, but both threads keep
    // meeting to the end.
    for (int k = 0; k < n; ++k) trozos_[std::size_t(k)].fallo.store(false, std::memory_order_relaxed);
    GrupoHilos::compartido().repartir(2 * n, hilos_, [&](int i) {
      Trozo& t = trozos_[std::size_t(i / 2)];
      for (int e = 0; e < ETAPAS; ++e) {
        if (e > 0) t.encuentro.esperar();
        if (t.fallo.load(std::memory_order_relaxed)) continue;
        try {
          etapa(i / 2, i % 2, e);
        } catch (...) {
          errores[std::size_t(i)] = std::current_exception();
          t.fallo.store(true, std::memory_order_relaxed);
        }
      }
    });
    relanzar();
  }

  // The LSTM weight matrices' gradient of the whole batch, in parts of their gate rows: each
  // part walks the chunks in order, the first written and the others added, so every weight's
  // gradient is its chunks' sum in chunk order on any number of threads, as it was when each
  // chunk formed them into its own buffer. Formed here, they need no room in the chunks'
  // buffers: clearing and summing four buffers of the whole network cost a step on one or two
  // threads 4 to 10 % (docs/sequence_model.md).
  grad_.resize(theta_.size());
  const int partes[2] = {PARTES_MATRICES_CAPA_1, PARTES_MATRICES_CAPA_2};
  const int tareas = 2 * (partes[0] + partes[1]);
  if (int(errores.size()) < tareas) errores.resize(std::size_t(tareas));
  GrupoHilos::compartido().repartir(tareas, hilos_, [&](int i) {
    // Layer 2's parts first: the larger ones.
    const int capa = i < 2 * partes[1] ? 2 : 1;
    const int j = capa == 2 ? i : i - 2 * partes[1];
    try {
      for (int k = 0; k < n; ++k)
        trozos_[std::size_t(k)].nucleo->gradiente_matrices(capa, j % 2, j / 2, partes[capa - 1], grad_, k > 0);
    } catch (...) {
      errores[std::size_t(i)] = std::current_exception();
    }
  });
  relanzar();

  // The rest of the batch's gradient, then the penalty's gradient and the Adam step, over
  // fixed slices of the weights on the pool: each weight's sum (its chunks' in chunk order)
  // and update stand on their own, so the result is the same on any number of threads.
  double entropia = 0;
  for (int k = 0; k < n; ++k) entropia += trozos_[std::size_t(k)].entropia;
  const double perdida = entropia / double(B) + primero_trozo.penalizacion(theta_);
  const TramoPesos& penalizado = tramos_[DENSA1_KERNEL];
  const float factor_penalizacion = float(2 * c_.factor_l2);
  const Adam adam = preparar_adam();
  en_tramos_de_pesos([&](Index inicio, Index tamano) {
    for (const TramoPesos& tramo : tramos_por_trozo_) {
      const Index a = std::max(inicio, tramo.inicio), z = std::min(inicio + tamano, tramo.inicio + tramo.tamano);
      if (a >= z) continue;
      auto g = grad_.segment(a, z - a);
      g = trozos_[0].grad.segment(a, z - a);
      for (int k = 1; k < n; ++k) g += trozos_[std::size_t(k)].grad.segment(a, z - a);
    }
    const Index desde = std::max(inicio, penalizado.inicio);
    const Index hasta = std::min(inicio + tamano, penalizado.inicio + penalizado.tamano);
    if (desde < hasta)
      grad_.segment(desde, hasta - desde) += factor_penalizacion * theta_.segment(desde, hasta - desde);
    adam_en(adam, inicio, tamano);
  });
  return perdida;
}

void RedLstm::en_tramos_de_pesos(const std::function<void(Index, Index)>& hacer) {
  const Index total = theta_.size();
  const int tramos = int((total + TRAMO_PESOS_PASO - 1) / TRAMO_PESOS_PASO);
  if (tramos <= 1 || hilos_ <= 1) {
    hacer(0, total);
    return;
  }
  GrupoHilos::compartido().repartir(tramos, hilos_, [&](int i) {
    const Index inicio = Index(i) * TRAMO_PESOS_PASO;
    hacer(inicio, std::min<Index>(TRAMO_PESOS_PASO, total - inicio));
  });
}

RedLstm::Adam RedLstm::preparar_adam() {
  // m ← β1·m + (1−β1)·g;  v ← β2·v + (1−β2)·g²;
  // θ ← θ − (lr / (1−β1^t)) · m / (sqrt(v) / sqrt(1−β2^t) + ε)
  // i.e. ε is added to the bias-corrected sqrt(v̂), as in the original algorithm.
  ++pasos_;
  const double t = double(pasos_);
  return {float(c_.beta_1), float(c_.beta_2), float(c_.epsilon),
          float(c_.tasa_aprendizaje / (1.0 - std::pow(c_.beta_1, t))),
          float(std::sqrt(1.0 - std::pow(c_.beta_2, t)))};
}

void RedLstm::adam_en(const Adam& a, Index inicio, Index tamano) {
  // Each weight is updated on its own, so the slices can go to any thread.
  auto m = m_.segment(inicio, tamano).array();
  auto v = v_.segment(inicio, tamano).array();
  const auto g = grad_.segment(inicio, tamano).array();
  m = a.b1 * m + (1 - a.b1) * g;
  v = a.b2 * v + (1 - a.b2) * g.square();
  theta_.segment(inicio, tamano).array() -= a.tam_paso * m / (v.sqrt() / a.raiz_bc2 + a.eps);
}

double RedLstm::entrenar(const DatosEntrenamiento& datos, int epocas, int lote, std::mt19937_64& g) {
  const Index n = datos.numero();
  if (n == 0 || epocas <= 0) return 0.0;
  if (datos.etiquetas.size() != n) throw std::invalid_argument("windows and labels differ in number");
  if (lote < 1) lote = 1;
  const Index S = datos.ventanas.cols();
  std::vector<Index> orden(static_cast<std::size_t>(n));
  std::iota(orden.begin(), orden.end(), Index(0));
  double suma = 0;
  int lotes = 0;
  for (int e = 0; e < epocas; ++e) {
    // Fisher–Yates; the modulo's bias is below 2^-56 for any n we see.
    for (Index i = n - 1; i > 0; --i) std::swap(orden[i], orden[g() % std::uint64_t(i + 1)]);
    suma = 0;
    lotes = 0;
    for (Index inicio = 0; inicio < n; inicio += lote) {
      const Index b = std::min<Index>(lote, n - inicio);
      lote_x_.resize(b, S);
      lote_y_.resize(b);
      for (Index k = 0; k < b; ++k) {
        lote_x_.row(k) = datos.ventanas.row(orden[inicio + k]);
        lote_y_(k) = datos.etiquetas(orden[inicio + k]);
      }
      suma += paso(lote_x_, lote_y_, &g);
      ++lotes;
    }
  }
  return suma / lotes;
}

double RedLstm::precision(const DatosEntrenamiento& datos) const {
  if (datos.numero() == 0) return 0.0;
  const Eigen::MatrixXf p = predecir(datos.ventanas);
  Index aciertos = 0;
  for (Index i = 0; i < p.rows(); ++i) {
    Index mejor;
    p.row(i).maxCoeff(&mejor);
    aciertos += mejor == datos.etiquetas(i);
  }
  return double(aciertos) / double(p.rows());
}

}  // namespace quorvane
