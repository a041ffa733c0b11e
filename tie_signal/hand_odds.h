#pragma once
// Exact probabilities of the first hand dealt from a full shoe, found by walking every
// ordered sequence of card values the drawing rules can take (4 to 6 cards, drawn without
// replacement) and weighting each by its probability. The rules come from Hand, the same
// code Game deals with, so this is the reference the simulation is checked against.

namespace quorvane {

struct HandOdds {
  double banker = 0.0;
  double player = 0.0;
  double tie = 0.0;
};

// barajas: decks in the shoe, at least 1 (a smaller shoe gives all zeros). Eight decks
// give banker 0.458597, player 0.446247, tie 0.095156 to six decimals.
HandOdds probabilidades_exactas(int barajas = 8);

}  // namespace quorvane
