// Finite-difference check of the network's backward pass, in double, on a tiny network.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sequence_model/disposicion_pesos.h"
#include "sequence_model/capas_red.h"
#include <string>
#include <vector>

namespace quorvane {
namespace {

using Nucleo = CapasRed<double>;

ConfiguracionRed red_pequena(double dropout) {
  ConfiguracionRed c = ConfiguracionRed::por_defecto();
  c.vocabulario = 3;
  c.clases_salida = 3;
  c.longitud_secuencia = 4;
  c.embedding_dim = 3;
  c.unidades_capa_1 = 3;
  c.unidades_capa_2 = 2;
  c.unidades_densa = 4;
  c.tasa_dropout = dropout;
  c.factor_l2 = 0.05;  // large enough that a missing penalty gradient shows
  return c;
}

struct CasoGradiente {
  const char* nombre;
  double dropout;  // 0 = no masks; else masks redrawn from the same seed at every evaluation
};

class GradienteLstm : public ::testing::TestWithParam<CasoGradiente> {};

// Every weight's analytic gradient must match the central difference of the loss. Weights
// are random (not the training initialiser) so no gradient is zero by symmetry, and the
// dense-1 biases are shifted up so most ReLUs are active and the kink is far away.
TEST_P(GradienteLstm, analyticGradientMatchesCentralDifferencesForEveryWeight) {
  const ConfiguracionRed c = red_pequena(GetParam().dropout);
  const auto tramos = disposicion_pesos(c);
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> u(-0.6, 0.6);
  Nucleo::Vec theta(numero_pesos(c));
  for (Eigen::Index i = 0; i < theta.size(); ++i) theta(i) = u(g);
  for (Eigen::Index i = 0; i < tramos[DENSA1_BIAS].tamano; ++i) theta(tramos[DENSA1_BIAS].inicio + i) += 0.8;

  MatrizVentanas x(3, c.longitud_secuencia);
  x << 0, 1, 2, 1,  //
      2, 2, 0, 1,   //
      1, 0, 0, 2;
  VectorEtiquetas y(3);
  y << 1, 0, 2;

  const std::uint64_t semilla_mascaras = 7;
  Nucleo nucleo(c);
  auto perdida = [&](const Nucleo::Vec& th) {
    std::mt19937_64 mascaras(semilla_mascaras);
    nucleo.adelante(th, x, GetParam().dropout > 0 ? &mascaras : nullptr);
    return nucleo.perdida(th, y);
  };

  perdida(theta);
  Nucleo::Vec grad = Nucleo::Vec::Zero(theta.size());
  nucleo.atras(theta, y, grad);

  const double h = 1e-6;
  for (const auto& t : tramos) {
    double peor = 0;
    for (Eigen::Index k = 0; k < t.tamano; ++k) {
      const Eigen::Index i = t.inicio + k;
      Nucleo::Vec mas = theta, menos = theta;
      mas(i) += h;
      menos(i) -= h;
      const double numerico = (perdida(mas) - perdida(menos)) / (2 * h);
      const double error = std::abs(numerico - grad(i)) / std::max(1e-4, std::abs(numerico) + std::abs(grad(i)));
      peor = std::max(peor, error);
    }
    EXPECT_LT(peor, 1e-5) << t.nombre << ": largest relative difference " << peor;
  }
}

INSTANTIATE_TEST_SUITE_P(, GradienteLstm,
                         ::testing::Values(CasoGradiente{"sinDropout", 0.0}, CasoGradiente{"mascaraFija", 0.3}),
                         [](const ::testing::TestParamInfo<CasoGradiente>& caso) {
                           return std::string(caso.param.nombre);
                         });

}  // namespace
}  // namespace quorvane
