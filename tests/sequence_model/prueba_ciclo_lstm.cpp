// The training cycle, the prediction and the network's learning, through the public API.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "contexto_prueba.h"
#include "sequence_model/operaciones_modelo.h"

namespace quorvane {
namespace {

using pruebas::EntornoModelo;
using pruebas::historial_ciclico;

const std::string GUIONES(50, '-');
const std::string INICIO = "INFO: Iniciando ciclo de re-entrenamiento...";
const std::string FIN = "INFO: Ciclo de re-entrenamiento finalizado.";
const std::string CONSTRUYE = "INFO: No hay un modelo cargado. Construyendo uno nuevo...";
const std::string GUARDADO = "INFO: Modelo re-entrenado y guardado en 'baccarat_predictor_lstm_model.h5'.";

std::string entrenando(int n, int epocas, int lote) {
  return "INFO: Entrenando con " + std::to_string(n) + " secuencias. Épocas: " + std::to_string(epocas) +
         ", Batch Size: " + std::to_string(lote) + ".";
}

// With fewer than 16 outcomes, or a text that is not an outcome, the cycle prints exactly
// five lines, builds nothing, writes no file, and still lowers the busy flag.
TEST(CicloEntrenamiento, tooLittleUsableHistoryPrintsFiveLinesAndTouchesNothing) {
  const std::vector<std::vector<std::string>> historiales = {
      {},
      historial_ciclico(15),
      [] {
        auto h = historial_ciclico(40);
        h[3] = "banker";
        return h;
      }(),
  };
  for (const auto& h : historiales) {
    EntornoModelo e;
    e.historial = h;
    e.ocupado = true;
    entrenar_y_guardar_modelo_lstm(e.contexto);
    EXPECT_EQ(e.lineas, (std::vector<std::string>{
                            GUIONES, INICIO,
                            "ADVERTENCIA: Datos insuficientes para entrenar. Se necesita más historial.", FIN,
                            GUIONES}))
        << "history of " << h.size();
    EXPECT_FALSE(e.modelo);
    EXPECT_FALSE(std::filesystem::exists(e.archivo()));
    EXPECT_FALSE(e.ocupado.load());
  }
}

// A first cycle on 16 outcomes builds the network, trains 1 window for 5 epochs with batch 1
// and writes the file; the next continues with 4 epochs and batch 2.
TEST(CicloEntrenamiento, firstCycleBuildsTheNetworkAndLaterCyclesContinueIt) {
  EntornoModelo e;
  e.historial = historial_ciclico(16);
  entrenar_y_guardar_modelo_lstm(e.contexto);
  EXPECT_EQ(e.lineas, (std::vector<std::string>{GUIONES, INICIO, CONSTRUYE, entrenando(1, 5, 1), GUARDADO, FIN,
                                                GUIONES}));
  ASSERT_TRUE(e.modelo);
  EXPECT_TRUE(std::filesystem::exists(e.archivo()));
  EXPECT_EQ(e.modelo->pasos_adam(), 5);
  EXPECT_FALSE(e.ocupado.load());
  const RedLstm* primero = e.modelo.get();

  e.lineas.clear();
  e.historial.push_back("BANKER");
  entrenar_y_guardar_modelo_lstm(e.contexto);
  EXPECT_EQ(e.lineas, (std::vector<std::string>{GUIONES, INICIO, entrenando(2, 4, 2), GUARDADO, FIN, GUIONES}));
  EXPECT_EQ(e.modelo.get(), primero) << "a later cycle trains the network in place";
  EXPECT_EQ(e.modelo->pasos_adam(), 5 + 4);
}

// Batch size is min(32, n) and the last batch of an epoch holds the rest, so the optimiser
// makes ceil(n / 32) steps per epoch.
TEST(CicloEntrenamiento, batchSizeAndStepsFollowTheNumberOfWindows) {
  const struct {
    std::size_t historial;
    int ventanas, lote, pasos_por_epoca;
  } casos[] = {{47, 32, 32, 1}, {48, 33, 32, 2}, {200, 185, 32, 6}};
  for (const auto& caso : casos) {
    EntornoModelo e;
    std::mt19937_64 g(3);
    e.modelo = construir_modelo_lstm(pruebas::red_diminuta(), g);
    e.historial = historial_ciclico(caso.historial);
    entrenar_y_guardar_modelo_lstm(e.contexto);
    ASSERT_GE(e.lineas.size(), 3u);
    EXPECT_EQ(e.lineas[2], entrenando(caso.ventanas, 4, caso.lote));
    EXPECT_EQ(e.modelo->pasos_adam(), 4 * caso.pasos_por_epoca) << caso.historial << " outcomes";
  }
}

// A model path that cannot be written (a directory there, or a parent that is a regular
// file: tests run as root, so a read-only folder would not stop us) fails after fitting:
// the failure line comes before the closing lines, no "saved" line, and the network keeps
// its new weights in the slot.
TEST(CicloEntrenamiento, unwritableModelPathEndsWithTheFailureLineAndKeepsTheTrainedNetwork) {
  enum class Obstaculo { directorio, padreEsArchivo };
  for (Obstaculo o : {Obstaculo::directorio, Obstaculo::padreEsArchivo}) {
    EntornoModelo e;
    if (o == Obstaculo::directorio) {
      std::filesystem::create_directory(e.archivo());
    } else {
      std::ofstream(e.carpeta.ruta() / "no_es_carpeta") << "x";
      e.contexto.MODEL_FILENAME_LSTM = e.carpeta.ruta() / "no_es_carpeta" / "baccarat_predictor_lstm_model.h5";
    }
    e.historial = historial_ciclico(20);
    entrenar_y_guardar_modelo_lstm(e.contexto);
    ASSERT_EQ(e.lineas.size(), 7u);
    EXPECT_EQ(e.lineas[3], entrenando(5, 5, 5));
    EXPECT_EQ(e.lineas[4].rfind("ERROR CRÍTICO: Falló el hilo de entrenamiento: ", 0), 0u) << e.lineas[4];
    EXPECT_GT(e.lineas[4].size(), std::string("ERROR CRÍTICO: Falló el hilo de entrenamiento: ").size() + 5);
    EXPECT_EQ(e.lineas[5], FIN);
    EXPECT_EQ(e.lineas[6], GUIONES);
    ASSERT_TRUE(e.modelo);
    EXPECT_EQ(e.modelo->pasos_adam(), 5);
    EXPECT_FALSE(e.ocupado.load());
    // Nothing but the obstacle is left behind: no temporary survives a failed save.
    std::size_t entradas = 0;
    for ([[maybe_unused]] const auto& d : std::filesystem::directory_iterator(e.carpeta.ruta())) ++entradas;
    EXPECT_EQ(entradas, 1u);
  }
}

// A network the cycle cannot train on (a stored one whose vocabulary lacks TIE) is reported
// with the failure line, not thrown.
TEST(CicloEntrenamiento, networkThatRejectsTheWindowsGivesTheFailureLine) {
  EntornoModelo e;
  ConfiguracionRed c = pruebas::red_diminuta();
  c.vocabulario = 2;
  std::mt19937_64 g(1);
  e.modelo = construir_modelo_lstm(c, g);
  e.historial = historial_ciclico(20);
  entrenar_y_guardar_modelo_lstm(e.contexto);
  ASSERT_EQ(e.lineas.size(), 6u);
  EXPECT_EQ(e.lineas[3].rfind("ERROR CRÍTICO: Falló el hilo de entrenamiento: ", 0), 0u) << e.lineas[3];
  EXPECT_FALSE(e.ocupado.load());
  EXPECT_FALSE(std::filesystem::exists(e.archivo()));
}

// ---------------------------------------------------------------------------------------------
// Prediction

// PASS without a message when there is no network or fewer than 15 outcomes; a side from 15.
TEST(Prediccion, passWithoutNetworkOrShortHistoryAndASideFromFifteenOutcomes) {
  EntornoModelo e;
  e.historial = historial_ciclico(40);
  EXPECT_EQ(obtener_prediccion_lstm(e.contexto), (Prediccion{"PASS", 0.0}));

  std::mt19937_64 g(5);
  e.modelo = construir_modelo_lstm(pruebas::red_diminuta(), g);
  e.historial = historial_ciclico(14);
  EXPECT_EQ(obtener_prediccion_lstm(e.contexto), (Prediccion{"PASS", 0.0}));
  e.historial.push_back("BANKER");
  const Prediccion p = obtener_prediccion_lstm(e.contexto);
  EXPECT_TRUE(p.texto == "BANKER" || p.texto == "PLAYER") << p.texto;
  EXPECT_GE(p.confianza, 0.5);
  EXPECT_LE(p.confianza, 1.0);
  EXPECT_TRUE(e.lineas.empty());
}

// The confidence is the larger side's share of p(BANKER) + p(PLAYER) from the network's own
// output for the last 15 outcomes.
TEST(Prediccion, confidenceIsTheLargerSideShareOfTheNetworkOutput) {
  EntornoModelo e;
  std::mt19937_64 g(9);
  e.modelo = construir_modelo_lstm(pruebas::red_diminuta(), g);
  e.historial = historial_ciclico(30);
  const Prediccion p = obtener_prediccion_lstm(e.contexto);

  const auto datos = preparar_datos_lstm(historial_ciclico(31));  // last window = last 15 of 30
  MatrizVentanas ultima = datos.ventanas.bottomRows(1);
  const Eigen::MatrixXf probs = e.modelo->predecir(ultima);
  const float s = probs(0, 0) + probs(0, 1);
  EXPECT_EQ(p.texto, probs(0, 0) >= probs(0, 1) ? "BANKER" : "PLAYER");
  EXPECT_EQ(p.confianza, double(std::max(probs(0, 0), probs(0, 1)) / s));
}

// Only the last 15 entries are coded: a bad text further back is harmless, one among the
// last 15 gives the error line and PASS. A network that rejects the window does the same.
TEST(Prediccion, codingFailureOrRejectedWindowGivesTheErrorLineAndPass) {
  EntornoModelo e;
  std::mt19937_64 g(5);
  e.modelo = construir_modelo_lstm(pruebas::red_diminuta(), g);
  e.historial = historial_ciclico(30);
  e.historial[14] = "Banker";  // 16th from the end
  EXPECT_NE(obtener_prediccion_lstm(e.contexto).texto, "PASS");
  EXPECT_TRUE(e.lineas.empty());

  e.historial[15] = " TIE";
  EXPECT_EQ(obtener_prediccion_lstm(e.contexto), (Prediccion{"PASS", 0.0}));
  ASSERT_EQ(e.lineas.size(), 1u);
  EXPECT_EQ(e.lineas[0], "ERROR: Ocurrió un error durante la predicción: unknown outcome ' TIE'");

  e.lineas.clear();
  ConfiguracionRed c = pruebas::red_diminuta();
  c.vocabulario = 2;  // TIE's code 2 is outside this embedding
  e.modelo = construir_modelo_lstm(c, g);
  e.historial = historial_ciclico(30);
  EXPECT_EQ(obtener_prediccion_lstm(e.contexto), (Prediccion{"PASS", 0.0}));
  ASSERT_EQ(e.lineas.size(), 1u);
  EXPECT_EQ(e.lineas[0].rfind("ERROR: Ocurrió un error durante la predicción: ", 0), 0u) << e.lineas[0];
}

// A diverged network (NaN weights) answers PASS without a message.
TEST(Prediccion, divergedNetworkGivesPassSilently) {
  EntornoModelo e;
  std::mt19937_64 g(5);
  e.modelo = construir_modelo_lstm(pruebas::red_diminuta(), g);
  e.modelo->pesos().setConstant(std::nanf(""));
  e.historial = historial_ciclico(20);
  EXPECT_EQ(obtener_prediccion_lstm(e.contexto), (Prediccion{"PASS", 0.0}));
  EXPECT_TRUE(e.lineas.empty());
}

// ---------------------------------------------------------------------------------------------
// Learning

// The default network learns a periodic sequence: cycles on 200 outcomes reach at least 95 %
// training accuracy. The period needs two outcomes of memory (after BANKER comes BANKER or
// PLAYER depending on the one before), so a network that ignores the order of its inputs
// stays near 50 %. Whether one seed gets there in a given number of cycles depends on the
// rounding of the build (the same seed took 4 cycles in one build and 6 in another), so the
// verdict is taken over sixteen seeds.
//
// Measured, up to 10 cycles per seed (x86-64 AMD EPYC, Zen 3):
// - single-threaded steps with one mask stream, seeds 1..20, in -march=native, portable,
//   x86-64-v2 and x86-64-v3 builds: seeds 1..16 reached 95 % within 5 cycles 12 or 13 times;
// - chunked steps (masks per chunk of 8 windows), native build and portable build on its
//   x86-64-v3 passes: 9 of seeds 1..16 within 5 cycles (12 of 1..20); the rest stay at 50 %
//   or need 6 to 7 cycles.
// The bound, 6 of 16, leaves room for three seeds to change their luck on an untried build;
// a network with a wrong sign in the cell candidate's gradient got 4 of 16. Seeds are tried
// in order and the loop stops as soon as the verdict is settled (6 have learnt, or too few
// are left), so a healthy network costs about 22 cycles rather than 16 × 5: the test also
// runs under the sanitizers on two cores.
TEST(Aprendizaje, defaultNetworkLearnsAPeriodicSequenceForMostSeeds) {
#if defined(QUORVANE_SANITIZED)
  // Some 22 cycles of the default network take minutes under a sanitizer on two cores. The
  // verdict is about the numbers, which the normal build judges on every run; the code it
  // runs is the same that EntrenamientoParalelo, ReferenciaPyTorch and CicloEntrenamiento
  // (and every cycle of the end-to-end scenarios) run under the sanitizers.
  GTEST_SKIP() << "the learning verdict is taken in the normal build";
#endif
  static const char* const periodo[] = {"BANKER", "BANKER", "PLAYER", "PLAYER"};
  constexpr int SEMILLAS = 16, CICLOS = 5, MINIMO = 6;
  std::vector<std::string> historial;
  for (int i = 0; i < 200; ++i) historial.emplace_back(periodo[i % 4]);
  const DatosEntrenamiento datos = preparar_datos_lstm(historial);
  int aprendieron = 0;
  std::string resumen;
  for (int semilla = 1; semilla <= SEMILLAS && aprendieron < MINIMO && aprendieron + SEMILLAS - semilla + 1 >= MINIMO;
       ++semilla) {
    EntornoModelo e;
    e.generador.seed(std::uint64_t(semilla));
    e.contexto.configuracion_nueva = ConfiguracionRed::por_defecto();
    e.historial = historial;
    double precision = 0;
    int ciclos = 0;
    while (ciclos < CICLOS && precision < 0.95) {
      entrenar_y_guardar_modelo_lstm(e.contexto);
      ++ciclos;
      ASSERT_TRUE(e.modelo);
      precision = e.modelo->precision(datos);
    }
    ASSERT_EQ(e.modelo->numero_pesos(), 189877);
    aprendieron += precision >= 0.95;
    resumen += " " + std::to_string(semilla) + ":" + std::to_string(precision).substr(0, 5) + "/" +
               std::to_string(ciclos);
  }
  EXPECT_GE(aprendieron, MINIMO) << "of " << SEMILLAS << " seeds, fewer than " << MINIMO << " reach 95 % within "
                                 << CICLOS << " cycles (seed:accuracy/cycles):" << resumen;
}

}  // namespace
}  // namespace quorvane
