#include "tie_signal/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// A stacked shoe whose cards come out in `en_orden` (first element first), sitting on top of
// two 9s that no hand in the table may reach.
Game apilado(std::vector<int> en_orden) {
  std::vector<int> zapato{9, 9};
  zapato.insert(zapato.end(), en_orden.rbegin(), en_orden.rend());
  return Game::con_zapato(std::move(zapato));
}

struct CasoMano {
  const char* nombre;
  std::vector<int> cartas;  // in the order taken: P, P, B, B, then third cards
  std::vector<int> jugador;
  std::vector<int> banca;
  char resultado;
};

// Every hand must take exactly its cards in the order P, P, B, B, [P3], [B3]: one card too
// many pulls a 9 from under the stack, one too few leaves a card above the 9s.
TEST(GameDistribute, followsTheDrawingRulesOnStackedShoes) {
  const std::vector<CasoMano> casos = {
      // Naturals: nobody draws, even a player on 5 or a banker on 0.
      {"player natural 8", {0, 8, 2, 3}, {0, 8}, {2, 3}, 'P'},
      {"banker natural 9 against player 5", {2, 3, 4, 5}, {2, 3}, {4, 5}, 'B'},
      {"natural 8 each", {4, 4, 3, 5}, {4, 4}, {3, 5}, 'X'},
      // Player stands on 6 or 7; the banker then draws on 0..5 and stands on 6 or 7.
      {"player 6, banker 4 draws", {3, 3, 2, 2, 3}, {3, 3}, {2, 2, 3}, 'B'},
      {"player 7, banker 5 draws", {3, 4, 2, 3, 1}, {3, 4}, {2, 3, 1}, 'P'},
      {"player 7, banker 6 stands", {3, 4, 3, 3}, {3, 4}, {3, 3}, 'P'},
      {"player 6, banker 6 stands", {3, 3, 0, 6}, {3, 3}, {0, 6}, 'X'},
      {"player 6, banker 7 stands", {3, 3, 3, 4}, {3, 3}, {3, 4}, 'B'},
      // Player 2+2 draws v; banker 0+b draws (a 5) at the table's limit for v, stands one
      // above it.
      {"v=2 b=4 draws", {2, 2, 0, 4, 2, 5}, {2, 2, 2}, {0, 4, 5}, 'B'},
      {"v=2 b=5 stands", {2, 2, 0, 5, 2}, {2, 2, 2}, {0, 5}, 'P'},
      {"v=3 b=4 draws", {2, 2, 0, 4, 3, 5}, {2, 2, 3}, {0, 4, 5}, 'B'},
      {"v=3 b=5 stands", {2, 2, 0, 5, 3}, {2, 2, 3}, {0, 5}, 'P'},
      {"v=4 b=5 draws", {2, 2, 0, 5, 4, 5}, {2, 2, 4}, {0, 5, 5}, 'P'},
      {"v=4 b=6 stands", {2, 2, 0, 6, 4}, {2, 2, 4}, {0, 6}, 'P'},
      {"v=5 b=5 draws", {2, 2, 0, 5, 5, 5}, {2, 2, 5}, {0, 5, 5}, 'P'},
      {"v=5 b=6 stands", {2, 2, 0, 6, 5}, {2, 2, 5}, {0, 6}, 'P'},
      {"v=6 b=6 draws", {2, 2, 0, 6, 6, 5}, {2, 2, 6}, {0, 6, 5}, 'B'},
      {"v=6 b=7 stands", {2, 2, 0, 7, 6}, {2, 2, 6}, {0, 7}, 'B'},
      {"v=7 b=6 draws", {2, 2, 0, 6, 7, 5}, {2, 2, 7}, {0, 6, 5}, 'X'},
      {"v=7 b=7 stands", {2, 2, 0, 7, 7}, {2, 2, 7}, {0, 7}, 'B'},
      {"v=8 b=2 draws", {2, 2, 0, 2, 8, 5}, {2, 2, 8}, {0, 2, 5}, 'B'},
      {"v=8 b=3 stands", {2, 2, 0, 3, 8}, {2, 2, 8}, {0, 3}, 'B'},
      {"v=0 b=3 draws", {2, 2, 0, 3, 0, 5}, {2, 2, 0}, {0, 3, 5}, 'B'},
      {"v=0 b=4 stands", {2, 2, 0, 4, 0}, {2, 2, 0}, {0, 4}, 'X'},
      {"v=1 b=3 draws", {2, 2, 0, 3, 1, 5}, {2, 2, 1}, {0, 3, 5}, 'B'},
      {"v=1 b=4 stands", {2, 2, 0, 4, 1}, {2, 2, 1}, {0, 4}, 'P'},
      {"v=9 b=3 draws", {2, 2, 0, 3, 9, 5}, {2, 2, 9}, {0, 3, 5}, 'B'},
      {"v=9 b=4 stands", {2, 2, 0, 4, 9}, {2, 2, 9}, {0, 4}, 'B'},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Game g = apilado(c.cartas);
    g.distribute();
    EXPECT_EQ(g.cur_player, c.jugador);
    EXPECT_EQ(g.cur_bank, c.banca);
    EXPECT_EQ(g.simulate(), c.resultado);
    EXPECT_EQ(g.decks, (std::vector<int>{9, 9}));
  }
}

