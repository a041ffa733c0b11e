#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "tie_signal/game.h"
#include "tie_signal/hand_odds.h"

namespace quorvane {
namespace {

// The exact first-hand odds of an eight-deck shoe, enumerated through the same drawing
// rules Game uses, must reproduce the published six decimals.
TEST(ProbabilidadesExactas, eightDeckFirstHandMatchesPublishedOdds) {
  const HandOdds odds = probabilidades_exactas(8);
  EXPECT_NEAR(odds.banker + odds.player + odds.tie, 1.0, 1e-12);
  EXPECT_EQ(std::round(odds.banker * 1e6), 458597.0) << odds.banker;
  EXPECT_EQ(std::round(odds.player * 1e6), 446247.0) << odds.player;
  EXPECT_EQ(std::round(odds.tie * 1e6), 95156.0) << odds.tie;
}

// The first hands of many freshly shuffled shoes must agree with the exact odds within
// 4.5 standard errors: a biased shuffle or a mis-ordered deal shows up here.
TEST(GameFidelity, firstHandsOfFreshShoesMatchExactOdds) {
  constexpr int kZapatos = 200'000;
  std::mt19937_64 gen(20240611);
  int banca = 0, jugador = 0, empate = 0;
  for (int i = 0; i < kZapatos; ++i) {
    Game g(8.0, std::nullopt, gen);
    g.distribute();
    switch (g.simulate()) {
      case 'B': ++banca; break;
      case 'P': ++jugador; break;
      default: ++empate; break;
    }
  }
  struct Caso {
    const char* nombre;
    int cuenta;
    double p;
  };
  for (const Caso c : {Caso{"banker", banca, 0.458597}, Caso{"player", jugador, 0.446247},
                       Caso{"tie", empate, 0.095156}}) {
    const double observada = static_cast<double>(c.cuenta) / kZapatos;
    const double error_tipico = std::sqrt(c.p * (1.0 - c.p) / kZapatos);
    EXPECT_LE(std::abs(observada - c.p), 4.5 * error_tipico)
        << c.nombre << ": observed " << observada << ", exact " << c.p;
  }
}

}  // namespace
}  // namespace quorvane
