#pragma once
// The card-count value: a fixed weight per seen card value, summed over the seen cards,
// never counting more cards of a value than the shoe holds.

#include <array>
#include <string_view>

namespace quorvane {

class Predictor {
 public:
  // Weight of each card value, indexed by the value (the digit character minus '0').
  // All are multiples of 1/8, so every sum is exact in a double; over complete decks they
  // cancel (16 zeros * 0.375 = 6 against 4 * the other nine, which sum to -1.5).
  static constexpr std::array<double, 10> dictAAVariation{0.375, 0.5, -0.75, -1.0, 1.0,
                                                          1.0,   -1.0, -0.5, -1.5, 0.75};

  // num_cards: cards in the shoe. With n = int(num_cards / 52) decks (truncated towards
  // zero, negative counts as 0), value 0 starts with 16 * n unseen cards, 1..9 with 4 * n.
  explicit Predictor(int num_cards = 416);

  // Each character of str_numbers is one seen card. A digit whose value still has unseen
  // cards adds its weight and uses one up; any other character, or a digit with none left,
  // is skipped. Stores the sum in counter1 and returns it. deck1 stays reduced for later
  // calls; counter1 holds only the last call's value.
  double AA_predict(std::string_view str_numbers);

  std::array<int, 10> deck1{};  // unseen cards per value, indexed by the value
  double counter1 = 0.0;        // value of the last AA_predict, 0.0 before the first
};

}  // namespace quorvane
