// Makes the data files that ship with the program: an outcome log of 200 hands dealt by the
// shoe simulation, and a model file trained on that log by the training cycle itself.
//
//   generar_datos_iniciales <output folder> [seed]
//
// The same seed gives the same log; the model file then follows from the same cycles.
// Existing GENdataset.csv and baccarat_predictor_lstm_model.h5 in the folder are replaced.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "outcome_log/registro_resultados.h"
#include "sequence_model/operaciones_modelo.h"
#include "tie_signal/error_zapato_agotado.h"
#include "tie_signal/game.h"

namespace {

constexpr int kJugadas = 200;
// Cycles run on the log, like a player entering its last hands: the first builds the network
// (5 epochs), each later one continues it (4 epochs).
constexpr int kCiclos = 12;

std::string resultado_de(char mano) {
  switch (mano) {
    case 'B': return "BANKER";
    case 'P': return "PLAYER";
    default: return "TIE";
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: " << argv[0] << " <output folder> [seed]\n";
    return 2;
  }
  const std::filesystem::path salida_dir = argv[1];
  const unsigned long long semilla = argc == 3 ? std::stoull(argv[2]) : 20261218ULL;
  std::filesystem::create_directories(salida_dir);
  const auto log = salida_dir / "GENdataset.csv";
  const auto modelo = salida_dir / "baccarat_predictor_lstm_model.h5";
  std::filesystem::remove(log);
  std::filesystem::remove(modelo);

  auto imprimir = [](const std::string& linea) { std::cout << linea << '\n'; };
  std::mt19937_64 generador(semilla);

  // Hands dealt from eight-deck shoes, a fresh shoe whenever one runs out.
  std::unique_ptr<Game> zapato = std::make_unique<Game>(8.0, std::nullopt, generador);
  for (int i = 0; i < kJugadas;) {
    try {
      zapato->distribute();
    } catch (const ErrorZapatoAgotado&) {
      zapato = std::make_unique<Game>(8.0, std::nullopt, generador);
      continue;
    }
    if (!registrar_jugada_en_csv(log, resultado_de(zapato->simulate()), generador, imprimir)) return 1;
    ++i;
  }

  std::mutex cerrojo_historial;
  std::vector<std::string> historial;
  cargar_historial_para_lstm_desde_csv(log, historial, imprimir);
  std::unique_ptr<RedLstm> red;
  std::atomic<bool> ocupado{false};
  ContextoModelo contexto{cerrojo_historial, historial, red, ocupado, modelo, generador, imprimir};
  configurar_diagnostico_red();
  for (int ciclo = 0; ciclo < kCiclos; ++ciclo) entrenar_y_guardar_modelo_lstm(contexto);
  const Prediccion p = obtener_prediccion_lstm(contexto);
  std::cout << "Next call after the shipped log: " << p.texto << " " << p.confianza << '\n';
  return std::filesystem::exists(modelo) ? 0 : 1;
}
