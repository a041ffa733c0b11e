// One tie evaluation against its floor, building and shuffling a 416-card shoe by hand.
// The evaluation builds the same shoe, deals 50 hands and scores them; it should cost at
// most twice the floor. run_bench.sh prints the ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "tie_signal/game.h"
#include "tie_signal/tester.h"

namespace {

// The cheapest honest shoe: 32 copies of the 13 suit values, one allocation, one shuffle.
void BM_ZapatoBarajado(benchmark::State& state) {
  std::mt19937_64 gen(1);
  for (auto _ : state) {
    std::vector<std::int8_t> zapato;
    zapato.reserve(416);
    for (int s = 0; s < 32; ++s)
      for (int v : quorvane::Game::deck) zapato.push_back(static_cast<std::int8_t>(v));
    std::shuffle(zapato.begin(), zapato.end(), gen);
    benchmark::DoNotOptimize(zapato.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ZapatoBarajado);

void BM_GameConstruccion(benchmark::State& state) {
  std::mt19937_64 gen(1);
  for (auto _ : state) {
    quorvane::Game g(8.0, std::nullopt, gen);
    benchmark::DoNotOptimize(g.decks.data());
  }
}
BENCHMARK(BM_GameConstruccion);

void BM_TesterRun(benchmark::State& state) {
  std::mt19937_64 gen(1);
  for (auto _ : state) {
    quorvane::Tester t(gen);
    t.run();
    benchmark::DoNotOptimize(t.vi_x);
  }
  quorvane::sig_tie = 0;
  quorvane::Tester::contador_1 = 0;
}
BENCHMARK(BM_TesterRun);

}  // namespace

BENCHMARK_MAIN();
