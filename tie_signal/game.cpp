#include "tie_signal/game.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "tie_signal/hand.h"

namespace quorvane {

namespace {

// Decks whose shoe size (52 per deck) still fits in an int.
constexpr double kMaxBarajas = std::numeric_limits<int>::max() / 52;

int sum_mod_10(const std::vector<int>& cards) {
  int sum = 0;
  for (int c : cards) sum += c;
  return sum % 10;
}

}  // namespace

Game::Game(double n, const std::optional<std::vector<int>>& sub, std::mt19937_64& generador) {
  // !(n >= 1) also catches NaN.
  if (!(n >= 1.0)) n = 0.0;
  if (n >= kMaxBarajas + 1.0) throw std::length_error("Game: demasiadas barajas para un zapato");
  const int barajas = static_cast<int>(n);

  const int suits = 4 * barajas;
  decks.reserve(static_cast<std::size_t>(suits) * deck.size());
  for (int s = 0; s < suits; ++s) decks.insert(decks.end(), deck.begin(), deck.end());

  if (sub && barajas > 0) {
    // Every value 0..9 occurs in a shoe of at least one deck, so membership in the full
    // shoe is just the range check. It is decided for the whole list before any card goes,
    // which is why an over-listed value fails on removal rather than being dropped.
    for (int v : *sub) {
      if (v < 0 || v > 9) continue;
      auto it = std::find(decks.begin(), decks.end(), v);
      if (it == decks.end()) throw ErrorRemocionCarta(v);
      decks.erase(it);
    }
  }

  std::shuffle(decks.begin(), decks.end(), generador);
}

Game Game::con_zapato(std::vector<int> zapato) {
  Game g;
  g.decks = std::move(zapato);
  return g;
}

void Game::distribute() {
  Hand hand;
  for (Hand::Take t = hand.next_take(); t != Hand::Take::Done; t = hand.next_take()) {
    if (decks.empty()) throw ErrorZapatoAgotado();
    hand.add(t, decks.back());
    decks.pop_back();
  }
  // clear() keeps the capacity, so after the first hand this never allocates.
  cur_player.clear();
  cur_bank.clear();
  for (int i = 0; i < hand.n_player; ++i) cur_player.push_back(hand.player[i]);
  for (int i = 0; i < hand.n_banker; ++i) cur_bank.push_back(hand.banker[i]);
}

char Game::simulate() const { return Hand::result_of(sum_mod_10(cur_player), sum_mod_10(cur_bank)); }

}  // namespace quorvane
