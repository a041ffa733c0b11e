#include "tie_signal/hand_odds.h"

#include <array>

#include "tie_signal/game.h"
#include "tie_signal/hand.h"

namespace quorvane {

namespace {

struct Acumulado {
  long double banker = 0, player = 0, tie = 0;
};

// Depth-first over the next card's value. cuentas: cards left per value, restantes: their
// sum, peso: probability of the sequence taken so far. At most 10^6 leaves for six cards.
void recorrer(const Hand& hand, std::array<int, 10>& cuentas, int restantes, long double peso,
              Acumulado& acc) {
  const Hand::Take take = hand.next_take();
  if (take == Hand::Take::Done) {
    switch (Hand::result_of(hand.player_total(), hand.banker_total())) {
      case 'B': acc.banker += peso; break;
      case 'P': acc.player += peso; break;
      default: acc.tie += peso; break;
    }
    return;
  }
  for (int v = 0; v < 10; ++v) {
    if (cuentas[v] == 0) continue;
    Hand next = hand;
    next.add(take, v);
    const long double p = peso * cuentas[v] / restantes;
    --cuentas[v];
    recorrer(next, cuentas, restantes - 1, p, acc);
    ++cuentas[v];
  }
}

}  // namespace

HandOdds probabilidades_exactas(int barajas) {
  if (barajas < 1) return {};
  // Composition of the shoe from the same base list Game repeats.
  std::array<int, 10> cuentas{};
  for (int v : Game::deck) cuentas[v] += 4 * barajas;
  int restantes = 0;
  for (int c : cuentas) restantes += c;

  Acumulado acc;
  recorrer(Hand{}, cuentas, restantes, 1.0L, acc);
  return {static_cast<double>(acc.banker), static_cast<double>(acc.player),
          static_cast<double>(acc.tie)};
}

}  // namespace quorvane
