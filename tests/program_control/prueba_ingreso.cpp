// The play intake: both paths, the trim of the history, the worker's hand-off of its
// prediction, a worker the system refuses to start, the marker painted before the row is
// written, and the worker's priority.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "banco_pruebas.h"
#include "sequence_model/grupo_hilos.h"
#include "tests/outcome_log/llamadas_archivo_prueba.h"
#include "tests/support/pantalla.h"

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

TEST_F(Ingreso, acceptedPlayPrintsInterfaceLinesThenTheCycleThenThePrediction) {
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

TEST_F(Ingreso, pressesDuringACycleTakeTheBusyPathAndKeepEveryPlay) {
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

TEST_F(Ingreso, aPredictionAfterACycleWithTooLittleHistoryIsStillShown) {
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

TEST_F(Ingreso, aWorkerThatCannotStartLowersTheBusyFlagSoLaterPressesAreAccepted) {
  ControlSinHilos* control = nullptr;
  fabrica_control_ = [&](EstadoPrograma& e, SalidaDiagnostico s) {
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

TEST_F(Ingreso, aPlayEnteredWhileTheLoaderRunsStandsOnceInLogAndHistory) {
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


// --- guards the other tests would not notice ------------------------------------------------

TEST_F(Ingreso, onePlayAddsOneEntryAndTheAcceptedPathTrimsOnlyPastTheCap) {
  // The history grows to exactly 200: an accepted play trims only when it holds more than
  // 200, and then one entry; a busy-path play never trims. A trim at 200 instead of past it
  // would leave every later history at 199.
  struct Caso {
    std::size_t antes;
    bool ocupado;
    std::size_t despues;
  };
  const std::vector<Caso> casos = {{0, false, 1},     {150, false, 151}, {199, false, 200}, {200, false, 200},
                                   {203, false, 203}, {0, true, 1},      {199, true, 200},  {200, true, 201},
                                   {203, true, 204}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(::testing::Message() << caso.antes << (caso.ocupado ? " busy" : " accepted"));
    TearDown();
    SetUp();
    arrancar();  // no log: an empty history
    const auto previo = repetir({"BANKER", "PLAYER", "BANKER"}, caso.antes);
    {
      std::lock_guard<std::mutex> cerrojo(estado_->cerrojo_historial);
      estado_->historial_ganadores_memoria_lstm = previo;
    }
    if (caso.ocupado) estado_->is_training_lstm_flag.store(true);
    pulsar("tie");
    const auto h = historial();
    if (caso.ocupado) estado_->is_training_lstm_flag.store(false);
    esperar_calma();

    ASSERT_EQ(h.size(), caso.despues);
    EXPECT_EQ(h.back(), "TIE");
    // Whatever was dropped came off the front, the rest kept its order.
    const std::size_t quitados = caso.antes + 1 - caso.despues;
    EXPECT_TRUE(std::equal(previo.begin() + static_cast<std::ptrdiff_t>(quitados), previo.end(), h.begin()));
  }
}

TEST_F(Ingreso, noPressReadsTheLogThroughWhateverHappenedToItBefore) {
  // Mend: once another writer had appended to the log, or after two undos in a row, the
  // next press read the whole log on the interface thread under the history lock (0.9 s
  // for a 600 MB log). The start-up read leaves the log's end noted; every press, undo and
  // RESET keeps the note, and a press that finds the log changed judges by its last bytes.
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER", "TIE"}, 300));
  arrancar();
  const auto jugar = [this](const char* tipo) {
    pulsar(tipo);
    esperar_calma();
  };
  struct Paso {
    const char* nombre;
    std::function<void()> antes;  // not watched
    std::function<void()> paso;   // every read of the log it makes is watched
  };
  const std::vector<Paso> pasos = {
      {"the first press", [] {}, [&] { jugar("banker"); }},
      {"a press after another writer appended",
       [this] { std::ofstream(estado_->ARCHIVO_CSV, std::ios::binary | std::ios::app) << "TIE,1.0\r\n"; },
       [&] { jugar("player"); }},
      {"two undos in a row and a press",
       [&] {
         jugar("tie");
         jugar("banker");
       },
       [&] {
         control_->deshacer_jugada();
         control_->deshacer_jugada();
         jugar("tie");
       }},
      {"a press after a RESET", [this] { control_->reset(); }, [&] { jugar("player"); }},
  };
  for (const Paso& p : pasos) {
    SCOPED_TRACE(p.nombre);
    p.antes();
    // Only the interface thread touches the log while the recorder is in place.
    prueba::Grabadora grabadora;
    p.paso();
    std::size_t lecturas = 0;
    for (const prueba::Llamada& l : grabadora.registro()) {
      if (l.nombre != "leer_en") continue;
      ++lecturas;
      EXPECT_LE(l.valor, 32) << "the log was read through";
    }
    EXPECT_GT(lecturas, 0u) << "the recorder saw no read";
  }
  std::vector<std::string> esperado = repetir({"BANKER", "PLAYER", "TIE"}, 300);
  esperado.insert(esperado.end(), {"BANKER", "TIE", "PLAYER", "TIE", "PLAYER"});
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV), esperado);
}

// Sees what the intake hands the tie evaluator and what the network is asked under.
class ControlObservado : public ControlJuego {
 public:
  ControlObservado(EstadoPrograma& estado, SalidaDiagnostico salida)
      : ControlJuego(estado, std::move(salida)), estado_(estado) {}

  struct Evaluacion {
    int times, number_cards;
    std::optional<std::vector<int>> sub, sub1;
    int manos;  // hands dealt by run()
  };
  std::vector<Evaluacion> evaluaciones;  // interface thread only
  std::atomic<int> predicciones{0};
  std::atomic<int> predicciones_sin_cerrojo{0};

 protected:
  void evaluar_tie(Tester& tester) override {
    ControlJuego::evaluar_tie(tester);
    evaluaciones.push_back({tester.times, tester.number_cards, tester.sub, tester.sub1,
                            tester.vi_b + tester.vi_p + tester.vi_x});
  }
  Prediccion pedir_prediccion(ContextoModelo& contexto) override {
    // Asked from another thread: try_lock on a mutex this thread may own is undefined.
    bool libre = false;
    std::thread([&] {
      if (estado_.cerrojo_modelo.try_lock()) {
        libre = true;
        estado_.cerrojo_modelo.unlock();
      }
    }).join();
    ++predicciones;
    if (libre) ++predicciones_sin_cerrojo;
    return ControlJuego::pedir_prediccion(contexto);
  }

 private:
  EstadoPrograma& estado_;
};

class IngresoObservado : public Ingreso {
 protected:
  void SetUp() override {
    Ingreso::SetUp();
    usar_control(observado_);
  }
  ControlObservado* observado_ = nullptr;
};

TEST_F(IngresoObservado, everyAcceptedPlayRunsOneTieEvaluationOfFiftyHandsFromAFullShoe) {
  // 50 hands from 416 cards, with the (empty) dealt and seen cards. With the two counts
  // swapped the shoe holds no deck, no hand is dealt and no TIE can ever be raised, silently.
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER"}, 40));
  arrancar();
  for (int jugada = 0; jugada < 3; ++jugada) {
    pulsar(jugada % 2 == 0 ? "banker" : "player");
    esperar_calma();
  }
  ASSERT_EQ(observado_->evaluaciones.size(), 3u);
  for (const auto& e : observado_->evaluaciones) {
    EXPECT_EQ(e.times, 50);
    EXPECT_EQ(e.number_cards, 416);
    EXPECT_EQ(e.manos, 50) << "a full eight-deck shoe always has 50 hands in it";
    EXPECT_EQ(e.sub, std::optional<std::vector<int>>(std::vector<int>{}));
    EXPECT_EQ(e.sub1, std::optional<std::vector<int>>(std::vector<int>{}));
  }
  // Each evaluation that dealt counts towards the warm-up.
  EXPECT_EQ(Tester::contador_1, 3);

  // A press on the busy path runs none.
  {
    std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo);
    pulsar("tie");  // accepted: its worker waits for the lock
    pulsar("tie");  // busy
    pulsar("banker");  // busy
  }
  esperar_calma();
  EXPECT_EQ(observado_->evaluaciones.size(), 4u);
  EXPECT_EQ(Tester::contador_1, 4);
}

TEST_F(IngresoObservado, thePredictionIsMadeWhileTheWorkerStillHoldsTheModelLock) {
  // Released before the prediction, the lock would let the next worker train the network
  // while it is being read.
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER", "TIE"}, 30));
  arrancar();
  for (int jugada = 0; jugada < 3; ++jugada) {
    pulsar("player");
    esperar_calma();
  }
  EXPECT_EQ(observado_->predicciones.load(), 3);
  EXPECT_EQ(observado_->predicciones_sin_cerrojo.load(), 0);
}

// --- the press's order and the worker's priority --------------------------------------------

using prueba::en_pantalla;  // tests/support/pantalla.h

// Centre of the newest play's marker: columns fill left to right, each top to bottom.
QPoint centro_del_ultimo_marcador(const Tablero& t) {
  for (auto columna = t.jugadas.rbegin(); columna != t.jugadas.rend(); ++columna) {
    if (!columna->empty()) return t.canvas()->caja(columna->back().primero).center().toPoint();
  }
  return {-1, -1};
}

// Run by the outcome log's write(2) just before it writes, when set.
std::function<void()>& antes_de_escribir() {
  static std::function<void()> f;
  return f;
}

ssize_t escribir_mirado(int fd, const void* datos, std::size_t tamano) {
  if (antes_de_escribir()) antes_de_escribir()();
  return prueba::Grabadora::llamadas().escribir(fd, datos, tamano);  // fails when the script says so
}

TEST_F(Ingreso, theMarkerIsOnScreenBeforeThePlaysRowIsWritten) {
  // A slow fsync (up to a second now and then on a shared disk) must not keep the marker
  // off the screen: on both paths the press paints it before the append writes the row, and
  // the play still reaches the log before it counts for training. A failed append leaves
  // the marker on the board with the play it stands for, as it leaves the play in the history.
  struct Caso {
    const char* nombre;
    bool ocupado;
    const char* falla;  // the file call the log's recorder fails
  };
  const Caso casos[] = {{"accepted", false, ""}, {"busy path", true, ""}, {"failed append", false, "escribir"}};
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER", "TIE"}, 30));
  arrancar();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo, std::defer_lock);
    if (c.ocupado) {
      ciclo_retenido.lock();
      pulsar("banker");  // accepted: its worker waits for the lock, so the next press is busy
    }
    QCoreApplication::processEvents();
    const QImage antes = en_pantalla(*tablero_);
    const auto filas_antes = leer_log(estado_->ARCHIVO_CSV);
    const auto historial_antes = historial();
    std::vector<QImage> al_escribir;
    std::vector<std::size_t> historial_al_escribir;
    {
      prueba::Grabadora grabadora;
      prueba::guion().falla = c.falla;
      registro_interno::llamadas_archivo().escribir = &escribir_mirado;
      antes_de_escribir() = [&] {
        al_escribir.push_back(en_pantalla(*tablero_));
        // This thread holds the history lock here.
        historial_al_escribir.push_back(estado_->historial_ganadores_memoria_lstm.size());
      };
      lineas_.vaciar();
      pulsar("player");
      antes_de_escribir() = nullptr;
    }
    if (ciclo_retenido.owns_lock()) ciclo_retenido.unlock();
    const auto lineas = lineas_.copia();
    EXPECT_EQ(std::count(lineas.begin(), lineas.end(),
                         "ADVERTENCIA: Un ciclo de entrenamiento ya está en progreso. Se omite este ciclo."),
              c.ocupado ? 1 : 0);
    esperar_calma();  // "Training..." and the call are painted by the event loop meanwhile

    ASSERT_FALSE(al_escribir.empty()) << "the row was never written";
    const QPoint centro = centro_del_ultimo_marcador(*tablero_);
    const QRgb despues = en_pantalla(*tablero_).pixel(centro);
    EXPECT_NE(antes.pixel(centro), despues) << "no marker at the play's cell";
    EXPECT_EQ(al_escribir.front().pixel(centro), despues) << "the marker was not on screen when the row was written";
    EXPECT_EQ(historial_al_escribir.front(), historial_antes.size()) << "the play counted before it was logged";
    EXPECT_EQ(historial().back(), "PLAYER");
    const auto filas = leer_log(estado_->ARCHIVO_CSV);
    if (*c.falla == '\0') {
      EXPECT_EQ(filas.size(), filas_antes.size() + 1);
      EXPECT_EQ(filas.back(), "PLAYER");
    } else {
      EXPECT_EQ(filas, filas_antes);
      EXPECT_TRUE(std::any_of(lineas.begin(), lineas.end(), [](const std::string& l) {
        return l.rfind("ERROR: No se pudo escribir en el archivo CSV: ", 0) == 0;
      }));
    }
  }
}

// The worker looks at its own priority once it has trained, when it asks for the call.
class ControlPrioridad : public ControlJuego {
 public:
  using ControlJuego::ControlJuego;
  std::atomic<int> nice_trabajador{-100};

 protected:
  Prediccion pedir_prediccion(ContextoModelo& contexto) override {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    nice_trabajador = errno == 0 ? nice : -100;
    return ControlJuego::pedir_prediccion(contexto);
  }
};

TEST_F(Ingreso, theTrainingWorkerRunsAtBackgroundPriorityAndTheInterfaceThreadKeepsItsOwn) {
  // On two cores the worker and a pool helper at the interface thread's priority held both
  // processors while a press waited 1-4 ms for one.
  ControlPrioridad* control = nullptr;
  usar_control(control);
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER", "TIE"}, 30));
  arrancar();
  // The interface thread is the process's main thread here, as in the program.
  ASSERT_EQ(::gettid(), ::getpid());
  errno = 0;
  const int nice_interfaz = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  pulsar("banker");
  esperar_calma();
  EXPECT_EQ(control->nice_trabajador.load(), std::min(nice_interfaz + NICE_FONDO, 19));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), nice_interfaz);
}

