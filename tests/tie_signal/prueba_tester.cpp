#include "tie_signal/tester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace quorvane {
namespace {

// sig_tie and contador_1 are program-wide; every test starts from the state after a reset
// and leaves it that way.
class TesterRun : public ::testing::Test {
 protected:
  void SetUp() override { reiniciar(); }
  void TearDown() override { reiniciar(); }
  static void reiniciar() {
    sig_tie = 0;
    Tester::contador_1 = 0;
  }

  // A generator whose first 416-card shoe gives exactly `empates` ties in 50 hands. Found
  // by search so the test does not depend on how the standard library shuffles.
  static std::mt19937_64 generador_con_empates(int empates) {
    for (std::uint64_t semilla = 1;; ++semilla) {
      std::mt19937_64 gen(semilla), prueba(semilla);
      Tester t(prueba);
      t.run();
      if (t.vi_x == empates) {
        reiniciar();
        return gen;
      }
    }
  }
};

// Evaluations 1..5 since a reset never signal, whatever the score; from the 6th the bands
// apply, every evaluation starts from 0, and a reset starts the warm-up again.
TEST_F(TesterRun, warmsUpForFiveEvaluationsThenAppliesTheBands) {
  const std::mt19937_64 seis = generador_con_empates(6);   // score 1.2611 -> 5
  const std::mt19937_64 cinco = generador_con_empates(5);  // score 1.0509 -> 0

  for (int i = 1; i <= 5; ++i) {
    std::mt19937_64 gen = seis;
    Tester t(gen);
    t.run();
    ASSERT_EQ(t.vi_x, 6);
    EXPECT_EQ(t.vi_b + t.vi_p + t.vi_x, 50);
    EXPECT_EQ(t.puntuacion_tie, Tester::tie_score(6, 50));
    EXPECT_EQ(t.valor_conteo, 0.0);
    EXPECT_EQ(Tester::contador_1, i);
    EXPECT_EQ(sig_tie, 0) << "evaluation " << i << " is a warm-up";
  }
  {
    std::mt19937_64 gen = seis;
    Tester(gen).run();
    EXPECT_EQ(sig_tie, 5);
  }
  {
    std::mt19937_64 gen = cinco;
    Tester(gen).run();
    EXPECT_EQ(sig_tie, 0) << "a low score clears the previous signal";
  }
  reiniciar();
  {
    std::mt19937_64 gen = seis;
    Tester(gen).run();
    EXPECT_EQ(sig_tie, 0) << "after a reset the warm-up starts again";
    EXPECT_EQ(Tester::contador_1, 1);
  }
}

// Lower bounds inclusive, upper bounds exclusive, card-count condition inclusive.
TEST(TesterBanda, signalBandsHitExactlyAtTheirBounds) {
  const double below = -std::numeric_limits<double>::infinity();
  auto justo_debajo = [&](double x) { return std::nextafter(x, below); };
  struct Caso {
    double score, conteo;
    int sig;
  };
  const std::vector<Caso> casos = {
      {justo_debajo(1.15), 0.0, 0}, {1.15, 0.0, 3},  {justo_debajo(1.2), 0.0, 3},
      {1.2, 0.0, 5},                {justo_debajo(1.3), 9.0, 5},  // second band ignores the count
      {1.3, 0.0, 5},                {1.3, 1.0, 0},  {1.3, -0.75, 5},
      {1.3, 0.75, 5},               {1.3, std::nextafter(0.75, 1.0), 0},
      {1.3, std::nextafter(-0.75, -1.0), 0},        {justo_debajo(1.35), 0.0, 5},
      {1.35, 0.0, 0},               {2.0, 0.0, 0},  {0.0, 0.0, 0},
      {std::nan(""), 0.0, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << "score " << c.score << " count " << c.conteo);
    EXPECT_EQ(Tester::banda_sig_tie(c.score, c.conteo), c.sig);
  }
}

// For integer tallies the score is exactly a bound only with millions of hands. These are
// the smallest such tallies; computing 100.0 * x / h / 9.5156 instead puts the first two
// one ulp below their bounds, in the wrong band.
TEST(TesterTieScore, talliesWhoseExactScoreIsABoundLandInThatBand) {
  struct Caso {
    int ties, hands;
    double bound;
    int sig;
  };
  for (const Caso c : {Caso{547147, 5000000, 1.15, 3}, Caso{71367, 625000, 1.2, 5},
                       Caso{309257, 2500000, 1.3, 5}, Caso{642303, 5000000, 1.35, 0}}) {
    SCOPED_TRACE(c.bound);
    EXPECT_EQ(Tester::tie_score(c.ties, c.hands), c.bound);
    EXPECT_EQ(Tester::banda_sig_tie(Tester::tie_score(c.ties, c.hands), 0.0), c.sig);
  }
  EXPECT_DOUBLE_EQ(Tester::tie_score(6, 50), 12.0 / 9.5156);
  EXPECT_EQ(Tester::tie_score(0, 50), 0.0);
}

// No hand dealt: the signal is cleared and the evaluation is not counted.
TEST_F(TesterRun, noHandDealtClearsTheSignalWithoutCounting) {
  struct Caso {
    const char* nombre;
    int times, number_cards;
  };
  for (const Caso c : {Caso{"times 0", 0, 416}, Caso{"times negative", -3, 416},
                       Caso{"shoe below one deck", 50, 51}}) {
    SCOPED_TRACE(c.nombre);
    sig_tie = 5;
    Tester::contador_1 = 9;
    std::mt19937_64 gen(4);
    Tester t(gen, c.times, c.number_cards);
    t.run();
    EXPECT_EQ(sig_tie, 0);
    EXPECT_EQ(Tester::contador_1, 9);
    EXPECT_EQ(t.vi_b + t.vi_p + t.vi_x, 0);
  }
}

TEST_F(TesterRun, removalErrorLeavesSignalClearedAndCounterUnchanged) {
  sig_tie = 3;
  Tester::contador_1 = 7;
  std::mt19937_64 gen(5);
  Tester t(gen, 50, 416, std::vector<int>(33, 5));
  EXPECT_THROW(t.run(), ErrorRemocionCarta);
  EXPECT_EQ(sig_tie, 0);
  EXPECT_EQ(Tester::contador_1, 7);
}

// A one-deck shoe runs out after 8 to 13 hands: dealing stops, the partial hand is
// dropped and the evaluation still counts.
TEST_F(TesterRun, exhaustedShoeEndsDealingAndScoresTheHandsDealt) {
  std::mt19937_64 gen(6);
  Tester t(gen, 50, 52);
  t.run();
  const int hands = t.vi_b + t.vi_p + t.vi_x;
  EXPECT_GE(hands, 8);
  EXPECT_LE(hands, 13);
  EXPECT_EQ(t.puntuacion_tie, Tester::tie_score(t.vi_x, hands));
  EXPECT_EQ(Tester::contador_1, 1);
}

// The seen cards are written in decimal and joined, so 10 counts as an ace and a ten.
TEST_F(TesterRun, cardCountValueComesFromTheSeenCardsInDecimal) {
  struct Caso {
    const char* nombre;
    std::optional<std::vector<int>> sub1;
    const char* texto;
    double valor;
  };
  const std::vector<Caso> casos = {
      {"none", std::nullopt, "", 0.0},
      {"empty", std::vector<int>{}, "", 0.0},
      {"one and two", std::vector<int>{1, 2}, "12", -0.25},
      {"ten", std::vector<int>{10}, "10", 0.875},
      {"negative", std::vector<int>{-8}, "-8", -1.5},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(Tester::texto_cartas_vistas(c.sub1), c.texto);
    std::mt19937_64 gen(7);
    Tester t(gen, 50, 416, std::nullopt, c.sub1);
    t.run();
    EXPECT_EQ(t.valor_conteo, c.valor);
  }
}

}  // namespace
}  // namespace quorvane
