// Outcome codes, training windows and the sharing of the two sides' probability.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sequence_model/operaciones_modelo.h"

namespace quorvane {
namespace {

std::vector<std::string> repetir(const std::vector<std::string>& patron, std::size_t n) {
  std::vector<std::string> h;
  for (std::size_t i = 0; i < n; ++i) h.push_back(patron[i % patron.size()]);
  return h;
}

// Codes number the texts in ascending order; coding is exact and all or nothing.
TEST(CodificadorResultados, codesFollowTextOrderAndRejectAnyInexactText) {
  EXPECT_EQ(label_encoder_lstm.numero_clases(), NUMERO_RESULTADOS_LSTM);
  EXPECT_EQ(label_encoder_lstm.clases(), (std::vector<std::string>{"BANKER", "PLAYER", "TIE"}));
  EXPECT_EQ(label_encoder_lstm.codificar({"TIE", "BANKER", "PLAYER", "BANKER"}), (std::vector<int>{2, 0, 1, 0}));
  for (const char* malo : {"banker", "Player", " TIE", "TIE ", "", "DRAW"})
    EXPECT_FALSE(label_encoder_lstm.codificar({"BANKER", malo, "TIE"})) << "'" << malo << "'";
}

// Window k holds entries k..k+14 and is labelled with entry k+15; fewer than 16 outcomes or
// one inexact text give the empty result.
TEST(PrepararDatos, windowsAreConsecutiveRunsLabelledWithTheNextOutcome) {
  const struct {
    const char* caso;
    std::vector<std::string> historial;
    Eigen::Index ventanas;
  } casos[] = {
      {"empty", {}, 0},
      {"15 outcomes", repetir({"PLAYER"}, 15), 0},
      {"15 with a bad text (length test first)", repetir({"PLAYER", "x"}, 15), 0},
      {"16 outcomes", repetir({"BANKER", "PLAYER", "TIE"}, 16), 1},
      {"200 outcomes", repetir({"BANKER", "TIE", "PLAYER", "PLAYER"}, 200), 185},
      {"lower case entry", [] {
         auto h = repetir({"BANKER"}, 40);
         h[39] = "banker";
         return h;
       }(), 0},
  };
  for (const auto& c : casos) {
    const DatosEntrenamiento d = preparar_datos_lstm(c.historial);
    ASSERT_EQ(d.numero(), c.ventanas) << c.caso;
    ASSERT_EQ(d.etiquetas.size(), c.ventanas) << c.caso;
    ASSERT_EQ(d.ventanas.cols(), SEQUENCE_LENGTH_LSTM) << c.caso;
    const auto codigos = label_encoder_lstm.codificar(c.historial);
    for (Eigen::Index k = 0; k < d.numero(); ++k) {
      for (int t = 0; t < SEQUENCE_LENGTH_LSTM; ++t) ASSERT_EQ(d.ventanas(k, t), (*codigos)[k + t]) << c.caso;
      ASSERT_EQ(d.etiquetas(k), (*codigos)[k + 15]) << c.caso;
    }
  }
}

TEST(PrepararDatos, cyclicHistoryOfEighteenGivesTheThreeHandWorkedWindows) {
  const DatosEntrenamiento d = preparar_datos_lstm(repetir({"BANKER", "PLAYER", "TIE"}, 18));
  ASSERT_EQ(d.numero(), 3);
  for (int k = 0; k < 3; ++k) {
    for (int t = 0; t < 15; ++t) EXPECT_EQ(d.ventanas(k, t), (k + t) % 3);
    EXPECT_EQ(d.etiquetas(k), k);
  }
}

// TIE is set aside; the larger share wins, BANKER on equality; no usable sum gives PASS.
TEST(RepartirPrediccion, sharesTheTwoSidesAndBreaksTiesTowardsBanker) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float p0, p1;
    Prediccion esperada;
  } casos[] = {
      {0.375f, 0.125f, {"BANKER", 0.75}}, {0.125f, 0.375f, {"PLAYER", 0.75}}, {0.25f, 0.25f, {"BANKER", 0.5}},
      {0.0f, 0.0f, {"PASS", 0.0}},        {nan, 0.2f, {"PASS", 0.0}},         {0.3f, nan, {"PASS", 0.0}},
      {0.0f, 1e-30f, {"PLAYER", 1.0}},
  };
  for (const auto& c : casos) EXPECT_EQ(repartir_prediccion(c.p0, c.p1), c.esperada) << c.p0 << " " << c.p1;
  // Worked in float: 0.1f / (0.1f + 0.2f) rounded to float, not the double quotient.
  EXPECT_EQ(repartir_prediccion(0.2f, 0.1f).confianza, double(0.2f / (0.2f + 0.1f)));
}

}  // namespace
}  // namespace quorvane
