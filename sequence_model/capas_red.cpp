#include "sequence_model/capas_red.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace quorvane {
inline namespace QUORVANE_VARIANTE_RED {

using Eigen::Index;

namespace {

// Inverted dropout: a kept unit is scaled by 1/(1 − rate) so the expected activation is the
// same as without dropout, and prediction needs no rescaling. Each draw of the generator
// gives four 16-bit uniforms (rate resolution 1/65536); integer compares keep the float and
// double builds of this code on the same masks.
template <typename M>
void mascara_dropout(M& mascara, Index filas, Index columnas, double tasa, std::mt19937_64& g) {
  using T = typename M::Scalar;
  mascara.resize(filas, columnas);
  const T escala = T(1.0 / (1.0 - tasa));
  const std::uint64_t umbral = std::uint64_t(tasa * 65536.0 + 0.5);
  T* p = mascara.data();
  const Index n = mascara.size();
  for (Index i = 0; i < n; i += 4) {
    std::uint64_t bits = g();
    for (Index k = i; k < std::min(n, i + 4); ++k, bits >>= 16) p[k] = (bits & 0xffff) < umbral ? T(0) : escala;
  }
}

// ---------------------------------------------------------------------------------------------
// Matrix products
//
// Every product of the passes is C (=|+=) A·B with A packed: its rows in tiles of FILAS (two or
// three vectors), each tile stored k by k, FILAS values per k, zero past the last row. The
// kernel keeps a tile × 4 columns of C in registers while it walks k, one broadcast of B per
// column and k; B is read where it lies (B(k, n) = b[k·bk + n·bn]), so Bᵀ costs nothing.
// A weight matrix is packed once per direction and batch and then serves the 15 steps; this
// replaces Eigen's product, which packs both operands at every call: for the per-step
// (4H × H)·(H × 8) products the packing alone took as long as the arithmetic.
//
// Each column of C is summed over k in the same order whatever N is, so a window's results
// do not depend on the windows beside it in a chunk.

#if defined(__AVX512F__)
constexpr int BYTES_VECTOR = 64;
#elif defined(__AVX__)
constexpr int BYTES_VECTOR = 32;
#else
constexpr int BYTES_VECTOR = 16;
#endif

template <typename T>
struct Registro {
  typedef T tipo __attribute__((vector_size(BYTES_VECTOR)));
  static constexpr int CARRILES = BYTES_VECTOR / int(sizeof(T));
};

// A packed left operand (MatrizEmpaquetada, capas_red.h), or the run k0 .. k0 + K − 1 of one.
template <typename T>
struct VistaEmpaquetada {
  const T* datos = nullptr;  // the first tile at k0
  Index M = 0, K = 0;
  Index paso_mosaico = 0;    // between tiles
  int vectores = 2;          // per tile row: 1, 2 or 3
};

// A (M × K) with A(r, k) = a[r·sr + k·sk].
template <typename T>
void empaquetar(MatrizEmpaquetada<T>& e, const T* a, Index m, Index k, Index sr, Index sk) {
  constexpr int L = Registro<T>::CARRILES;
  // The tile height (one, two or three vectors) that costs least for the padded rows. A
  // one-vector tile takes 15 % longer per row (it loads a broadcast for each multiply-add:
  // 76 against 86-88 GFLOP/s on the cycle's shapes, one Zen 3 core); a two-vector tile a few
  // per cent more than a three-vector one, whose fewer broadcasts per multiply-add tell
  // when its operand comes from L2. With 8 floats a vector the 4H = 300 rows of a gate matrix
  // take tiles of three (312 rows), H = 75 tiles of two (80), the embedding's 8 rows one.
  auto costo = [&](int v) {
    const Index filas = ((m + v * L - 1) / (v * L)) * v * L;
    return double(filas) * (v == 1 ? 1.15 : v == 2 ? 1.04 : 1.0);
  };
  e.vectores = 3;
  for (int v : {2, 1})
    if (costo(v) < costo(e.vectores)) e.vectores = v;
  const int F = e.vectores * L;
  e.M = m;
  e.K = k;
  const Index mosaicos = (m + F - 1) / F;
  e.datos.resize(mosaicos * F * k);
  for (Index t = 0; t < mosaicos; ++t) {
    T* p = e.datos.data() + t * F * k;
    const Index filas = std::min<Index>(F, m - t * F);
    if (filas < F) std::fill(p, p + F * k, T(0));
    if (sk == 1) {
      // A transpose: each row of the tile is a run of the source. Read along it and write
      // with a stride of F, within the tile (F·k values, in L1); the other order gathers
      // across runs and took 1.1 ms for the network's four directions.
      for (Index i = 0; i < filas; ++i) {
        const T* fuente = a + (t * F + i) * sr;
        for (Index kk = 0; kk < k; ++kk) p[kk * F + i] = fuente[kk];
      }
    } else {
      for (Index kk = 0; kk < k; ++kk) {
        const T* fuente = a + t * F * sr + kk * sk;
        for (Index i = 0; i < filas; ++i) p[kk * F + i] = fuente[i * sr];
      }
    }
  }
}
// From an Eigen matrix, map or run of whole columns: A itself, or Aᵀ.
template <typename T, typename MA>
void empaquetar(MatrizEmpaquetada<T>& e, const MA& a) {
  empaquetar<T>(e, a.data(), a.rows(), a.cols(), 1, a.outerStride());
}
template <typename T, typename MA>
void empaquetar_traspuesta(MatrizEmpaquetada<T>& e, const MA& a) {
  empaquetar<T>(e, a.data(), a.cols(), a.rows(), a.outerStride(), 1);
}
template <typename T>
VistaEmpaquetada<T> vista(const MatrizEmpaquetada<T>& e, Index k0, Index k) {
  const Index F = Index(e.vectores) * Registro<T>::CARRILES;
  return {e.datos.data() + k0 * F, e.M, k, F * e.K, e.vectores};
}
template <typename T>
VistaEmpaquetada<T> vista(const MatrizEmpaquetada<T>& e) {
  return vista(e, 0, e.K);
}
// Tiles mosaico0 .. mosaico0 + mosaicos − 1 of the run k0 .. k0 + K − 1: rows from
// mosaico0·F on, the tiles' own rows unchanged.
template <typename T>
VistaEmpaquetada<T> vista(const MatrizEmpaquetada<T>& e, Index k0, Index k, Index mosaico0, Index mosaicos) {
  const Index F = Index(e.vectores) * Registro<T>::CARRILES;
  return {e.datos.data() + mosaico0 * F * e.K + k0 * F, std::min(e.M - mosaico0 * F, mosaicos * F), k, F * e.K,
          e.vectores};
}

// One tile of RV vectors × NC columns: c (=|+=) a·b.
template <typename T, int RV, int NC, bool SUMAR>
inline void mosaico(T* c, Index ldc, Index filas, const T* a, Index K, const T* b, Index bk, Index bn) {
  using V = typename Registro<T>::tipo;
  constexpr int L = Registro<T>::CARRILES;
  V acc[RV][NC];
#pragma GCC unroll 8
  for (int v = 0; v < RV; ++v)
#pragma GCC unroll 8
    for (int j = 0; j < NC; ++j) acc[v][j] = V{};
  const V* w = reinterpret_cast<const V*>(a);
  for (Index k = 0; k < K; ++k, w += RV) {
#pragma GCC unroll 8
    for (int j = 0; j < NC; ++j) {
      const T s = b[k * bk + j * bn];
#pragma GCC unroll 8
      for (int v = 0; v < RV; ++v) acc[v][j] += w[v] * s;
    }
  }
  if (filas == RV * L) {
#pragma GCC unroll 8
    for (int j = 0; j < NC; ++j)
#pragma GCC unroll 8
      for (int v = 0; v < RV; ++v) {
        T* q = c + j * ldc + v * L;
        V x = acc[v][j];
        if constexpr (SUMAR) {
          V y;
          std::memcpy(&y, q, sizeof y);
          x += y;
        }
        std::memcpy(q, &x, sizeof x);
      }
  } else {
    for (int j = 0; j < NC; ++j)
      for (Index r = 0; r < filas; ++r) {
        const T x = acc[r / L][j][r % L];
        if constexpr (SUMAR)
          c[j * ldc + r] += x;
        else
          c[j * ldc + r] = x;
      }
  }
}

template <typename T, int RV, bool SUMAR>
void multiplicar_mosaicos(T* c, Index ldc, const VistaEmpaquetada<T>& a, const T* b, Index bk, Index bn, Index N) {
  constexpr int F = RV * Registro<T>::CARRILES;
  // Eight columns for a one-vector tile, so that as many sums are in flight as with the
  // taller tiles' four.
  constexpr int NC = RV == 1 ? 8 : 4;
  for (Index t = 0; t * F < a.M; ++t) {
    const T* at = a.datos + t * a.paso_mosaico;
    const Index filas = std::min<Index>(F, a.M - t * F);
    T* ct = c + t * F;
    Index n = 0;
    for (; n + NC <= N; n += NC) mosaico<T, RV, NC, SUMAR>(ct + n * ldc, ldc, filas, at, a.K, b + n * bn, bk, bn);
    if constexpr (NC > 4) {
      if (n + 4 <= N) {
        mosaico<T, RV, 4, SUMAR>(ct + n * ldc, ldc, filas, at, a.K, b + n * bn, bk, bn);
        n += 4;
      }
    }
    switch (N - n) {
      case 3: mosaico<T, RV, 3, SUMAR>(ct + n * ldc, ldc, filas, at, a.K, b + n * bn, bk, bn); break;
      case 2: mosaico<T, RV, 2, SUMAR>(ct + n * ldc, ldc, filas, at, a.K, b + n * bn, bk, bn); break;
      case 1: mosaico<T, RV, 1, SUMAR>(ct + n * ldc, ldc, filas, at, a.K, b + n * bn, bk, bn); break;
      default: break;
    }
  }
}

// c (M × N, column stride ldc) (=|+=) a·B, B(k, n) = b[k·bk + n·bn].
template <typename T>
void multiplicar(T* c, Index ldc, bool sumar, const VistaEmpaquetada<T>& a, const T* b, Index bk, Index bn,
                 Index N) {
  switch (a.vectores) {
    case 3:
      if (sumar)
        multiplicar_mosaicos<T, 3, true>(c, ldc, a, b, bk, bn, N);
      else
        multiplicar_mosaicos<T, 3, false>(c, ldc, a, b, bk, bn, N);
      break;
    case 2:
      if (sumar)
        multiplicar_mosaicos<T, 2, true>(c, ldc, a, b, bk, bn, N);
      else
        multiplicar_mosaicos<T, 2, false>(c, ldc, a, b, bk, bn, N);
      break;
    default:
      if (sumar)
        multiplicar_mosaicos<T, 1, true>(c, ldc, a, b, bk, bn, N);
      else
        multiplicar_mosaicos<T, 1, false>(c, ldc, a, b, bk, bn, N);
      break;
  }
}

// The same on Eigen operands (matrices, maps, runs of whole columns): c (=|+=) a·b, a·bᵀ.
template <typename T, typename MC, typename MB>
void producto(MC&& c, bool sumar, const VistaEmpaquetada<T>& a, const MB& b) {
  eigen_assert(c.rows() == a.M && b.rows() == a.K && c.cols() == b.cols());
  multiplicar<T>(c.data(), c.outerStride(), sumar, a, b.data(), 1, b.outerStride(), b.cols());
}
template <typename T, typename MC, typename MB>
void producto_bt(MC&& c, bool sumar, const VistaEmpaquetada<T>& a, const MB& b) {
  eigen_assert(c.rows() == a.M && b.cols() == a.K && c.cols() == b.rows());
  multiplicar<T>(c.data(), c.outerStride(), sumar, a, b.data(), b.outerStride(), 1, b.rows());
}

// ---------------------------------------------------------------------------------------------
// The gates of one window at one step, in one pass over its units (the column is in L1 after
// the step's product). a: (4H) pre-activations i, f, g, o, replaced by the activations;
// cp: (H) the cell state before the step, null at the first step (zero); c, tc, h: (H) out.
template <typename T>
void puertas_adelante(T* a, const T* cp, T* c, T* tc, T* h, Index H) {
  if constexpr (std::is_same_v<T, float>) {
    namespace ei = Eigen::internal;
    using P = typename ei::packet_traits<T>::type;
    constexpr Index L = Index(sizeof(P) / sizeof(T));
    const P medio = ei::pset1<P>(T(0.5)), cero = ei::pset1<P>(T(0));
    // σ(x) = (tanh(x/2) + 1)/2: Eigen vectorises tanh for float but not its logistic.
    auto sig = [&](const P& x) { return ei::padd(ei::pmul(ei::ptanh(ei::pmul(x, medio)), medio), medio); };
    // Read and written unaligned: an over-aligned buffer would realign the frame, which GCC's
    // use-after-return check gets wrong (MarcosPilaAsan).
    T resto[L];
    for (Index j = 0; j < H; j += L) {
      const Index n = std::min(L, H - j);
      // The last units of a column fill part of a packet: through a buffer, so that no packet
      // reads or writes past them.
      auto leer = [&](const T* p) {
        if (n == L) return ei::ploadu<P>(p + j);
        std::fill(resto, resto + L, T(0));
        std::copy(p + j, p + j + n, resto);
        return ei::ploadu<P>(resto);
      };
      auto escribir = [&](T* p, const P& v) {
        if (n == L) {
          ei::pstoreu(p + j, v);
        } else {
          ei::pstoreu(resto, v);
          std::copy(resto, resto + n, p + j);
        }
      };
      const P i = sig(leer(a)), f = sig(leer(a + H)), g = ei::ptanh(leer(a + 2 * H)), o = sig(leer(a + 3 * H));
      const P cn = cp ? ei::padd(ei::pmul(f, leer(cp)), ei::pmul(i, g)) : ei::padd(cero, ei::pmul(i, g));
      const P t = ei::ptanh(cn);
      escribir(a, i);
      escribir(a + H, f);
      escribir(a + 2 * H, g);
      escribir(a + 3 * H, o);
      escribir(c, cn);
      escribir(tc, t);
      escribir(h, ei::pmul(o, t));
    }
  } else {
    // The double build serves the gradient check only.
    for (Index j = 0; j < H; ++j) {
      const T i = (std::tanh(a[j] / 2) + 1) / 2, f = (std::tanh(a[H + j] / 2) + 1) / 2, g = std::tanh(a[2 * H + j]),
              o = (std::tanh(a[3 * H + j] / 2) + 1) / 2;
      a[j] = i;
      a[H + j] = f;
      a[2 * H + j] = g;
      a[3 * H + j] = o;
      c[j] = (cp ? f * cp[j] : T(0)) + i * g;
      tc[j] = std::tanh(c[j]);
      h[j] = o * tc[j];
    }
  }
}

// The same step backward. a: (4H) activations; tc, cp as forward; dhs: (H) gradient at h from
// the layer above; dh: (H) from the step after. dc: (H) in: from the step after; out: to the
// step before. dg: (4H) out, at the pre-activations.
template <typename T, bool CON_PREVIO>
void puertas_atras(const T* __restrict a, const T* __restrict tc, const T* __restrict cp, const T* __restrict dhs,
                   const T* __restrict dh, T* __restrict dc, T* __restrict dg, Index H) {
  // No two of these overlap (restrict), which lets the loop be vectorised.
  for (Index j = 0; j < H; ++j) {
    const T i = a[j], f = a[H + j], g = a[2 * H + j], o = a[3 * H + j], t = tc[j];
    const T d = dh[j] + dhs[j];
    // h = o∘tanh(c)
    dg[3 * H + j] = d * t * o * (T(1) - o);
    const T dcj = dc[j] + d * o * (T(1) - t * t);
    // c = f∘c_prev + i∘g
    dg[j] = dcj * g * i * (T(1) - i);
    if constexpr (CON_PREVIO)
      dg[H + j] = dcj * cp[j] * f * (T(1) - f);
    else
      dg[H + j] = T(0);
    dg[2 * H + j] = dcj * i * (T(1) - g * g);
    dc[j] = dcj * f;
  }
}

}  // namespace

template <typename T>
CapasRed<T>::CapasRed(const ConfiguracionRed& c) : c_(c), tramos_(disposicion_pesos(c)) {}

// ---------------------------------------------------------------------------------------------
// LSTM direction

template <typename T>
template <typename VB>
void CapasRed<T>::DireccionLstm::adelante(const PesosDireccion& P, const VB& b, const Mat& X, int S, int B,
                                           bool inverso) {
  // X: (F × N), Wx: (4H × F), Wh: (4H × H), b: (4H); N = S·B.
  const Index N = Index(S) * B;
  H = int(P.Wh.K);
  A.resize(4 * H, N);

  // The input part of every step's gates in one product; only h·Wh is left per step.
  producto<T>(A, false, vista(P.Wx), X);
  A.colwise() += b;
  recurrencia(P, S, B, inverso);
}

template <typename T>
template <typename VB, typename ME>
void CapasRed<T>::DireccionLstm::adelante_tabla(const PesosDireccion& P, const VB& b, const ME& tabla,
                                                 const MatrizVentanas& x, int S, int B, bool inverso) {
  // The input is a table row per code, so its gate input is too: Wx·table (4H × V) once, then
  // one column copy per window and step instead of a product over all S·B columns whose
  // depth (the embedding width) is too small for the matrix kernel to run well.
  const Index N = Index(S) * B;
  H = int(P.Wh.K);
  A.resize(4 * H, N);
  Atabla.resize(4 * H, tabla.cols());
  producto<T>(Atabla, false, vista(P.Wx), tabla);
  Atabla.colwise() += b;
  for (int t = 0; t < S; ++t)
    for (int k = 0; k < B; ++k) A.col(Index(t) * B + k) = Atabla.col(x(k, t));
  recurrencia(P, S, B, inverso);
}

template <typename T>
void CapasRed<T>::DireccionLstm::recurrencia(const PesosDireccion& P, int S, int B, bool inverso) {
  // A holds the input part of every step's gates; adds h·Wh step by step and applies the gates.
  // The state before the first step is zero, so that step has no product and c = i∘g.
  const Index N = Index(S) * B;
  C.resize(H, N);
  TC.resize(H, N);
  Hs.resize(H, N);
  for (int s = 0; s < S; ++s) {
    const int t = inverso ? S - 1 - s : s;
    const Index c0 = Index(t) * B, p0 = Index(inverso ? t + 1 : t - 1) * B;
    auto G = A.middleCols(c0, B);
    if (s > 0) producto<T>(G, true, vista(P.Wh), Hs.middleCols(p0, B));
    for (int k = 0; k < B; ++k) {
      const Index col = c0 + k;
      puertas_adelante<T>(A.col(col).data(), s > 0 ? C.col(p0 + k).data() : nullptr, C.col(col).data(),
                          TC.col(col).data(), Hs.col(col).data(), H);
    }
  }
}

template <typename T>
template <typename GX, typename GH, typename GB, typename DH>
void CapasRed<T>::DireccionLstm::atras(const PesosDireccion& P, const Mat& X, const DH& dH, int S, int B,
                                        bool inverso, GX gWx, GH gWh, GB gb, Mat* dX, bool con_matrices) {
  // dH: (H × N) gradient at the outputs h of every step.
  const Index N = Index(S) * B;
  dG.resize(4 * H, N);
  dh.setZero(H, B);
  dc.setZero(H, B);
  for (int s = S - 1; s >= 0; --s) {
    const int t = inverso ? S - 1 - s : s;
    const Index c0 = Index(t) * B, p0 = Index(inverso ? t + 1 : t - 1) * B;
    auto dg = dG.middleCols(c0, B);
    for (int k = 0; k < B; ++k) {
      const Index col = c0 + k;
      const T* ak = A.col(col).data();
      const T* dhs = dH.data() + col * dH.outerStride();
      if (s > 0)
        puertas_atras<T, true>(ak, TC.col(col).data(), C.col(p0 + k).data(), dhs, dh.col(k).data(),
                               dc.col(k).data(), dG.col(col).data(), H);
      else
        puertas_atras<T, false>(ak, TC.col(col).data(), nullptr, dhs, dh.col(k).data(), dc.col(k).data(),
                                dG.col(col).data(), H);
    }
    // G = Wx·x + Wh·h_prev + b
    if (s > 0) producto<T>(dh, false, vista(P.WhT), dg);
  }
  // Weight gradients of all steps at once; h_prev is the output of the step before, and
  // zero at the first step, which therefore adds nothing to gWh.
  empaquetar<T>(pdG, dG);  // (4H × N)
  if (con_matrices) gradiente_matrices(X, S, B, inverso, 0, 1, gWx, gWh, true);
  gb += dG.rowwise().sum();
  if (dX) producto<T>(*dX, false, vista(P.WxT), dG);
}

template <typename T>
template <typename GX, typename GH>
void CapasRed<T>::DireccionLstm::gradiente_matrices(const Mat& X, int S, int B, bool inverso, int parte, int partes,
                                                     GX gWx, GH gWh, bool sumar) const {
  // On whole tiles of pdG's rows: a row's sums walk the same k in the same order, so a
  // part's rows come out as they would from the whole product (one part of one).
  const Index N = Index(S) * B;
  const Index F = Index(pdG.vectores) * Registro<T>::CARRILES;
  const Index mosaicos = (pdG.M + F - 1) / F;
  const Index m0 = mosaicos * parte / partes, m1 = mosaicos * (parte + 1) / partes;
  const Index f0 = m0 * F, filas = std::min(pdG.M, m1 * F) - f0;
  if (filas <= 0) return;
  producto_bt<T>(gWx.middleRows(f0, filas), sumar, vista(pdG, 0, N, m0, m1 - m0), X);
  auto gh = gWh.middleRows(f0, filas);
  if (S > 1) {
    if (inverso)
      producto_bt<T>(gh, sumar, vista(pdG, 0, N - B, m0, m1 - m0), Hs.rightCols(N - B));
    else
      producto_bt<T>(gh, sumar, vista(pdG, B, N - B, m0, m1 - m0), Hs.leftCols(N - B));
  } else if (!sumar) {
    gh.setZero();
  }
}

// ---------------------------------------------------------------------------------------------
// The whole stack

namespace {

template <typename Mat, typename Vec>
Eigen::Map<const Mat> matriz(const Vec& th, const TramoPesos& t) {
  // A (inputs, outputs) tensor is the column-major (outputs × inputs) matrix.
  return Eigen::Map<const Mat>(th.data() + t.inicio, t.forma[1], t.forma[0]);
}
template <typename Mat, typename Vec>
Eigen::Map<Mat> matriz(Vec& th, const TramoPesos& t) {
  return Eigen::Map<Mat>(th.data() + t.inicio, t.forma[1], t.forma[0]);
}
template <typename Vec>
Eigen::Map<const Vec> vector(const Vec& th, const TramoPesos& t) {
  return Eigen::Map<const Vec>(th.data() + t.inicio, t.forma[0]);
}
template <typename Vec>
Eigen::Map<Vec> vector(Vec& th, const TramoPesos& t) {
  return Eigen::Map<Vec>(th.data() + t.inicio, t.forma[0]);
}

// The kernel of one direction of one LSTM layer (1 or 2; 0 forward, 1 backward); its
// recurrent kernel and bias follow it.
int primer_tramo_lstm(int capa, int direccion) {
  if (capa == 1) return direccion == 1 ? LSTM1_ATRAS : LSTM1_ADELANTE;
  return direccion == 1 ? LSTM2_ATRAS : LSTM2_ADELANTE;
}

}  // namespace

template <typename T>
void CapasRed<T>::preparar(const Vec& th, const MatrizVentanas& x, std::mt19937_64* dropout) {
  const int S = c_.longitud_secuencia;
  if (x.cols() != S)
    throw std::invalid_argument("the network takes windows of " + std::to_string(S) + " steps, got " +
                                std::to_string(x.cols()));
  if (x.rows() == 0) throw std::invalid_argument("empty batch");
  for (Index k = 0; k < x.size(); ++k) {
    const auto v = x.data()[k];
    if (v < 0 || v >= c_.vocabulario)
      throw std::invalid_argument("input code " + std::to_string(v) + " is outside the vocabulary of size " +
                                  std::to_string(c_.vocabulario));
  }
  const int B = int(x.rows());
  const Index N = Index(S) * B;
  B_ = B;
  x_ = x;
  dropout_ = dropout;
  con_dropout_ = dropout != nullptr && c_.tasa_dropout > 0;
  if (con_dropout_) {
    // Each direction of layer 1 draws its half of the mask from its own generator, so the two
    // can run at once; the seeds come first, in this order, from the chunk's generator.
    mascaras_capa1_[0].seed((*dropout)());
    mascaras_capa1_[1].seed((*dropout)());
  }

  // 1: embedding. X1 column t·B + b = table row x(b, t) (the input layer 1's weight gradient
  // is formed against).
  const auto emb = matriz<Mat>(th, tramos_[EMBEDDING]);  // (E × V)
  X1_.resize(c_.embedding_dim, N);
  for (int t = 0; t < S; ++t)
    for (int b = 0; b < B; ++b) X1_.col(Index(t) * B + b) = emb.col(x(b, t));
  Y3_.resize(2 * c_.unidades_capa_1, N);
  Z_.resize(2 * c_.unidades_capa_2, B);
}

template <typename T>
void CapasRed<T>::adelante_capa(const Vec& th, int capa, int direccion) {
  const int S = c_.longitud_secuencia, B = B_;
  const Index N = Index(S) * B;
  const int H1 = c_.unidades_capa_1, H2 = c_.unidades_capa_2;
  const bool inverso = direccion == 1;
  if (capa == 1) {
    // 2, 3: bidirectional LSTM, outputs of every step, directions stacked, then dropout:
    // Y3 (2H1 × N). Each direction writes only its own rows.
    DireccionLstm& l = inverso ? l1b_ : l1f_;
    const int primero = inverso ? LSTM1_ATRAS : LSTM1_ADELANTE;
    l.adelante_tabla(*pesos_[direccion], vector(th, tramos_[primero + 2]), matriz<Mat>(th, tramos_[EMBEDDING]), x_,
                     S, B, inverso);
    auto y = Y3_.middleRows(inverso ? H1 : 0, H1);
    if (con_dropout_) {
      Mat& m = M3_[direccion];
      mascara_dropout(m, H1, N, c_.tasa_dropout, mascaras_capa1_[direccion]);
      y = l.Hs.cwiseProduct(m);
    } else {
      y = l.Hs;
    }
  } else {
    // 4: bidirectional LSTM, forward direction after the newest step, backward after the
    // oldest: Z (2H2 × B).
    DireccionLstm& l = inverso ? l2b_ : l2f_;
    const int primero = inverso ? LSTM2_ATRAS : LSTM2_ADELANTE;
    l.adelante(*pesos_[2 + direccion], vector(th, tramos_[primero + 2]), Y3_, S, B, inverso);
    Z_.middleRows(inverso ? H2 : 0, H2) = l.Hs.middleCols(inverso ? 0 : Index(S - 1) * B, B);
  }
}

template <typename T>
void CapasRed<T>::adelante_cabeza(const Vec& th) {
  const int B = B_;
  // 5: dropout
  if (con_dropout_) {
    mascara_dropout(M5_, Z_.rows(), B, c_.tasa_dropout, *dropout_);
    Z5_ = Z_.cwiseProduct(M5_);
  } else {
    Z5_ = Z_;
  }

  // 6: dense ReLU, (D × B)
  const auto W6 = matriz<Mat>(th, tramos_[DENSA1_KERNEL]);
  Pre6_.resize(W6.rows(), B);
  empaquetar<T>(pd_, W6);
  producto<T>(Pre6_, false, vista(pd_), Z5_);
  Pre6_.colwise() += vector(th, tramos_[DENSA1_BIAS]);
  A6_ = Pre6_.cwiseMax(T(0));

  // 7: dropout
  if (con_dropout_) {
    mascara_dropout(M7_, c_.unidades_densa, B, c_.tasa_dropout, *dropout_);
    A7_ = A6_.cwiseProduct(M7_);
  } else {
    A7_ = A6_;
  }

  // 8: dense softmax, (C × B). The column maximum is subtracted only for numerical stability.
  const auto W8 = matriz<Mat>(th, tramos_[DENSA2_KERNEL]);
  L_.resize(W8.rows(), B);
  empaquetar<T>(pd_, W8);
  producto<T>(L_, false, vista(pd_), A7_);
  L_.colwise() += vector(th, tramos_[DENSA2_BIAS]);
  P_.resize(L_.rows(), B);
  for (int b = 0; b < B; ++b) {
    const T m = L_.col(b).maxCoeff();
    P_.col(b) = (L_.col(b).array() - m).exp().matrix();
    P_.col(b) /= P_.col(b).sum();
  }
}

template <typename T>
void CapasRed<T>::empaquetar_pesos(const Vec& th, int capa, int direccion, bool adelante, bool atras) {
  const int k = 2 * (capa - 1) + direccion;
  const int primero = primer_tramo_lstm(capa, direccion);
  PesosDireccion& P = pesos_propios_[k];
  const auto Wx = matriz<Mat>(th, tramos_[primero]), Wh = matriz<Mat>(th, tramos_[primero + 1]);
  if (adelante) {
    empaquetar<T>(P.Wx, Wx);
    empaquetar<T>(P.Wh, Wh);
  }
  if (atras) {
    empaquetar_traspuesta<T>(P.WxT, Wx);
    empaquetar_traspuesta<T>(P.WhT, Wh);
  }
  pesos_[k] = &P;
}

template <typename T>
void CapasRed<T>::empaquetar_pesos(const Vec& th, int capa, int direccion) {
  empaquetar_pesos(th, capa, direccion, true, true);
}

template <typename T>
void CapasRed<T>::usar_pesos_de(const CapasRed& otro) {
  for (int k = 0; k < 4; ++k) pesos_[k] = otro.pesos_[k];
}

template <typename T>
void CapasRed<T>::adelante(const Vec& th, const MatrizVentanas& x, std::mt19937_64* dropout) {
  preparar(th, x, dropout);
  for (int capa : {1, 2})
    for (int direccion : {0, 1}) {
      // The transposes only when atras() asks for them: a prediction needs none.
      empaquetar_pesos(th, capa, direccion, true, false);
      adelante_capa(th, capa, direccion);
    }
  adelante_cabeza(th);
}

template <typename T>
double CapasRed<T>::suma_entropia(const VectorEtiquetas& y) const {
  if (y.size() != B_) throw std::invalid_argument("labels and windows differ in number");
  double suma = 0;
  for (int b = 0; b < B_; ++b) {
    if (y(b) < 0 || y(b) >= c_.clases_salida)
      throw std::invalid_argument("label " + std::to_string(y(b)) + " is outside the " +
                                  std::to_string(c_.clases_salida) + " output classes");
    // −log softmax(L)[y], from the logits rather than log(P) so a tiny P does not give inf.
    const double m = double(L_.col(b).maxCoeff());
    const double lse = m + std::log((L_.col(b).template cast<double>().array() - m).exp().sum());
    suma += lse - double(L_(y(b), b));
  }
  return suma;
}

template <typename T>
double CapasRed<T>::penalizacion(const Vec& th) const {
  return c_.factor_l2 * double(matriz<Mat>(th, tramos_[DENSA1_KERNEL]).squaredNorm());
}

template <typename T>
double CapasRed<T>::perdida(const Vec& th, const VectorEtiquetas& y) const {
  return suma_entropia(y) / B_ + penalizacion(th);
}

template <typename T>
void CapasRed<T>::sumar_gradiente_penalizacion(const Vec& th, Vec& grad) const {
  matriz<Mat>(grad, tramos_[DENSA1_KERNEL]) += T(2 * c_.factor_l2) * matriz<Mat>(th, tramos_[DENSA1_KERNEL]);
}

template <typename T>
void CapasRed<T>::atras(const Vec& th, const VectorEtiquetas& y, Vec& grad) {
  atras(th, y, grad, double(B_), true);
}

template <typename T>
void CapasRed<T>::atras(const Vec& th, const VectorEtiquetas& y, Vec& grad, double divisor,
                         bool con_penalizacion) {
  atras_cabeza(th, y, grad, divisor, con_penalizacion);
  for (int capa : {2, 1})
    for (int direccion : {0, 1}) {
      empaquetar_pesos(th, capa, direccion, false, true);
      atras_capa(th, capa, direccion, grad);
    }
  atras_entrada(grad);
}

template <typename T>
void CapasRed<T>::atras_cabeza(const Vec& th, const VectorEtiquetas& y, Vec& grad, double divisor,
                                bool con_penalizacion) {
  const int S = c_.longitud_secuencia, B = B_;
  const Index N = Index(S) * B;
  const int H2 = c_.unidades_capa_2;
  const auto W6 = matriz<Mat>(th, tramos_[DENSA1_KERNEL]);
  const auto W8 = matriz<Mat>(th, tramos_[DENSA2_KERNEL]);

  if (y.size() != B) throw std::invalid_argument("labels and windows differ in number");
  for (int b = 0; b < B; ++b)
    if (y(b) < 0 || y(b) >= c_.clases_salida) throw std::invalid_argument("label outside the output classes");

  // 8: loss = Σ_b −log P[y_b] / divisor  =>  dL = (P − onehot(y)) / divisor (the whole
  // batch's size when this is one chunk of it)
  dL_ = P_;
  for (int b = 0; b < B; ++b) dL_(y(b), b) -= T(1);
  dL_ /= T(divisor);
  empaquetar<T>(pd_, dL_);
  producto_bt<T>(matriz<Mat>(grad, tramos_[DENSA2_KERNEL]), true, vista(pd_), A7_);
  vector(grad, tramos_[DENSA2_BIAS]) += dL_.rowwise().sum();
  dA7_.resize(W8.cols(), B);
  empaquetar_traspuesta<T>(pd_, W8);
  producto<T>(dA7_, false, vista(pd_), dL_);

  // 7, 6: A7 = relu(Pre6)∘M7; the penalty λ‖W6‖² adds 2λ·W6
  dPre6_ = con_dropout_ ? dA7_.cwiseProduct(M7_) : dA7_;
  dPre6_.array() *= (Pre6_.array() > T(0)).template cast<T>();
  auto gW6 = matriz<Mat>(grad, tramos_[DENSA1_KERNEL]);
  empaquetar<T>(pd_, dPre6_);
  producto_bt<T>(gW6, true, vista(pd_), Z5_);
  if (con_penalizacion) sumar_gradiente_penalizacion(th, grad);
  vector(grad, tramos_[DENSA1_BIAS]) += dPre6_.rowwise().sum();
  dZ5_.resize(W6.cols(), B);
  empaquetar_traspuesta<T>(pd_, W6);
  producto<T>(dZ5_, false, vista(pd_), dPre6_);

  // 5, 4: only the final output of each direction reached the next layer.
  dZ_ = con_dropout_ ? dZ5_.cwiseProduct(M5_) : dZ5_;
  dH2f_.setZero(H2, N);
  dH2b_.setZero(H2, N);
  dH2f_.middleCols(Index(S - 1) * B, B) = dZ_.topRows(H2);
  dH2b_.middleCols(0, B) = dZ_.bottomRows(H2);
}

template <typename T>
void CapasRed<T>::atras_capa(const Vec& /*theta: read through the packs*/, int capa, int direccion, Vec& grad,
                             bool con_matrices) {
  const int S = c_.longitud_secuencia, B = B_;
  const Index N = Index(S) * B;
  const int H1 = c_.unidades_capa_1;
  const bool inverso = direccion == 1;
  const PesosDireccion& P = *pesos_[2 * (capa - 1) + direccion];
  auto lstm_atras = [&](DireccionLstm& l, int primero, const Mat& X, const auto& dH, Mat* dX) {
    l.atras(P, X, dH, S, B, inverso, matriz<Mat>(grad, tramos_[primero]), matriz<Mat>(grad, tramos_[primero + 1]),
            vector(grad, tramos_[primero + 2]), dX, con_matrices);
  };
  if (capa == 2) {
    // Each direction's input gradient goes to its own buffer; layer 1 adds the two.
    Mat& dX = dY3_[direccion];
    dX.resize(2 * H1, N);
    lstm_atras(inverso ? l2b_ : l2f_, inverso ? LSTM2_ATRAS : LSTM2_ADELANTE, Y3_, inverso ? dH2b_ : dH2f_, &dX);
  } else {
    // 3, 2: this direction's rows of the layer's output gradient, through its half of the mask.
    Mat& dH = dH1_[direccion];
    const Index fila = inverso ? H1 : 0;
    dH = dY3_[0].middleRows(fila, H1) + dY3_[1].middleRows(fila, H1);
    if (con_dropout_) dH.array() *= M3_[direccion].array();
    Mat& dX = dX1_[direccion];
    dX.resize(c_.embedding_dim, N);
    lstm_atras(inverso ? l1b_ : l1f_, inverso ? LSTM1_ATRAS : LSTM1_ADELANTE, X1_, dH, &dX);
  }
}

template <typename T>
void CapasRed<T>::gradiente_matrices(int capa, int direccion, int parte, int partes, Vec& grad, bool sumar) const {
  const int S = c_.longitud_secuencia;
  const bool inverso = direccion == 1;
  const int primero = primer_tramo_lstm(capa, direccion);
  const DireccionLstm& l = capa == 1 ? (inverso ? l1b_ : l1f_) : (inverso ? l2b_ : l2f_);
  l.gradiente_matrices(capa == 1 ? X1_ : Y3_, S, B_, inverso, parte, partes, matriz<Mat>(grad, tramos_[primero]),
                       matriz<Mat>(grad, tramos_[primero + 1]), sumar);
}

template <typename T>
void CapasRed<T>::atras_entrada(Vec& grad) {
  // 1: each step's input gradient goes to its code's row of the table.
  const int S = c_.longitud_secuencia, B = B_;
  auto gEmb = matriz<Mat>(grad, tramos_[EMBEDDING]);
  for (int t = 0; t < S; ++t)
    for (int b = 0; b < B; ++b) {
      const Index k = Index(t) * B + b;
      gEmb.col(x_(b, t)) += dX1_[0].col(k) + dX1_[1].col(k);
    }
}

#ifdef QUORVANE_CAPAS_DOBLE
// The layers in double serve only the gradient check: this file is compiled once more for
// it, into a library of its own (capas_red_doble) that only the check links, so the program
// and every variant carry the float layers alone.
template class CapasRed<double>;
#else
template class CapasRed<float>;

namespace {

class CalculoVariante final : public CalculoRed {
 public:
  explicit CalculoVariante(const ConfiguracionRed& c) : n_(c) {}
  void adelante(const Eigen::VectorXf& theta, const MatrizVentanas& x, std::mt19937_64* dropout) override {
    n_.adelante(theta, x, dropout);
  }
  double suma_entropia(const VectorEtiquetas& y) const override { return n_.suma_entropia(y); }
  double penalizacion(const Eigen::VectorXf& theta) const override { return n_.penalizacion(theta); }
  void atras(const Eigen::VectorXf& theta, const VectorEtiquetas& y, Eigen::VectorXf& grad, double divisor,
             bool con_penalizacion) override {
    n_.atras(theta, y, grad, divisor, con_penalizacion);
  }
  void sumar_gradiente_penalizacion(const Eigen::VectorXf& theta, Eigen::VectorXf& grad) const override {
    n_.sumar_gradiente_penalizacion(theta, grad);
  }
  const Eigen::MatrixXf& probabilidades() const override { return n_.probabilidades(); }
  void preparar(const Eigen::VectorXf& theta, const MatrizVentanas& x, std::mt19937_64* dropout) override {
    n_.preparar(theta, x, dropout);
  }
  void adelante_capa(const Eigen::VectorXf& theta, int capa, int direccion) override {
    n_.adelante_capa(theta, capa, direccion);
  }
  void adelante_cabeza(const Eigen::VectorXf& theta) override { n_.adelante_cabeza(theta); }
  void atras_cabeza(const Eigen::VectorXf& theta, const VectorEtiquetas& y, Eigen::VectorXf& grad, double divisor,
                    bool con_penalizacion) override {
    n_.atras_cabeza(theta, y, grad, divisor, con_penalizacion);
  }
  void atras_capa(const Eigen::VectorXf& theta, int capa, int direccion, Eigen::VectorXf& grad,
                  bool con_matrices) override {
    n_.atras_capa(theta, capa, direccion, grad, con_matrices);
  }
  void gradiente_matrices(int capa, int direccion, int parte, int partes, Eigen::VectorXf& grad,
                          bool sumar) const override {
    n_.gradiente_matrices(capa, direccion, parte, partes, grad, sumar);
  }
  void atras_entrada(Eigen::VectorXf& grad) override { n_.atras_entrada(grad); }
  void empaquetar_pesos(const Eigen::VectorXf& theta, int capa, int direccion) override {
    n_.empaquetar_pesos(theta, capa, direccion);
  }
  void usar_pesos_de(const CalculoRed& otro) override {
    const auto* mismo = dynamic_cast<const CalculoVariante*>(&otro);
    if (mismo == nullptr) throw std::invalid_argument("the packed weights belong to another network variant");
    n_.usar_pesos_de(mismo->n_);
  }

 private:
  CapasRed<float> n_;
};

}  // namespace

std::unique_ptr<CalculoRed> crear_calculo_red_variante(const ConfiguracionRed& c) {
  return std::make_unique<CalculoVariante>(c);
}
#endif  // QUORVANE_CAPAS_DOBLE

}  // inline namespace QUORVANE_VARIANTE_RED
}  // namespace quorvane
