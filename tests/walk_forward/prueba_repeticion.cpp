// One seed's replay: it makes the calls the board's worker makes for the same seed, hand by
// hand, and leaves nothing behind of the program's: no model file, the tie evaluator's
// process-wide state as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "call_record/llamada.h"
#include "outcome_log/registro_resultados.h"
#include "sequence_model/operaciones_modelo.h"
#include "tests/support/red_diminuta.h"
#include "tests/walk_forward/apoyo_evaluacion.h"
#include "tie_signal/tester.h"
#include "walk_forward/registro_entrada.h"
#include "walk_forward/repeticion.h"

namespace quorvane::prueba {
namespace {

// The board's loop written out as program control and the board run it, with the model
// file saved for real: per accepted play the history grows and is trimmed to 200, the cycle
// and the prediction run, the tie evaluator runs on its own generator, and the board's record
// of the prediction with the new signal is the call the next play is judged against.
std::vector<ParJugada> como_el_tablero(const std::vector<std::string>& previas, const std::vector<std::string>& manos,
                                       std::uint64_t semilla, const fs::path& carpeta) {
  GeneradoresSemilla g = generadores_de_semilla(semilla);
  std::mutex cerrojo;
  std::vector<std::string> historial(previas.size() > 200 ? previas.end() - 200 : previas.begin(), previas.end());
  std::unique_ptr<RedLstm> red;
  std::atomic<bool> ocupado{false};
  ContextoModelo contexto{cerrojo, historial, red, ocupado, carpeta / "baccarat_predictor_lstm_model.h5",
                          g.modelo, {}, pruebas::red_diminuta()};
  sig_tie = 0;
  Tester::contador_1 = 0;
  std::vector<ParJugada> pares;
  Llamada en_vigor;
  for (std::size_t i = 0; i < manos.size(); ++i) {
    pares.push_back({manos[i], en_vigor});
    historial.push_back(manos[i]);
    if (historial.size() > MAX_HISTORY_FOR_TRAINING_LSTM) historial.erase(historial.begin());
    entrenar_y_guardar_modelo_lstm(contexto);
    const Prediccion p = obtener_prediccion_lstm(contexto);
    Tester tester(g.tie, 50, 416, std::vector<int>{}, std::vector<int>{});
    tester.run();
    en_vigor = llamada_mostrada(p.texto, p.confianza, sig_tie);
  }
  return pares;
}

TEST(Repeticion, makesTheCallsTheBoardsWorkerMakesForTheSameSeed) {
  struct Caso {
    std::size_t previas, manos;
    std::uint64_t semilla;
  };
  // From an empty history; after a short one; and after one long enough that every cycle
  // trims it back to 200.
  const Caso casos[] = {{0, 40, 7}, {12, 30, 8}, {195, 20, 9}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.previas << " outcomes before, " << c.manos << " replayed, seed " << c.semilla);
    const std::vector<std::string> todas = manos_al_azar(c.previas + c.manos, c.semilla * 101);
    const std::vector<std::string> previas(todas.begin(), todas.begin() + std::ptrdiff_t(c.previas));
    const std::vector<std::string> manos(todas.begin() + std::ptrdiff_t(c.previas), todas.end());

    CarpetaPrueba referencia;
    const std::vector<ParJugada> esperados = como_el_tablero(previas, manos, c.semilla, referencia.ruta());

    // The program's own tie state, which the replay must leave as it found it.
    sig_tie = 5;
    Tester::contador_1 = 3;
    OpcionesRepeticion opciones;
    opciones.configuracion = pruebas::red_diminuta();
    std::vector<std::size_t> avances;
    const auto pares = repetir_semilla(previas, manos, c.semilla, opciones,
                                       [&](std::size_t k, const ParJugada&) { avances.push_back(k); });
    EXPECT_EQ(sig_tie, 5);
    EXPECT_EQ(Tester::contador_1, 3);

    ASSERT_TRUE(pares);
    ASSERT_EQ(pares->size(), esperados.size());
    int lados = 0, ties = 0;
    for (std::size_t k = 0; k < esperados.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "hand " << k + 1);
      EXPECT_EQ((*pares)[k].resultado, esperados[k].resultado);
      EXPECT_EQ((*pares)[k].llamada, esperados[k].llamada);
      lados += lado_llamado(*esperados[k].llamada) != Lado::ninguno;
      ties += tie_llamado(*esperados[k].llamada);
    }
    // Not a comparison of PASS with PASS: the network called and the tie evaluator signalled.
    EXPECT_GT(lados, 0);
    if (c.manos >= 30) {
      EXPECT_GT(ties, 0);
    }
    EXPECT_EQ(avances.size(), manos.size());
    EXPECT_EQ(avances.back(), manos.size());
  }
}

TEST(Repeticion, stopsBeforeTheNextCycleOnceCancelled) {
  const std::vector<std::string> manos = manos_al_azar(40, 3);
  OpcionesRepeticion opciones;
  opciones.configuracion = pruebas::red_diminuta();
  std::atomic<bool> cancelar{false};
  std::size_t ultimo = 0;
  const auto pares = repetir_semilla({}, manos, 1, opciones,
                                     [&](std::size_t k, const ParJugada&) {
                                       ultimo = k;
                                       if (k == 20) cancelar = true;
                                     },
                                     &cancelar);
  EXPECT_FALSE(pares);
  EXPECT_EQ(ultimo, 20u);
}

// A cycle that fails ends the replay with the cycle's own line, naming the seed and the hand.
TEST(Repeticion, aFailedCycleEndsTheReplayNamingSeedAndHand) {
  ConfiguracionRed mala = pruebas::red_diminuta();
  mala.unidades_capa_1 = 0;
  OpcionesRepeticion opciones;
  opciones.configuracion = mala;
  try {
    repetir_semilla({}, manos_al_azar(30, 4), 6, opciones);
    FAIL() << "no error";
  } catch (const ErrorEvaluacion& e) {
    // The first cycle with a window is the one after hand 16.
    EXPECT_EQ(std::string(e.what()).rfind("Semilla 6, mano 16: ERROR CRÍTICO: Falló el hilo de entrenamiento: ", 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace quorvane::prueba
