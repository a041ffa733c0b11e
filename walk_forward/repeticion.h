#pragma once
// One seed's replay of the program's loop over a stretch of the outcome log, from a fresh
// network, in the calling thread.
//
// Hand by hand, as the board and its training worker do for each accepted play: the hand is
// judged against the call in force, added to the history (trimmed to the last 200), the
// training cycle runs on that history continuing the previous cycle's network
// (entrenar_y_guardar_modelo_lstm, which builds the network on the first cycle that has
// windows), the prediction is asked for (obtener_prediccion_lstm) and the tie evaluator runs
// (Tester::run); the prediction shown with that tie signal (llamada_mostrada) is the call in
// force for the next hand. The first hand has the board's initial PASS record in force. The
// replay assumes every hand got its cycle: a player who presses while the network trains
// gets "Training..." instead, and no cycle.
//
// Nothing of the program's is touched: the network lives in this call only and is never
// read from or written to the model file: its cycles train without saving
// (ContextoModelo::guardar), so no model file is ever made.
//
// The tie evaluator keeps its warm-up counter and its signal in process-wide variables
// (Tester::contador_1, sig_tie) that the program's interface thread owns without a lock. The
// replay swaps its own values in and out under a lock of its own, so replays in threads of
// one process keep apart; but it must never run in the program's own process, where the
// interface thread would see them change. evaluacion.h runs every seed in a process of its
// own.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "call_record/llamada.h"
#include "sequence_model/configuracion_red.h"

namespace quorvane {

struct OpcionesRepeticion {
  // The settings of the network the first cycle builds. The evaluator always uses the
  // program's own; tests use a tiny network, which changes nothing the replay does.
  ConfiguracionRed configuracion = ConfiguracionRed::por_defecto();
  // Threads of the network's step once it is built (RedLstm::fijar_hilos); 0 keeps the
  // machine's count. The weights are the same bit for bit on any count.
  int hilos = 0;
};

// The seed's two generators: the network's (initial weights, dropout masks, window
// shuffles) and the tie evaluator's (shoe shuffles), each a std::mt19937_64 from a
// std::seed_seq of the seed's two 32-bit halves and a stream number, 0 and 1.
struct GeneradoresSemilla {
  std::mt19937_64 modelo;
  std::mt19937_64 tie;
};
GeneradoresSemilla generadores_de_semilla(std::uint64_t semilla);

// One evaluation of the program's tie evaluator on `generador`, with `contador` as its
// warm-up counter (0 after start or reset; run adds one per evaluation): a new Tester with
// the program's settings (50 hands, 416 cards, no cards dealt or seen) and its run. Returns
// the signal it set; leaves the process-wide signal and counter as it found them.
int evaluar_tie_aparte(std::mt19937_64& generador, int& contador);

// Replays `manos` after the history `previas` (oldest first; the program's history before
// the first replayed hand). Returns one pair per hand, in order: the hand's outcome and the
// call in force when it was entered. `al_avanzar(k, par)` is called, if given, once hand k
// (1-based) is replayed: `par` is its pair, and its cycle has run and the next call is made
// (the last hand has no cycle). `cancelar`, if given, is looked at before each cycle and ends
// the replay with nullopt. Throws ErrorEvaluacion (registro_entrada.h) naming the seed and
// the hand when a cycle, a prediction or a tie evaluation fails.
using AvanceRepeticion = std::function<void(std::size_t k, const ParJugada& par)>;
std::optional<std::vector<ParJugada>> repetir_semilla(const std::vector<std::string>& previas,
                                                      const std::vector<std::string>& manos, std::uint64_t semilla,
                                                      const OpcionesRepeticion& opciones,
                                                      const AvanceRepeticion& al_avanzar = {},
                                                      const std::atomic<bool>* cancelar = nullptr);

}  // namespace quorvane
