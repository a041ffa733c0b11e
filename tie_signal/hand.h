#pragma once
// One baccarat hand while it is being dealt, and the drawing rules that say who takes the
// next card. Game deals real shoes through it and probabilidades_exactas walks every card
// sequence through it, so the third-card rules exist in exactly one place. Defined here,
// inline, because Game::distribute calls it for every card of every simulated hand.

#include <array>
#include <stdexcept>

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
  Take next_take() const {
    if (n_player < 2) return Take::Player;
    if (n_banker < 2) return Take::Banker;
    if (n_banker == 3) return Take::Done;

    const int b = banker_total();
    if (n_player == 3) return b <= banker_draw_limit(player[2]) ? Take::Banker : Take::Done;
    // Two cards each.
    const int p = player_total();
    if (p >= 8 || b >= 8) return Take::Done;                // a natural ends the hand
    if (p >= 6) return b <= 5 ? Take::Banker : Take::Done;  // player stands on 6 or 7
    return Take::Player;
  }

  void add(Take side, int value) {
    if (side == Take::Player && n_player < 3) {
      player[n_player++] = value;
    } else if (side == Take::Banker && n_banker < 3) {
      banker[n_banker++] = value;
    } else {
      throw std::logic_error("Hand::add: no hay sitio para otra carta en esa mano");
    }
  }

  // Sum of the side's cards modulo 10.
  int player_total() const { return total(player, n_player); }
  int banker_total() const { return total(banker, n_banker); }

  // 'P' when the player's total is higher, 'B' when the banker's is, 'X' when equal.
  static char result_of(int p, int b) {
    if (p == b) return 'X';
    return p > b ? 'P' : 'B';
  }

  // Highest two-card banker total that still draws after the player's third card v (0..9).
  // A banker on 7 never draws: no limit reaches 7.
  static int banker_draw_limit(int v) {
    switch (v) {
      case 2: case 3: return 4;
      case 4: case 5: return 5;
      case 6: case 7: return 6;
      case 8: return 2;
      default: return 3;  // 0, 1 and 9
    }
  }

 private:
  static int total(const std::array<int, 3>& cards, int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += cards[i];
    return sum % 10;
  }
};

}  // namespace quorvane