// Hands come off one shoe in sequence, and each distribute replaces the previous hand.
TEST(GameDistribute, dealsConsecutiveHandsFromTheEndOfTheShoe) {
  Game g = Game::con_zapato({7, 7, 5, 5, 4, 3, 3, 3, 0, 8});  // back() first: 8, 0, 3, 3, ...
  g.distribute();
  EXPECT_EQ(g.cur_player, (std::vector<int>{8, 0}));
  EXPECT_EQ(g.cur_bank, (std::vector<int>{3, 3}));
  g.distribute();  // player 3+4 stands on 7, banker 5+5 = 0 draws a 7
  EXPECT_EQ(g.cur_player, (std::vector<int>{3, 4}));
  EXPECT_EQ(g.cur_bank, (std::vector<int>{5, 5, 7}));
  EXPECT_EQ(g.simulate(), 'X');
  EXPECT_EQ(g.decks, (std::vector<int>{7}));
}

// The shoe can run dry at any of the six takes of a six-card hand; the taken cards are gone.
TEST(GameDistribute, exhaustedShoeFailsAtAnyTakeAndLosesTheTakenCards) {
  const std::vector<int> seis{2, 2, 0, 4, 2, 5};  // player draws, banker draws
  for (std::size_t k = 0; k < seis.size(); ++k) {
    SCOPED_TRACE("cards in shoe: " + std::to_string(k));
    Game g = Game::con_zapato(std::vector<int>(seis.rend() - static_cast<long>(k), seis.rend()));
    EXPECT_THROW(g.distribute(), ErrorZapatoAgotado);
    EXPECT_TRUE(g.decks.empty());
  }
  Game g = Game::con_zapato(std::vector<int>(seis.rbegin(), seis.rend()));
  g.distribute();
  EXPECT_EQ(g.simulate(), 'B');
  EXPECT_THROW(g.distribute(), ErrorZapatoAgotado);
  EXPECT_EQ(g.cur_bank, (std::vector<int>{0, 4, 5})) << "a failed hand keeps the last good one";
}

std::array<int, 10> cuenta_valores(const std::vector<int>& zapato) {
  std::array<int, 10> n{};
  for (int v : zapato) ++n.at(static_cast<std::size_t>(v));
  return n;
}

std::array<int, 10> composicion(int barajas) {
  std::array<int, 10> n;
  n.fill(4 * barajas);
  n[0] = 16 * barajas;
  return n;
}

// int(n) decks, truncated; below one deck the shoe is empty and the first take fails.
TEST(GameShoe, holdsFourSuitsOfTruncatedDeckCount) {
  struct Caso {
    double n;
    int barajas;
  };
  for (const Caso c : {Caso{8, 8}, Caso{8.0, 8}, Caso{7.9, 7}, Caso{1.0, 1}, Caso{0.5, 0},
                       Caso{-3.0, 0}, Caso{std::nan(""), 0}}) {
    SCOPED_TRACE(c.n);
    std::mt19937_64 gen(1);
    Game g(c.n, std::nullopt, gen);
    EXPECT_EQ(g.decks.size(), static_cast<std::size_t>(52 * c.barajas));
    EXPECT_EQ(cuenta_valores(g.decks), composicion(c.barajas));
    if (c.barajas == 0) {
      EXPECT_THROW(g.distribute(), ErrorZapatoAgotado);
    }
  }
}

// Listed values come out one card each; values no shoe holds are ignored.
TEST(GameShoe, removesTheListedCardsAlreadyDealt) {
  struct Caso {
    const char* nombre;
    std::optional<std::vector<int>> sub;
    std::array<int, 10> quitadas;  // cards removed per value
  };
  const std::vector<Caso> casos = {
      {"none", std::nullopt, {}},
      {"empty", std::vector<int>{}, {}},
      {"two fives", std::vector<int>{5, 5}, {0, 0, 0, 0, 0, 2}},
      {"ten", std::vector<int>{10}, {}},
      {"out of range mixed in", std::vector<int>{-1, 0, 10, 9, 0}, {2, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"all 32 fives", std::vector<int>(32, 5), {0, 0, 0, 0, 0, 32}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::mt19937_64 gen(2);
    Game g(8.0, c.sub, gen);
    std::array<int, 10> esperado = composicion(8);
    int total = 0;
    for (int v = 0; v < 10; ++v) {
      esperado[v] -= c.quitadas[v];
      total += esperado[v];
    }
    EXPECT_EQ(cuenta_valores(g.decks), esperado);
    EXPECT_EQ(g.decks.size(), static_cast<std::size_t>(total));
  }
}

// Membership is judged against the full shoe, so the 33rd five is accepted and then
// cannot be removed: construction must fail instead of silently keeping the shoe.
TEST(GameShoe, overListedValueFailsWithRemovalError) {
  std::mt19937_64 gen(3);
  try {
    Game g(8.0, std::vector<int>(33, 5), gen);
    FAIL() << "expected ErrorRemocionCarta";
  } catch (const ErrorRemocionCarta& e) {
    EXPECT_EQ(e.valor(), 5);
    EXPECT_STREQ(e.what(), "no queda ninguna carta de valor 5 en el zapato para retirar");
  }
  // An empty shoe holds no value at all, so nothing is listed and nothing fails.
  EXPECT_NO_THROW(Game(0.5, std::vector<int>{5}, gen));
}

// The order comes from the injected generator alone: same seed, same shoe; and it is
// actually shuffled rather than the base list repeated.
TEST(GameShoe, shuffleIsDrivenByTheInjectedGenerator) {
  std::mt19937_64 a(42), b(42), c(43);
  const Game ga(8.0, std::nullopt, a), gb(8.0, std::nullopt, b), gc(8.0, std::nullopt, c);
  EXPECT_EQ(ga.decks, gb.decks);
  EXPECT_NE(ga.decks, gc.decks);
  std::vector<int> sin_barajar;
  for (int s = 0; s < 32; ++s) sin_barajar.insert(sin_barajar.end(), Game::deck.begin(), Game::deck.end());
  EXPECT_NE(ga.decks, sin_barajar);
}

}  // namespace
}  // namespace quorvane
