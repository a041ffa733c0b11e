// Reading a long outcome log into the history: the whole file is parsed at every start and
// every reset, however long it has grown.
//
//   bench_registro_resultados [--archivo=PATH] [--volcar] [google-benchmark flags]
//
// BM_cargar_historial_1M is the read as the program does it, file and all.
// BM_maquina_sola_1M gives the same bytes, already in memory, to LectorResultadosCsv 15 at a
// time, too few for its 16-byte row path: the state machine alone. The reader keeps the row
// path only while the machine alone misses the goal run_bench.sh checks (20 times Python's
// csv module).
//
// Without --archivo a 1,000,000-row log is written to the temp folder first. --volcar
// prints the history that the read produces, one outcome per line, and exits; the script
// uses it to check that both readers did the same job.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "outcome_log/lector_resultados_csv.h"
#include "outcome_log/registro_resultados.h"

namespace {

std::filesystem::path g_archivo;

// Same shape as the program's own rows: header, then OUTCOME,VALUE with CR LF.
void generar_archivo(const std::filesystem::path& archivo, int filas) {
  std::ofstream salida(archivo, std::ios::binary);
  salida << "WINNER,VALUE\r\n";
  std::mt19937_64 generador(42);
  std::uniform_real_distribution<double> valor(-5.0, 5.0);
  const char* nombres[] = {"BANKER", "PLAYER", "TIE"};
  for (int i = 0; i < filas; ++i) {
    salida << nombres[generador() % 3] << ',' << quorvane::formatear_valor_csv(valor(generador)) << "\r\n";
  }
}

void BM_cargar_historial_1M(benchmark::State& state) {
  std::vector<std::string> historial;
  std::size_t lineas = 0;
  const quorvane::SalidaDiagnostico salida = [&lineas](const std::string&) { ++lineas; };
  for (auto _ : state) {
    quorvane::cargar_historial_para_lstm_desde_csv(g_archivo, historial, salida);
    benchmark::DoNotOptimize(historial.data());
  }
  if (historial.size() != quorvane::MAX_HISTORY_FOR_TRAINING_LSTM) state.SkipWithError("history not full");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(g_archivo)));
}
BENCHMARK(BM_cargar_historial_1M)->Unit(benchmark::kMillisecond);

void BM_maquina_sola_1M(benchmark::State& state) {
  std::ifstream entrada(g_archivo, std::ios::binary);
  const std::string texto{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
  constexpr std::size_t kTrozo = 15;
  std::vector<std::string> historial;
  for (auto _ : state) {
    quorvane::LectorResultadosCsv lector(quorvane::MAX_HISTORY_FOR_TRAINING_LSTM);
    for (std::size_t i = 0; i < texto.size(); i += kTrozo) lector.consumir(std::string_view(texto).substr(i, kTrozo));
    lector.terminar();
    historial = lector.resultados();
    benchmark::DoNotOptimize(historial.data());
  }
  if (historial.size() != quorvane::MAX_HISTORY_FOR_TRAINING_LSTM) state.SkipWithError("history not full");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
}
BENCHMARK(BM_maquina_sola_1M)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bool volcar = false;
  std::vector<char*> resto;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--archivo=", 10) == 0) {
      g_archivo = argv[i] + 10;
    } else if (std::strcmp(argv[i], "--volcar") == 0) {
      volcar = true;
    } else {
      resto.push_back(argv[i]);
    }
  }
  if (g_archivo.empty()) {
    g_archivo = std::filesystem::temp_directory_path() / "quorvane_bench_GENdataset.csv";
    generar_archivo(g_archivo, 1'000'000);
  }
  if (volcar) {
    std::vector<std::string> historial;
    quorvane::cargar_historial_para_lstm_desde_csv(g_archivo, historial,
                                                   [](const std::string& linea) { std::fprintf(stderr, "%s\n", linea.c_str()); });
    for (const auto& resultado : historial) std::printf("%s\n", resultado.c_str());
    return 0;
  }
  int resto_argc = static_cast<int>(resto.size());
  benchmark::Initialize(&resto_argc, resto.data());
  if (benchmark::ReportUnrecognizedArguments(resto_argc, resto.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