// --- the start-up loader --------------------------------------------------------------------

// A loader that fails before it takes the model lock, or whose thread the system refuses.
class ControlCargadorFallido : public ControlJuego {
 public:
  using ControlJuego::ControlJuego;
  bool rechazar_hilo = false;
  void inicializar_sistema(const std::function<void()>&) override {
    throw std::runtime_error("sin memoria para el historial");
  }

 protected:
  void iniciar_hilo(std::function<void()> cuerpo) override {
    if (rechazar_hilo) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ControlJuego::iniciar_hilo(std::move(cuerpo));
  }
};

TEST_F(Ingreso, aLoaderThatFailedBeforeTakingTheModelLockHoldsNoTrainingWorkerBack) {
  // Training workers wait until the loader holds the model lock; a loader that fails before
  // that, or never starts, must end their wait and say so, and the board works on.
  struct Caso {
    bool rechazar_hilo;
    std::string linea;
  };
  const std::vector<Caso> casos = {
      {false, "ERROR CRÍTICO: Falló la carga inicial: sin memoria para el historial"},
      {true, "ERROR: No se pudo iniciar el hilo de carga: "},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.linea);
    TearDown();
    SetUp();
    fabrica_control_ = [&](EstadoPrograma& e, SalidaDiagnostico s) {
      auto c = std::make_unique<ControlCargadorFallido>(e, std::move(s));
      c->rechazar_hilo = caso.rechazar_hilo;
      return c;
    };
    arrancar(/*con_cargador=*/false);
    lineas_.vaciar();
    auto inicio = std::async(std::launch::async, [this] { control_->iniciar_cargador(); });
    if (inicio.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // The start hangs: leave the blocked thread and everything it could touch behind.
      (void)control_.release();
      (void)tablero_.release();
      (void)estado_.release();
      new std::future<void>(std::move(inicio));
      FAIL() << "iniciar_cargador never returned";
    }
    esperar_calma();
    const auto l = lineas_.copia();
    ASSERT_EQ(l.size(), 1u) << ::testing::PrintToString(l);
    EXPECT_EQ(l[0].rfind(caso.linea, 0), 0u) << l[0];
    pulsar("banker");
    esperar_calma();
    EXPECT_EQ(historial(), std::vector<std::string>{"BANKER"});
    fabrica_control_ = nullptr;
  }
}

}  // namespace
}  // namespace quorvane::pruebas
