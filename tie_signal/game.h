#pragma once
// A shuffled shoe of baccarat card values and the dealing of hands from it.
//
// Card values are 0..9 (tens and picture cards 0, ace 1). Cards are always taken from the
// end of `decks`. A Game lives for one tie evaluation: it is built full and shuffled, loses
// 4 to 6 cards per hand and is never reshuffled.

#include <array>
#include <optional>
#include <random>
#include <vector>

#include "tie_signal/error_remocion_carta.h"
#include "tie_signal/error_zapato_agotado.h"

namespace quorvane {

class Game {
 public:
  // One suit's card values: 0 four times, 1..9 once each. A shoe of n decks is this list
  // repeated 4 * int(n) times before cards are removed and the whole is shuffled.
  static constexpr std::array<int, 13> deck{2, 9, 0, 8, 1, 7, 3, 0, 5, 0, 6, 0, 4};

  // n: number of decks, truncated towards zero (below 1, or NaN, gives an empty shoe).
  // sub: values already dealt. Every listed value that occurs in the full shoe is kept, in
  //   list order (others, such as 10 or -1, are dropped); then one card of each kept value
  //   is removed. A value listed more often than the shoe holds it throws ErrorRemocionCarta.
  // The shoe is then shuffled uniformly with std::shuffle on `generador`.
  // Throws std::length_error for a deck count whose shoe would not fit in an int.
  Game(double n, const std::optional<std::vector<int>>& sub, std::mt19937_64& generador);

  // A shoe used exactly as given, unshuffled: the last element is the first card taken.
  static Game con_zapato(std::vector<int> zapato);

  // Deals one hand (player, player, banker, banker, then the third-card rules) and
  // replaces cur_player and cur_bank. Throws ErrorZapatoAgotado at whichever take finds
  // the shoe empty; the cards taken before it are lost and cur_player/cur_bank keep the
  // previous hand.
  void distribute();

  // Result of the hand last dealt: 'P' (player's total higher), 'B' (banker's) or
  // 'X' (equal totals). Only meaningful after a distribute() that succeeded.
  char simulate() const;

  std::vector<int> decks;       // the shoe; back() is the next card
  std::vector<int> cur_player;  // player's cards of the last hand, in the order drawn (2 or 3)
  std::vector<int> cur_bank;    // banker's cards of the last hand (2 or 3)

 private:
  Game() = default;
};

}  // namespace quorvane
