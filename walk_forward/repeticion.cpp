/*
 * Replays a list of hands for one seed and pairs each hand with the call that stood before its
 * outcome was known. Each turn of the loop feeds the outcome to the history, trains, predicts and
 * evaluates the tie signal, and the result becomes the call for the next turn. The network and
 * history last for one call of repetir_semilla, while the tie evaluator works on process-wide
 * variables that are borrowed under a lock.
 */
#include "walk_forward/repeticion.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "outcome_log/registro_resultados.h"
#include "sequence_model/operaciones_modelo.h"
#include "tie_signal/tester.h"
#include "walk_forward/registro_entrada.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// The program's tie evaluation settings (program_control/control_juego.cpp).
constexpr int kManosTie = 50;
constexpr int kCartasTie = 416;

std::mutex& cerrojo_tie() {
  static std::mutex m;
  return m;
}


}  // namespace

// The two seed sequences differ only in the last word, so neither generator's use shifts the
// other's draws. Seed 4294967301 (2^32 + 5) splits into bajo 5 and alto 1.
GeneradoresSemilla generadores_de_semilla(std::uint64_t semilla) {
  const auto bajo = std::uint32_t(semilla), alto = std::uint32_t(semilla >> 32);
  std::seed_seq modelo{bajo, alto, 0u}, tie{bajo, alto, 1u};
  return {std::mt19937_64(modelo), std::mt19937_64(tie)};
}

int evaluar_tie_aparte(std::mt19937_64& generador, int& contador) {
  std::lock_guard<std::mutex> cerrojo(cerrojo_tie());
  const int senal_previa = sig_tie, contador_previo = Tester::contador_1;
  // Declared after the lock, so it is destroyed first and the old values return while the lock is
  // still held, also when the evaluation throws. The returned sig_tie is copied before that.
  struct Restaurar {
    int senal, contador;
    ~Restaurar() {
      sig_tie = senal;
      Tester::contador_1 = contador;
    }
  } restaurar{senal_previa, contador_previo};
  Tester::contador_1 = contador;
  Tester tester(generador, kManosTie, kCartasTie, std::vector<int>{}, std::vector<int>{});
  tester.run();
  contador = Tester::contador_1;
  return sig_tie;
}

std::optional<std::vector<ParJugada>> repetir_semilla(const std::vector<std::string>& previas,
                                                      const std::vector<std::string>& manos, std::uint64_t semilla,
                                                      const OpcionesRepeticion& opciones,
                                                      const AvanceRepeticion& al_avanzar,
                                                      const std::atomic<bool>* cancelar) {
  GeneradoresSemilla generadores = generadores_de_semilla(semilla);

  std::mutex cerrojo_historial;
  std::vector<std::string> historial(
      previas.size() > MAX_HISTORY_FOR_TRAINING_LSTM ? previas.end() - std::ptrdiff_t(MAX_HISTORY_FOR_TRAINING_LSTM)
                                                     : previas.begin(),
      previas.end());
  std::unique_ptr<RedLstm> red;
  std::atomic<bool> ocupado{false};
  std::string primer_error;
  // Failures of the cycle and the prediction are noticed through their output lines: the first one
  // starting with ERROR is kept, and the loop tests it after each call.
  SalidaDiagnostico salida = [&primer_error](const std::string& linea) {
    if (primer_error.empty() && linea.rfind("ERROR", 0) == 0) primer_error = linea;
  };
  ContextoModelo contexto{cerrojo_historial,   historial, red, ocupado, /*MODEL_FILENAME_LSTM=*/{},
                          generadores.modelo, salida,    opciones.configuracion, /*guardar=*/false};
  const auto fallar = [&](std::size_t mano, const std::string& que) {
    throw ErrorEvaluacion("Semilla " + std::to_string(semilla) + ", mano " + std::to_string(mano) + ": " + que);
  };

  std::vector<ParJugada> pares;
  pares.reserve(manos.size());
  Llamada en_vigor;  // the board's initial record: PASS, no TIE
  int contador_tie = 0;
  for (std::size_t i = 0; i < manos.size(); ++i) {
    // The pair is stored before the outcome enters the history, so no call is judged on a hand it
    // has seen. For three hands, the cycle after hand 1 makes the call paired with hand 2, and
    // only two cycles run.
    pares.push_back({manos[i], en_vigor});
    if (i + 1 == manos.size()) break;  // no later hand to call
    if (cancelar != nullptr && cancelar->load()) return std::nullopt;

    historial.push_back(manos[i]);
    if (historial.size() > MAX_HISTORY_FOR_TRAINING_LSTM) historial.erase(historial.begin());
    entrenar_y_guardar_modelo_lstm(contexto);
    if (!primer_error.empty()) fallar(i + 1, primer_error);
    // The network may still be null after early cycles, so the thread count can only be set here,
    // once a cycle has built it.
    if (red && opciones.hilos > 0 && red->hilos() != opciones.hilos) red->fijar_hilos(opciones.hilos);
    const Prediccion prediccion = obtener_prediccion_lstm(contexto);
    if (!primer_error.empty()) fallar(i + 1, primer_error);
    int senal = 0;
    try {
      senal = evaluar_tie_aparte(generadores.tie, contador_tie);
    } catch (...) {
      fallar(i + 1, "la evaluación de TIE falló: " + descripcion(std::current_exception()));
    }
    en_vigor = llamada_mostrada(prediccion.texto, prediccion.confianza, senal);
    if (al_avanzar) al_avanzar(i + 1, pares.back());
  }
  // The loop breaks before reporting the last hand, so it is reported here; with no hands nothing
  // is reported and the result is empty.
  if (al_avanzar && !pares.empty()) al_avanzar(pares.size(), pares.back());
  return pares;
}

}  // namespace quorvane
