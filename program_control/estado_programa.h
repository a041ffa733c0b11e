#pragma once
// The state that program control shares between the interface thread, the start-up loader
// and the training workers. The board keeps its own state (counters, grid, prediction record)
// and the tie evaluator its own (`sig_tie`, `Tester::contador_1`); this struct is everything
// else, in one place.
//
// Rules, in short:
//   - `historial_ganadores_memoria_lstm`, `nota_registro`, `jugadas_en_historial` and the
//     outcome log file: only under `cerrojo_historial`, held briefly, never while a network
//     trains or predicts.
//   - `lstm_model_global` and the network in it: only under `cerrojo_modelo`. The loader holds
//     it for its whole run, a worker from before its cycle until its prediction is made.
//   - Lock order: `cerrojo_modelo` before `cerrojo_historial`. The interface thread never
//     takes `cerrojo_modelo`.
//   - `is_training_lstm_flag` is atomic: raised by the interface thread before it starts a
//     worker, raised again and lowered by the training cycle.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "outcome_log/registro_resultados.h"
#include "sequence_model/operaciones_modelo.h"

namespace quorvane {

struct EstadoPrograma {
  std::filesystem::path ARCHIVO_CSV;
  std::filesystem::path MODEL_FILENAME_LSTM;

  std::mutex cerrojo_historial;
  std::vector<std::string> historial_ganadores_memoria_lstm;  // oldest first
  // Where the outcome log was last seen to end. Every read, append and undo of the log is
  // handed it, so that no press reads the log through.
  NotaRegistro nota_registro;
  // The numbers ControlJuego gave the plays of this run that the history ends with, oldest
  // first: the last jugadas_en_historial.size() entries of the history are these plays.
  std::vector<std::uint64_t> jugadas_en_historial;

  std::mutex cerrojo_modelo;
  std::unique_ptr<RedLstm> lstm_model_global;
  std::atomic<bool> is_training_lstm_flag{false};

  // Cards already dealt and cards seen, handed to the tie evaluator. Nothing fills them.
  std::vector<int> sub_total;
  std::vector<int> aa1;

  // Interface thread only: the VALUE column of the log and the tie evaluator's shoes.
  std::mt19937_64 generador_interfaz;
  // Under `cerrojo_modelo` only: initial weights, dropout masks, window shuffles.
  std::mt19937_64 generador_modelo;

  // Settings for a network the first cycle builds; tests use a tiny one.
  ConfiguracionRed configuracion_red = ConfiguracionRed::por_defecto();
};

// Seeds a generator from std::random_device, so runs differ from one start to the next.
std::mt19937_64 generador_sembrado();

}  // namespace quorvane
