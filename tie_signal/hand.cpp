/*
 * Works out from the cards held so far who draws next in a baccarat hand; a caller alternates
 * next_take() and add() until Done, then compares the two totals with result_of().
 */
#include "tie_signal/hand.h"

#include <stdexcept>

namespace quorvane {

namespace {
int total(const std::array<int, 3>& cards, int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += cards[i];
  return sum % 10;
}
}  // namespace

int Hand::player_total() const { return total(player, n_player); }
int Hand::banker_total() const { return total(banker, n_banker); }

char Hand::result_of(int p, int b) {
  if (p == b) return 'X';
  return p > b ? 'P' : 'B';
}

int Hand::banker_draw_limit(int v) {
  switch (v) {
    case 2: case 3: return 4;
    case 4: case 5: return 5;
    case 6: case 7: return 6;
    case 8: return 2;
    default: return 3;  // 0, 1 and 9
  }
}

Hand::Take Hand::next_take() const {
  // Two cards each, player first: P, P, B, B.
  if (n_player < 2) return Take::Player;
  if (n_banker < 2) return Take::Banker;
  // Must come before the limit check: the banker's total now includes the third card and could
  // pass again, asking for a fourth that add() rejects.
  if (n_banker == 3) return Take::Done;

  const int b = banker_total();
  if (n_player == 3) {
    // With an 8 as the player's third card the limit is 2, so a banker on 3 stands.
    return b <= banker_draw_limit(player[2]) ? Take::Banker : Take::Done;
  }
  // Two cards each.
  const int p = player_total();
  if (p >= 8 || b >= 8) return Take::Done;  // a natural ends the hand
  if (p >= 6) return b <= 5 ? Take::Banker : Take::Done;  // player stands on 6 or 7
  return Take::Player;
}

void Hand::add(Take side, int value) {
  if (side == Take::Player && n_player < 3) {
    player[n_player++] = value;
  } else if (side == Take::Banker && n_banker < 3) {
    banker[n_banker++] = value;
  } else {
    // Reached for Done or a full side; the hand is unchanged.
    throw std::logic_error("Hand::add: no hay sitio para otra carta en esa mano");
  }
}

}  // namespace quorvane
