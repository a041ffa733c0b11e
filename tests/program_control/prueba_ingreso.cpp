// The play intake: both paths, the trim of the history, the worker's hand-off of its
// prediction, and a worker the system refuses to start.
#include <system_error>

#include "banco_pruebas.h"

namespace quorvane::pruebas {
namespace {

using ::testing::ElementsAreArray;

const std::string kGuiEntrenando = "INFO: GUI Actualizada. Predicción: Training... (Lvl:0), TIE Signal: 0";

std::vector<std::string> repetir(const std::vector<std::string>& patron, std::size_t n) {
  std::vector<std::string> v;
  while (v.size() < n) v.push_back(patron[v.size() % patron.size()]);
  return v;
}

bool hay_prediccion_final(const RegistroLineas& lineas, std::size_t cuantas) {
  std::size_t n = 0;
  for (const auto& l : lineas.copia()) {
    if (l.rfind("INFO: GUI Actualizada. Predicción: ", 0) == 0 && l != kGuiEntrenando) ++n;
  }
  return n >= cuantas;
}

class Ingreso : public BancoPruebas {};

TEST_F(Ingreso, AcceptedPlayPrintsInterfaceLinesThenTheCycleThenThePrediction) {
  // 15 outcomes and no model: the play makes 16, one window, and a new network is built.
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER", "TIE"}, 15));
  arrancar();
  lineas_.vaciar();

  pulsar("player");
  esperar_hasta([&] { return hay_prediccion_final(lineas_, 1); });
  esperar_calma();

  auto l = lineas_.copia();
  ASSERT_EQ(l.size(), 12u) << ::testing::PrintToString(l);
  EXPECT_THAT(std::vector<std::string>(l.begin(), l.begin() + 11),
              ElementsAreArray({std::string(""), std::string(">>>>>>>>>> JUGADA REGISTRADA: PLAYER <<<<<<<<<<"),
                                kGuiEntrenando, std::string(50, '-'),
                                std::string("INFO: Iniciando ciclo de re-entrenamiento..."),
                                std::string("INFO: No hay un modelo cargado. Construyendo uno nuevo..."),
                                std::string("INFO: Entrenando con 1 secuencias. Épocas: 5, Batch Size: 1."),
                                std::string("INFO: Modelo re-entrenado y guardado en 'baccarat_predictor_lstm_model.h5'."),
                                std::string("INFO: Ciclo de re-entrenamiento finalizado."), std::string(50, '-'),
                                std::string("INFO: Obteniendo la predicción para la siguiente jugada...")}));
  EXPECT_THAT(l[11], ::testing::MatchesRegex("INFO: GUI Actualizada\\. Predicción: (BANKER|PLAYER|PASS) "
                                             "\\(Lvl:[0-7]\\), TIE Signal: 0"));
  EXPECT_TRUE(std::filesystem::exists(estado_->MODEL_FILENAME_LSTM));
  EXPECT_EQ(historial().size(), 16u);
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV).size(), 16u);
  EXPECT_FALSE(estado_->is_training_lstm_flag.load());
}

TEST_F(Ingreso, PressesDuringACycleTakeTheBusyPathAndKeepEveryPlay) {
  // 200 outcomes in the log. While the first cycle is held back (its worker waits for the
  // model lock, which the test holds), three presses take the busy path: logged and added
  // without trimming. The accepted play after the cycle trims one entry: 200 + 3 = 203.
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER", "BANKER", "TIE"}, 200));
  arrancar();
  {
    std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo);
    pulsar("banker");
    EXPECT_EQ(historial().size(), 200u);  // appended, then the oldest dropped
    lineas_.vaciar();
    pulsar("tie");
    pulsar("player");
    pulsar("tie");
    EXPECT_THAT(lineas_.copia(),
                ElementsAreArray(repetir({"", ">>>>>>>>>> JUGADA REGISTRADA: TIE <<<<<<<<<<",
                                          "ADVERTENCIA: Un ciclo de entrenamiento ya está en progreso. Se omite este ciclo.",
                                          "", ">>>>>>>>>> JUGADA REGISTRADA: PLAYER <<<<<<<<<<",
                                          "ADVERTENCIA: Un ciclo de entrenamiento ya está en progreso. Se omite este ciclo.",
                                          "", ">>>>>>>>>> JUGADA REGISTRADA: TIE <<<<<<<<<<",
                                          "ADVERTENCIA: Un ciclo de entrenamiento ya está en progreso. Se omite este ciclo."},
                                         9)));
    EXPECT_EQ(historial().size(), 203u);
    // The display still shows the accepted play's "Training...".
    EXPECT_EQ(tablero_->prediccion_hecha_para_jugada_actual.bp_pred.texto, "Training...");
  }
  esperar_hasta([&] { return hay_prediccion_final(lineas_, 1); });
  esperar_calma();
  pulsar("player");
  esperar_hasta([&] { return hay_prediccion_final(lineas_, 2); });
  EXPECT_EQ(historial().size(), 203u);

  const auto log = leer_log(estado_->ARCHIVO_CSV);
  ASSERT_EQ(log.size(), 205u);
  const auto h = historial();
  EXPECT_TRUE(std::equal(h.begin(), h.end(), log.end() - 203)) << "history is not the log's tail";
}

