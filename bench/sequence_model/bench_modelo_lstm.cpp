// Speed of the outcome network: one training cycle (alone and with its save), one
// prediction, one save and one load, and the machine's matrix-product rate on one core and
// on the cycle's threads for comparison. run_bench.sh runs this next to the PyTorch
// reference and prints the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <Eigen/Core>
#include <filesystem>
#include <random>

#include "sequence_model/archivo_modelo.h"
#include "sequence_model/grupo_hilos.h"
#include "sequence_model/operaciones_modelo.h"
#include "sequence_model/capas_red.h"

namespace quorvane {
namespace {

// A random history of 200 outcomes: 185 windows.
DatosEntrenamiento ventanas_de_ciclo() {
  static const char* const textos[] = {"BANKER", "PLAYER", "TIE"};
  std::mt19937_64 g(5);
  std::vector<std::string> h;
  for (int i = 0; i < 200; ++i) h.emplace_back(textos[g() % 3]);
  return preparar_datos_lstm(h);
}

// Multiply-adds ×2 of every matrix product of one window's forward pass; backward does
// twice that (input and weight gradients), so a training step is 3× forward.
double flops_por_ventana(const ConfiguracionRed& c) {
  const double s = c.longitud_secuencia, h1 = c.unidades_capa_1, h2 = c.unidades_capa_2;
  const double adelante = 2 * (2 * 4 * h1 * (c.embedding_dim + h1) * s) + 2 * (2 * 4 * h2 * (2 * h1 + h2) * s) +
                          2 * (2 * h2 * c.unidades_densa + c.unidades_densa * c.clases_salida);
  return 3 * adelante;
}

void BM_CicloEntrenamiento(benchmark::State& state) {
  const DatosEntrenamiento datos = ventanas_de_ciclo();
  std::mt19937_64 g(11);
  auto red = construir_modelo_lstm(ConfiguracionRed::por_defecto(), g);
  red->entrenar(datos, 1, 32, g);  // warm the workspace
  for (auto _ : state) benchmark::DoNotOptimize(red->entrenar(datos, INCREMENTAL_TRAINING_EPOCHS_LSTM, 32, g));
  const double flops = flops_por_ventana(red->configuracion()) * double(datos.numero()) * 4;
  state.counters["GFLOP"] = flops / 1e9;
  state.counters["GFLOPS"] = benchmark::Counter(flops / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CicloEntrenamiento)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

std::filesystem::path archivo_bench();

// What a play waits for: the cycle's fit and the model file's save.
void BM_CicloConGuardado(benchmark::State& state) {
  const DatosEntrenamiento datos = ventanas_de_ciclo();
  std::mt19937_64 g(11);
  auto red = construir_modelo_lstm(ConfiguracionRed::por_defecto(), g);
  red->entrenar(datos, 1, 32, g);
  const auto archivo = archivo_bench();
  for (auto _ : state) {
    benchmark::DoNotOptimize(red->entrenar(datos, INCREMENTAL_TRAINING_EPOCHS_LSTM, 32, g));
    guardar_modelo(*red, archivo);
  }
  std::filesystem::remove(archivo);
  state.counters["hilos"] = red->hilos();
  state.SetLabel(variante_calculo_red());
}
BENCHMARK(BM_CicloConGuardado)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The single-core rate of Eigen's matrix product at a shape of the cycle: a batch of 32
// through a layer with 158 inputs and 300 gate outputs.
void BM_ProductoMatrices(benchmark::State& state) {
  const Eigen::MatrixXf a = Eigen::MatrixXf::Random(32, 158), b = Eigen::MatrixXf::Random(158, 300);
  Eigen::MatrixXf c(32, 300);
  for (auto _ : state) {
    c.noalias() = a * b;
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.counters["GFLOPS"] =
      benchmark::Counter(2.0 * 32 * 158 * 300 / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ProductoMatrices)->Unit(benchmark::kMicrosecond);

// The same product on each of the cycle's threads at once (one independent product per
// thread, as the cycle's chunks do): the rate the cycle could reach on the cores it uses.
void BM_ProductoMatricesHilos(benchmark::State& state) {
  const int hilos = hilos_de_la_maquina();
  std::vector<Eigen::MatrixXf> a(std::size_t(hilos), Eigen::MatrixXf::Random(32, 158)),
      b(std::size_t(hilos), Eigen::MatrixXf::Random(158, 300)), c(std::size_t(hilos), Eigen::MatrixXf(32, 300));
  constexpr int REPETICIONES = 200;
  for (auto _ : state) {
    GrupoHilos::compartido().repartir(hilos, hilos, [&](int k) {
      for (int r = 0; r < REPETICIONES; ++r) {
        c[std::size_t(k)].noalias() = a[std::size_t(k)] * b[std::size_t(k)];
        benchmark::DoNotOptimize(c[std::size_t(k)].data());
      }
    });
    benchmark::ClobberMemory();
  }
  state.counters["hilos"] = hilos;
  state.counters["GFLOPS"] = benchmark::Counter(2.0 * 32 * 158 * 300 * REPETICIONES * hilos / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ProductoMatricesHilos)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Prediccion(benchmark::State& state) {
  std::mt19937_64 g(11);
  auto red = construir_modelo_lstm(ConfiguracionRed::por_defecto(), g);
  const DatosEntrenamiento datos = ventanas_de_ciclo();
  const MatrizVentanas ventana = datos.ventanas.bottomRows(1);
  for (auto _ : state) benchmark::DoNotOptimize(red->predecir(ventana));
}
BENCHMARK(BM_Prediccion)->Unit(benchmark::kMicrosecond);

std::filesystem::path archivo_bench() {
  return std::filesystem::temp_directory_path() / ("quorvane-bench-" + std::to_string(::getpid()) + ".h5");
}

void BM_GuardarModelo(benchmark::State& state) {
  std::mt19937_64 g(11);
  auto red = construir_modelo_lstm(ConfiguracionRed::por_defecto(), g);
  const auto archivo = archivo_bench();
  for (auto _ : state) guardar_modelo(*red, archivo);
  std::filesystem::remove(archivo);
}
BENCHMARK(BM_GuardarModelo)->Unit(benchmark::kMillisecond);

void BM_CargarModelo(benchmark::State& state) {
  std::mt19937_64 g(11);
  const auto archivo = archivo_bench();
  guardar_modelo(*construir_modelo_lstm(ConfiguracionRed::por_defecto(), g), archivo);
  for (auto _ : state) benchmark::DoNotOptimize(cargar_modelo(archivo));
  std::filesystem::remove(archivo);
}
BENCHMARK(BM_CargarModelo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
