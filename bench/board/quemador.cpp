// Keeps N threads (default 2) busy on the processor until the process is ended: the load
// the floor program is timed beside, as the training cycle's threads are beside the
// board's busy press.
//
//   bench_quemador [N]
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const int hilos = argc > 1 ? std::atoi(argv[1]) : 2;
  std::vector<std::thread> quemadores;
  for (int k = 0; k < hilos; ++k) {
    quemadores.emplace_back([] {
      std::atomic<unsigned long> vueltas{0};
      for (;;) vueltas.fetch_add(1, std::memory_order_relaxed);
    });
  }
  for (auto& h : quemadores) h.join();
  return 0;
}
