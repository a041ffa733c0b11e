#pragma once
// What the outcome sequence model offers program control: outcome codes and training
// windows, the network and its training cycle, the start-up load of the model file and the
// next-outcome prediction.
//
// Locking: the caller holds the model lock for every call below. The functions take
// `cerrojo_historial` only while they copy the history, never while a network trains or
// predicts, so the lock order model → history holds.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "diagnostico/diagnostico.h"
#include "sequence_model/archivo_modelo.h"
#include "sequence_model/codificador_resultados.h"
#include "sequence_model/configuracion_red.h"
#include "sequence_model/constantes_lstm.h"
#include "sequence_model/datos_entrenamiento.h"
#include "sequence_model/prediccion.h"
#include "sequence_model/red_lstm.h"

namespace quorvane {

// Everything the model code shares with program control.
struct ContextoModelo {
  std::mutex& cerrojo_historial;
  const std::vector<std::string>& historial;       // guarded by cerrojo_historial
  std::unique_ptr<RedLstm>& lstm_model_global;     // the model slot
  std::atomic<bool>& is_training_lstm_flag;        // the busy flag
  std::filesystem::path MODEL_FILENAME_LSTM;
  std::mt19937_64& generador;                      // initial weights, dropout, shuffles
  SalidaDiagnostico salida;
  ConfiguracionRed configuracion_nueva = ConfiguracionRed::por_defecto();  // for networks built here
  // false: a cycle trains the network and leaves the model file alone (the evaluator's replay,
  // which must never write one).
  bool guardar = true;
};

// A new network with `configuracion`'s sizes, freshly initialised weights from `generador`
// and a fresh optimiser. Prints nothing.
std::unique_ptr<RedLstm> construir_modelo_lstm(const ConfiguracionRed& configuracion, std::mt19937_64& generador);

// Turns the HDF5 library's own error printing off on the calling thread. The functions below
// also do it for themselves, so a thread that only calls them needs nothing else.
void configurar_diagnostico_red();

// One training cycle: windows from a copy of the history, a new network when the slot is
// empty (5 epochs, else 4), batches of min(32, n), model file replaced. The busy flag is
// raised at the start and lowered at the end in every case. Never throws.
void entrenar_y_guardar_modelo_lstm(ContextoModelo& contexto) noexcept;

// The start-up load: fills the slot from MODEL_FILENAME_LSTM when the file holds a network
// that fits the program's windows (see incompatibilidad_red); prints exactly one line. A
// file it refuses is recorded, so that the first save keeps it aside instead of
// overwriting it. Also removes temporaries an interrupted save left behind. Never throws.
void cargar_modelo_inicial_lstm(ContextoModelo& contexto) noexcept;

// Why `red` cannot work on the program's windows, or "" when it can: it must give one output
// per outcome code, take windows of SEQUENCE_LENGTH_LSTM steps and have an embedding row
// for every outcome code.
std::string incompatibilidad_red(const RedLstm& red);

// BANKER or PLAYER for the next hand from the last 15 outcomes, or ("PASS", 0.0). Changes
// nothing. Never throws.
Prediccion obtener_prediccion_lstm(ContextoModelo& contexto) noexcept;

}  // namespace quorvane
