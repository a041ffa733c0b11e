#pragma once
// One baccarat hand while it is being dealt, and the drawing rules that say who takes the
// next card. Game deals real shoes through it and probabilidades_exactas walks every card
// sequence through it, so the third-card rules exist in exactly one place.

#include <array>

namespace quorvane {

struct Hand {
  enum class Take { Player, Banker, Done };

  // Cards in the order each side received them; only the first n_player / n_banker count.
  std::array<int, 3> player{};
  std::array<int, 3> banker{};
  int n_player = 0;
  int n_banker = 0;

  // Who takes the next card, given the cards dealt so far: Player, Player, Banker, Banker,
  // then the third-card rules, then Done. Calling it again without add() gives the same answer.
  Take next_take() const;
  void add(Take side, int value);

  int player_total() const;  // sum of the player's cards modulo 10
  int banker_total() const;

  // 'P' when the player's total is higher, 'B' when the banker's is, 'X' when equal.
  static char result_of(int player_total, int banker_total);
  // Highest two-card banker total that still draws after the player's third card v (0..9).
  static int banker_draw_limit(int v);
};

}  // namespace quorvane
