#pragma once
// The Monte-Carlo tie evaluator. Each evaluation deals up to `times` hands from a freshly
// shuffled shoe, scores the share of ties against the eight-deck tie rate and turns that
// score, with the card-count value of the seen cards, into the tie signal.
//
// Tie score = (100 * vi_x / hands) / 9.5156, the tie percentage of the hands dealt over
// the eight-deck tie percentage: 1.0 means ties came at the expected rate. It is computed
// as one correctly rounded division of two exact integers (see tie_score), so a tally
// whose exact score is a band bound lands on that bound's double and in the right band.

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tie_signal/error_remocion_carta.h"
#include "tie_signal/error_zapato_agotado.h"

namespace quorvane {

// Program-wide tie signal: 0, 3 or 5. Interface thread only (written by Tester::run and by
// the reset, read by the prediction display), so it is not locked.
inline int sig_tie = 0;

class Tester {
 public:
  // generador: shuffles the shoe; must outlive the Tester. sub: card values already dealt,
  // taken out of the shoe. sub1: card values seen, for the card-count value.
  Tester(std::mt19937_64& generador, int times = 50, int number_cards = 416,
         std::optional<std::vector<int>> sub = std::nullopt,
         std::optional<std::vector<int>> sub1 = std::nullopt);

  // One evaluation. Sets sig_tie to 0 first, then builds the shoe (ErrorRemocionCarta
  // leaves here with sig_tie at 0 and contador_1 untouched), deals and tallies up to
  // `times` hands (stopping early if the shoe runs out). If no hand was dealt it returns;
  // otherwise it counts the evaluation in contador_1 and, past the five warm-up
  // evaluations, sets sig_tie from banda_sig_tie.
  void run();

  // The signal for a tie score and card-count value: [1.15, 1.2) -> 3; [1.2, 1.3) -> 5;
  // [1.3, 1.35) with the card-count value in [-0.75, 0.75] -> 5; anything else (NaN too) -> 0.
  static int banda_sig_tie(double tie_score, double card_count);

  // (100 * ties / hands) / 9.5156 as 1e6 * ties / (95156 * hands): both operands are exact
  // integers in a double (for any int tallies), so the one rounding is monotone and exact
  // decimals such as 1.15 come out as the same double as the literal. hands must be > 0.
  // For integer tallies the score equals 1.15 exactly only when hands is a multiple of
  // 5,000,000; with at most 50 hands, 6 ties (1.2611) is the only tally that signals.
  static double tie_score(int ties, int hands);

  // The seen-cards text: each value in decimal, joined with nothing between ("" for none).
  static std::string texto_cartas_vistas(const std::optional<std::vector<int>>& cartas);

  // Evaluations that dealt at least one hand since start or reset; the first five only
  // warm up. The reset sets it to 0.
  static inline int contador_1 = 0;

  int times;
  int number_cards;
  std::optional<std::vector<int>> sub;
  std::optional<std::vector<int>> sub1;
  int vi_b = 0, vi_p = 0, vi_x = 0;  // banker wins, player wins, ties; run adds to them

  // Set by run once hands were dealt: the tie score and the card-count value it used.
  double puntuacion_tie = 0.0;
  double valor_conteo = 0.0;

 private:
  std::mt19937_64& generador_;
};

}  // namespace quorvane
