#include "tie_signal/predictor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tie_signal/game.h"

namespace quorvane {
namespace {

// Weights are multiples of 1/8, so every expected value below is compared exactly.
TEST(PredictorAAPredict, sumsWeightsOfSeenCardsUpToWhatTheShoeHolds) {
  std::string shoe_completo;
  for (int s = 0; s < 32; ++s)
    for (int v : Game::deck) shoe_completo += static_cast<char>('0' + v);
  struct Caso {
    const char* nombre;
    int num_cards;
    std::string texto;
    double valor;
  };
  const std::vector<Caso> casos = {
      {"empty", 416, "", 0.0},
      {"a zero", 416, "0", 0.375},
      {"an eight", 416, "8", -1.5},
      {"one then two", 416, "12", -0.25},
      {"non-digits skipped", 416, "a1-2 3", -1.25},
      {"33 ones count 32", 416, std::string(33, '1'), 16.0},
      {"129 zeros count 128", 416, std::string(129, '0'), 48.0},
      {"whole shoe balances", 416, shoe_completo, 0.0},
      {"one deck caps at 4", 52, "99999", 3.0},
      {"51 cards hold no deck", 51, "0123456789", 0.0},
      {"negative card count", -104, "0123456789", 0.0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Predictor p(c.num_cards);
    EXPECT_EQ(p.AA_predict(c.texto), c.valor);
    EXPECT_EQ(p.counter1, c.valor);
  }
}

TEST(PredictorAAPredict, startsWithTheFullShoeUnseen) {
  Predictor p;
  EXPECT_EQ(p.deck1, (std::array<int, 10>{128, 32, 32, 32, 32, 32, 32, 32, 32, 32}));
  EXPECT_EQ(p.counter1, 0.0);
  EXPECT_EQ(Predictor(7 * 52 + 51).deck1[0], 16 * 7);
}

// Unseen counts carry over between calls, but counter1 is the last call's value only.
TEST(PredictorAAPredict, secondCallCountsOnlyCardsStillUnseen) {
  Predictor p;
  EXPECT_EQ(p.AA_predict(std::string(31, '1')), 15.5);
  EXPECT_EQ(p.AA_predict("1112"), 0.5 - 0.75);  // one ace left, then a two
  EXPECT_EQ(p.counter1, -0.25);
  EXPECT_EQ(p.deck1[1], 0);
  EXPECT_EQ(p.deck1[2], 31);
}

}  // namespace
}  // namespace quorvane
