// The network's passes as each compiled variant runs them, against the baseline compilation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sequence_model/capas_red.h"
#include "sequence_model/disposicion_pesos.h"

namespace quorvane {
namespace {

// Every compiled variant of the passes this processor runs (a portable build has one per
// x86-64 level) must agree with the baseline compilation within the tolerances of the
// PyTorch check: the variants differ only in vector width and FMA contraction, so float
// sums come out in another order, never a different formula.
TEST(VariantesCalculo, everyVariantAgreesWithTheBaselineCompilation) {
  const std::vector<std::string> variantes = variantes_calculo_red();
  ASSERT_EQ(variantes.back(), "base");
  EXPECT_EQ(variante_calculo_red(), variantes.front());
  if (variantes.size() == 1) GTEST_SKIP() << "only the baseline compilation in this build";

  const ConfiguracionRed c = ConfiguracionRed::por_defecto();
  std::mt19937_64 g(77);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  Eigen::VectorXf theta(numero_pesos(c));
  for (Eigen::Index i = 0; i < theta.size(); ++i) theta(i) = u(g);
  MatrizVentanas x(9, c.longitud_secuencia);
  VectorEtiquetas y(9);
  for (Eigen::Index b = 0; b < x.rows(); ++b) {
    for (Eigen::Index t = 0; t < x.cols(); ++t) x(b, t) = int(g() % 3);
    y(b) = int(g() % 3);
  }
  struct Salida {
    Eigen::MatrixXf p;
    double entropia;
    Eigen::VectorXf grad;
  };
  auto correr = [&](const std::string& variante) {
    auto n = crear_calculo_red(c, variante);
    std::mt19937_64 mascaras(5);
    n->adelante(theta, x, &mascaras);
    Salida s{n->probabilidades(), n->suma_entropia(y), Eigen::VectorXf::Zero(theta.size())};
    n->atras(theta, y, s.grad, double(x.rows()), true);
    return s;
  };
  const Salida base = correr("base");
  for (const auto& v : variantes) {
    const Salida s = correr(v);
    double peor_p = 0, peor_g = 0;
    for (Eigen::Index i = 0; i < s.p.size(); ++i)
      peor_p = std::max(peor_p, std::abs(double(s.p(i)) - base.p(i)) / (1e-6 + 1e-5 * std::abs(base.p(i))));
    for (Eigen::Index i = 0; i < s.grad.size(); ++i)
      peor_g = std::max(peor_g, std::abs(double(s.grad(i)) - base.grad(i)) / (1e-6 + 1e-3 * std::abs(base.grad(i))));
    EXPECT_LE(peor_p, 1.0) << v << ": probabilities";
    EXPECT_LE(peor_g, 1.0) << v << ": gradient";
    EXPECT_NEAR(s.entropia, base.entropia, 1e-5 * base.entropia) << v;
  }
}

}  // namespace
}  // namespace quorvane
