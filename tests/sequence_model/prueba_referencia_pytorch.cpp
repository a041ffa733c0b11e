// The network against an independent PyTorch implementation of the same stack: same
// weights and batch in, outputs, loss, gradients and one Adam step's weights out.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "contexto_prueba.h"
#include "sequence_model/archivo_modelo.h"
#include "sequence_model/operaciones_modelo.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::vector<float> leer_float(hid_t f, const std::string& ruta, std::size_t n) {
  std::vector<float> v(n);
  hid_t d = H5Dopen2(f, ruta.c_str(), H5P_DEFAULT);
  EXPECT_GE(d, 0) << ruta;
  if (d < 0) return v;
  hid_t s = H5Dget_space(d);
  EXPECT_EQ(std::size_t(H5Sget_simple_extent_npoints(s)), n) << ruta;
  H5Sclose(s);
  EXPECT_GE(H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()), 0) << ruta;
  H5Dclose(d);
  return v;
}

// Largest |a − b| / (atol + rtol·|b|); at most 1 means within tolerance.
struct Diferencia {
  double peor = 0, absoluta = 0;
};
Diferencia comparar(const float* a, const float* b, std::size_t n, double atol, double rtol) {
  Diferencia d;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = std::abs(double(a[i]) - double(b[i]));
    d.absoluta = std::max(d.absoluta, e);
    d.peor = std::max(d.peor, e / (atol + rtol * std::abs(double(b[i]))));
  }
  return d;
}

// Default-size network, dropout off, a batch of 7 windows. Tolerances: float32 sums over
// 15 steps × 225 inputs agree to ~1e-6; after one Adam step a weight moves by up to lr = 0.01
// whatever the gradient's size, so a gradient lost in rounding can move a weight by ~1e-4.
TEST(ReferenciaPyTorch, outputsGradientsAndOneAdamStepMatchPyTorch) {
  pruebas::CarpetaTemporal carpeta;
  const fs::path modelo = carpeta.ruta() / "modelo.h5", lote = carpeta.ruta() / "lote.txt",
                 salida = carpeta.ruta() / "salida.h5";
  std::mt19937_64 g(2024);
  auto red = construir_modelo_lstm(ConfiguracionRed::por_defecto(), g);
  // Biases away from their initial zeros so a dropped bias term would show.
  for (const auto& t : red->tramos())
    if (t.forma.size() == 1)
      for (Eigen::Index i = 0; i < t.tamano; ++i) red->pesos()(t.inicio + i) += float(int(g() % 200) - 100) * 1e-3f;
  guardar_modelo(*red, modelo);

  MatrizVentanas x(7, SEQUENCE_LENGTH_LSTM);
  VectorEtiquetas y(7);
  {
    std::ofstream f(lote);
    for (int b = 0; b < 7; ++b) {
      for (int t = 0; t < SEQUENCE_LENGTH_LSTM; ++t) f << (x(b, t) = int(g() % 3)) << ' ';
      f << (y(b) = int(g() % 3)) << '\n';
    }
  }
  // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on a long chain of +.
  std::string orden = QUORVANE_PYTHON;
  for (const std::string& parte : {std::string(QUORVANE_SOURCE_DIR "/tests/sequence_model/referencia_pytorch.py"),
                                   modelo.string(), lote.string(), salida.string()}) {
    orden += ' ';
    orden += parte;
  }
  ASSERT_EQ(std::system(orden.c_str()), 0) << orden;

  const Eigen::MatrixXf probs = red->predecir(x);  // (7 × 3)
  const double perdida = red->paso(x, y, nullptr);

  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  hid_t f = H5Fopen(salida.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  // h5py writes (B, C) row-major: our column-major (C × B) transpose.
  const Eigen::MatrixXf probs_t = probs.transpose();
  const auto p_ref = leer_float(f, "probabilidades", std::size_t(probs.size()));
  const Diferencia dp = comparar(probs_t.data(), p_ref.data(), p_ref.size(), 1e-6, 1e-5);
  EXPECT_LE(dp.peor, 1.0) << "probabilities: largest difference " << dp.absoluta;
  const auto l_ref = leer_float(f, "perdida", 1);
  EXPECT_NEAR(perdida, l_ref[0], 1e-5 * std::abs(l_ref[0]));

  for (const auto& t : red->tramos()) {
    const auto g_ref = leer_float(f, "gradientes/" + t.nombre, std::size_t(t.tamano));
    const Diferencia dg = comparar(red->gradiente().data() + t.inicio, g_ref.data(), g_ref.size(), 1e-6, 1e-3);
    EXPECT_LE(dg.peor, 1.0) << t.nombre << " gradient: largest difference " << dg.absoluta;
    const auto w_ref = leer_float(f, "pesos/" + t.nombre, std::size_t(t.tamano));
    const Diferencia dw = comparar(red->pesos().data() + t.inicio, w_ref.data(), w_ref.size(), 2e-4, 0);
    EXPECT_LE(dw.peor, 1.0) << t.nombre << " after one Adam step: largest difference " << dw.absoluta;
    std::printf("%-32s gradient max diff %.3g, weights after step max diff %.3g\n", t.nombre.c_str(), dg.absoluta,
                dw.absoluta);
  }
  H5Fclose(f);
}

}  // namespace
}  // namespace quorvane
