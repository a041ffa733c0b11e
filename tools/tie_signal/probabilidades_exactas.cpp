// Prints the exact probabilities of banker, player and tie on the first hand of a full
// shoe. Usage: probabilidades_exactas [decks]   (default 8)

#include <cstdio>
#include <cstdlib>

#include "tie_signal/hand_odds.h"

int main(int argc, char** argv) {
  int barajas = 8;
  if (argc > 1) {
    char* fin = nullptr;
    const long n = std::strtol(argv[1], &fin, 10);
    if (fin == argv[1] || *fin != '\0' || n < 1 || n > 1000) {
      std::fprintf(stderr, "uso: %s [barajas 1..1000]\n", argv[0]);
      return 2;
    }
    barajas = static_cast<int>(n);
  }
  const quorvane::HandOdds odds = quorvane::probabilidades_exactas(barajas);
  std::printf("barajas %d\n", barajas);
  std::printf("banca   %.6f  (%.12f)\n", odds.banker, odds.banker);
  std::printf("jugador %.6f  (%.12f)\n", odds.player, odds.player);
  std::printf("empate  %.6f  (%.12f)\n", odds.tie, odds.tie);
  return 0;
}