TEST_F(Ingreso, APredictionAfterACycleWithTooLittleHistoryIsStillShown) {
  arrancar();  // no log, no model
  pulsar("tie");
  esperar_hasta([&] { return hay_prediccion_final(lineas_, 1); });
  EXPECT_EQ(lineas_.veces("ADVERTENCIA: Datos insuficientes para entrenar. Se necesita más historial."), 1u);
  EXPECT_EQ(lineas_.veces("INFO: GUI Actualizada. Predicción: PASS (Lvl:0), TIE Signal: 0"), 1u);
  EXPECT_EQ(tablero_->prediccion_hecha_para_jugada_actual.bp_pred.texto, "PASS");
  EXPECT_EQ(tablero_->canvas()->buscar_etiqueta("texto_fuerza_principal_tag").size(), 1u);
  EXPECT_EQ(tablero_->canvas()->buscar_etiqueta("imagen_fuerza_display_tag").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(estado_->MODEL_FILENAME_LSTM));
  // The press created the log with its header.
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV), std::vector<std::string>{"TIE"});
}

// The system refuses to start a thread.
class ControlSinHilos : public ControlJuego {
 public:
  using ControlJuego::ControlJuego;
  bool rechazar = true;

 protected:
  void iniciar_hilo(std::function<void()> cuerpo) override {
    if (rechazar) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ControlJuego::iniciar_hilo(std::move(cuerpo));
  }
};

TEST_F(Ingreso, AWorkerThatCannotStartLowersTheBusyFlagSoLaterPressesAreAccepted) {
  ControlSinHilos* control = nullptr;
  fabrica_control_ = [&](EstadoPrograma& e, ControlJuego::SalidaDiagnostico s) {
    auto c = std::make_unique<ControlSinHilos>(e, std::move(s));
    control = c.get();
    c->rechazar = false;  // the loader still starts
    return c;
  };
  arrancar();
  control->rechazar = true;
  lineas_.vaciar();
  pulsar("banker");
  EXPECT_FALSE(estado_->is_training_lstm_flag.load());
  const auto l = lineas_.copia();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[3].rfind("ERROR: No se pudo iniciar el hilo de entrenamiento: ", 0), 0u) << l[3];
  EXPECT_EQ(historial(), std::vector<std::string>{"BANKER"});

  control->rechazar = false;
  lineas_.vaciar();
  pulsar("player");
  EXPECT_EQ(lineas_.veces(kGuiEntrenando), 1u) << "the next press took the busy path";
  esperar_hasta([&] { return hay_prediccion_final(lineas_, 1); });
}

TEST_F(Ingreso, APlayEnteredWhileTheLoaderRunsStandsOnceInLogAndHistory) {
  // The loader and the press race for the history lock; whichever wins, the play is in the
  // history exactly once and the cycle only starts once the loader is done.
  for (int vuelta = 0; vuelta < 20; ++vuelta) {
    SCOPED_TRACE(vuelta);
    TearDown();
    SetUp();
    escribir_log(estado_->ARCHIVO_CSV, repetir({"PLAYER", "BANKER"}, 30));
    arrancar(/*con_cargador=*/false);
    control_->iniciar_cargador();
    pulsar("tie");
    esperar_hasta([&] { return hay_prediccion_final(lineas_, 1); });
    esperar_calma();
    const auto h = historial();
    EXPECT_EQ(h.size(), 31u);
    EXPECT_EQ(std::count(h.begin(), h.end(), "TIE"), 1);
    EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV).size(), 31u);
    // Loader lines come before the cycle's.
    const auto l = lineas_.copia();
    const auto cargado = std::find_if(l.begin(), l.end(), [](const std::string& x) {
      return x.rfind("INFO: No se encontró modelo.", 0) == 0;
    });
    const auto ciclo = std::find(l.begin(), l.end(), "INFO: Iniciando ciclo de re-entrenamiento...");
    EXPECT_LT(cargado - l.begin(), ciclo - l.begin());
  }
}

}  // namespace
}  // namespace quorvane::pruebas
