// The undo key: the newest play of this run taken back from the outcome log, the history and
// the board, refused while a cycle's call is still on its way, and nothing to take back
// from before this run or the last RESET.
#include <QApplication>
#include <QKeyEvent>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "banco_pruebas.h"
#include "board/colores_x11.h"

namespace quorvane::pruebas {
namespace {

using ::testing::ElementsAre;

const std::string kNada = "INFO: No hay ninguna jugada que deshacer.";
const std::string kEnCurso =
    "ADVERTENCIA: Hay un ciclo de entrenamiento en curso; vuelva a deshacer cuando se muestre la predicción.";

std::string deshecha(const std::string& resultado, int quedan) {
  return "INFO: Jugada deshecha: " + resultado + ". Jugadas en el tablero: " + std::to_string(quedan) + ".";
}

std::string leer_bytes(const std::filesystem::path& archivo) {
  std::ifstream f(archivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string describir(const RegistroPrediccion& r) {
  return r.bp_pred.texto + "/" + std::to_string(r.bp_pred.confianza) + "/" + std::to_string(r.bp_pred.nivel) +
         "/" + r.tie_pred.texto + "/" + std::to_string(r.tie_pred.nivel);
}

// Fixed calls and tie signals, so that each play's judgement is known in advance: call i is
// llamadas[i % n], and evaluation i sets sig_tie to senales[i % n] and counts one warm-up.
class ControlFijo : public ControlJuego {
 public:
  using ControlJuego::ControlJuego;
  std::vector<Prediccion> llamadas = {{"BANKER", 0.9}};
  std::vector<int> senales = {0};

 protected:
  void evaluar_tie(Tester&) override {
    quorvane::sig_tie = senales[evaluaciones_++ % senales.size()];
    ++Tester::contador_1;
  }
  Prediccion pedir_prediccion(ContextoModelo&) override {
    return llamadas[static_cast<std::size_t>(pedidas_++) % llamadas.size()];
  }

 private:
  std::size_t evaluaciones_ = 0;  // interface thread
  std::atomic<int> pedidas_{0};   // workers, one at a time under the model lock
};

class DeshacerJugada : public BancoPruebas {
 protected:
  void SetUp() override {
    BancoPruebas::SetUp();
    usar_control(fijo_);
  }

  // The key as the window receives it.
  void tecla(int tecla = Qt::Key_Backspace, Qt::KeyboardModifiers modificadores = Qt::NoModifier) {
    QKeyEvent evento(QEvent::KeyPress, tecla, modificadores);
    QApplication::sendEvent(tablero_->ventana(), &evento);
  }
  // A press whose call is on the board when this returns.
  void jugar(const std::string& tipo) {
    pulsar(tipo);
    esperar_calma();
  }
  std::vector<std::string> deshacer_y_leer() {
    lineas_.vaciar();
    tecla();
    return lineas_.copia();
  }
  std::string texto_mostrado() {
    const auto ids = tablero_->canvas()->buscar_etiqueta("texto_fuerza_principal_tag");
    return ids.empty() ? std::string() : tablero_->canvas()->texto(ids.front()).toStdString();
  }
  bool tie_mostrado() { return !tablero_->canvas()->buscar_etiqueta("texto_fuerza_tie_tag").empty(); }

  ControlFijo* fijo_ = nullptr;
};

const std::vector<std::string> kBase = {"BANKER", "TIE", "PLAYER"};

TEST_F(DeshacerJugada, isRefusedWhileACycleRunsAndUntilItsCallIsShown) {
  // The busy flag is lowered before the call is made and posted: an undo in between would
  // let a call trained on the taken-back play land on a board without it.
  escribir_log(estado_->ARCHIVO_CSV, kBase);
  arrancar();
  struct Estado {
    std::string log;
    std::vector<std::string> historial;
    int total;
    std::string registro;
  };
  auto foto = [&] {
    return Estado{leer_bytes(estado_->ARCHIVO_CSV), historial(), tablero_->total_jugadas,
                  describir(tablero_->prediccion_hecha_para_jugada_actual)};
  };
  auto sin_cambios = [&](const Estado& antes) {
    const Estado ahora = foto();
    EXPECT_EQ(ahora.log, antes.log);
    EXPECT_EQ(ahora.historial, antes.historial);
    EXPECT_EQ(ahora.total, antes.total);
    EXPECT_EQ(ahora.registro, antes.registro);
  };

  {
    std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo);
    pulsar("banker");  // accepted: its worker waits for the lock
    pulsar("player");  // busy path
    const Estado antes = foto();
    EXPECT_THAT(deshacer_y_leer(), ElementsAre("", kEnCurso)) << "while the cycle runs";
    sin_cambios(antes);
  }
  // The worker has posted its call, which no event loop has delivered yet.
  control_->esperar_hilos();
  ASSERT_FALSE(estado_->is_training_lstm_flag.load());
  const Estado antes = foto();
  EXPECT_EQ(antes.registro.rfind("Training.../", 0), 0u);
  EXPECT_THAT(deshacer_y_leer(), ElementsAre("", kEnCurso)) << "call posted, not shown";
  sin_cambios(antes);

  esperar_calma();
  EXPECT_EQ(texto_mostrado(), "BANKER");
  // The busy-path play was judged against "Training...": the call made without it is shown.
  EXPECT_THAT(deshacer_y_leer(),
              ElementsAre("", "INFO: GUI Actualizada. Predicción: BANKER (Lvl:6), TIE Signal: 0", deshecha("PLAYER", 1)));
  EXPECT_EQ(historial(), (std::vector<std::string>{"BANKER", "TIE", "PLAYER", "BANKER"}));
}

// A cycle whose call never comes: its thread is refused, or the call fails on the worker.
class ControlSinLlamada : public ControlJuego {
 public:
  using ControlJuego::ControlJuego;
  bool rechazar_hilo = false;
  bool fallar_llamada = false;

 protected:
  void iniciar_hilo(std::function<void()> cuerpo) override {
    if (rechazar_hilo) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ControlJuego::iniciar_hilo(std::move(cuerpo));
  }
  Prediccion pedir_prediccion(ContextoModelo& contexto) override {
    if (fallar_llamada) throw std::runtime_error("sin memoria para la predicción");
    return ControlJuego::pedir_prediccion(contexto);
  }
};

TEST_F(DeshacerJugada, aCycleWhoseCallNeverComesDoesNotKeepRefusingTheUndo) {
  // Counted as on its way when the play was accepted, such a call must be counted off where
  // it is lost; otherwise every undo of the run would be refused.
  struct Caso {
    std::string nombre;
    bool rechazar_hilo, fallar_llamada;
  };
  const std::vector<Caso> casos = {{"thread refused", true, false}, {"call failed", false, true}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TearDown();
    SetUp();
    ControlSinLlamada* control = nullptr;
    usar_control(control);
    arrancar();
    control->rechazar_hilo = caso.rechazar_hilo;
    control->fallar_llamada = caso.fallar_llamada;
    jugar("banker");
    EXPECT_EQ(texto_mostrado(), "Training...");
    EXPECT_THAT(deshacer_y_leer(), ElementsAre("", deshecha("BANKER", 0)));
    EXPECT_EQ(historial(), std::vector<std::string>{});
  }
}

TEST_F(DeshacerJugada, withNothingToTakeBackOneLineSaysSoAndNothingChanges) {
  // Plays of earlier runs are in the log and the history but never taken back, nor the
  // plays before a RESET.
  struct Caso {
    std::string nombre;
    std::function<void()> pasos;
  };
  const std::vector<Caso> casos = {
      {"fresh start", [] {}},
      {"after a reset",
       [this] {
         jugar("banker");
         jugar("player");
         control_->reset();
       }},
      {"the only play taken back already",
       [this] {
         jugar("tie");
         tecla();
       }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TearDown();
    SetUp();
    escribir_log(estado_->ARCHIVO_CSV, kBase);
    arrancar();
    caso.pasos();
    const std::string log = leer_bytes(estado_->ARCHIVO_CSV);
    const auto h = historial();
    EXPECT_THAT(deshacer_y_leer(), ElementsAre("", kNada));
    EXPECT_EQ(leer_bytes(estado_->ARCHIVO_CSV), log);
    EXPECT_EQ(historial(), h);
    EXPECT_EQ(tablero_->total_jugadas, 0);
  }
}

TEST_F(DeshacerJugada, aRowTheFileNoLongerEndsWithStaysButBoardAndHistoryStillTakeThePlayBack) {
  escribir_log(estado_->ARCHIVO_CSV, kBase);
  arrancar();
  jugar("banker");
  {
    std::ofstream f(estado_->ARCHIVO_CSV, std::ios::binary | std::ios::app);
    f << "TIE,0.5\r\n";  // another program appended meanwhile
  }
  const std::string log = leer_bytes(estado_->ARCHIVO_CSV);
  const auto l = deshacer_y_leer();
  ASSERT_EQ(l.size(), 3u) << ::testing::PrintToString(l);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1].rfind("ADVERTENCIA: No se quitó la jugada de 'GENdataset.csv': ", 0), 0u) << l[1];
  EXPECT_EQ(l[2], deshecha("BANKER", 0));
  EXPECT_EQ(leer_bytes(estado_->ARCHIVO_CSV), log);
  EXPECT_EQ(historial(), kBase);
  EXPECT_EQ(tablero_->banker_count, 0);
}

TEST_F(DeshacerJugada, afterAFailedAppendNoRowIsCutAndBoardAndHistoryAreUndone) {
  // The first play's row went in; the second's append failed. Taking the second back must
  // not cut the first play's row, which ends the file just as it did then.
  escribir_log(estado_->ARCHIVO_CSV, kBase);
  arrancar();
  jugar("banker");
  const std::string log = leer_bytes(estado_->ARCHIVO_CSV);
  const auto apartado = dir_ / "apartado.csv";
  std::filesystem::rename(estado_->ARCHIVO_CSV, apartado);
  std::filesystem::create_directory(estado_->ARCHIVO_CSV);  // the append refuses a directory
  lineas_.vaciar();
  jugar("player");
  const auto escritas = lineas_.copia();
  ASSERT_TRUE(std::any_of(escritas.begin(), escritas.end(), [](const std::string& x) {
    return x.rfind("ERROR: No se pudo escribir en el archivo CSV: ", 0) == 0;
  })) << "the append did not fail";
  std::filesystem::remove(estado_->ARCHIVO_CSV);
  std::filesystem::rename(apartado, estado_->ARCHIVO_CSV);

  EXPECT_THAT(deshacer_y_leer(), ElementsAre("", deshecha("PLAYER", 1)));
  EXPECT_EQ(leer_bytes(estado_->ARCHIVO_CSV), log);
  EXPECT_EQ(historial(), (std::vector<std::string>{"BANKER", "TIE", "PLAYER", "BANKER"}));
  EXPECT_EQ(tablero_->player_count, 0);
}

// A call that tells which history it was made on: its side follows from the newest outcome,
// its confidence from the history's length, so a record shows what its call saw.
Prediccion llamada_para(const std::vector<std::string>& h) {
  return {h.empty() || h.back() != "PLAYER" ? "PLAYER" : "BANKER", 0.6 + 0.001 * static_cast<double>(h.size() % 250)};
}

class ControlSegunHistorial : public ControlJuego {
 public:
  using ControlJuego::ControlJuego;

 protected:
  Prediccion pedir_prediccion(ContextoModelo& contexto) override {
    std::lock_guard<std::mutex> cerrojo(contexto.cerrojo_historial);
    return llamada_para(contexto.historial);
  }
};

const std::string kObteniendo = "INFO: Obteniendo la predicción para la siguiente jugada...";

class DeshacerLlamada : public DeshacerJugada {
 protected:
  void SetUp() override {
    DeshacerJugada::SetUp();
    // The worker's line before it makes its call waits, once asked to, until the test lets
    // it go on: the busy flag is down by then and the call has not looked at the history.
    fabrica_control_ = [this](EstadoPrograma& e, SalidaDiagnostico s) {
      return std::make_unique<ControlSegunHistorial>(e, [this, s](const std::string& l) {
        s(l);
        if (l == kObteniendo && retener_.exchange(false)) {
          alcanzada_.set_value();
          seguir_.get_future().wait();
        }
      });
    };
  }
  std::string registro_llamada() {
    const auto& r = tablero_->prediccion_hecha_para_jugada_actual.bp_pred;
    return r.texto + "/" + std::to_string(r.confianza);
  }
  static std::string describir_llamada(const Prediccion& p) { return p.texto + "/" + std::to_string(p.confianza); }

  std::atomic<bool> retener_{false};
  std::promise<void> alcanzada_, seguir_;
};

TEST_F(DeshacerLlamada, afterAnUndoTheCallOnShowWasMadeWithoutTheUndonePlay) {
  // Mend: a play judged against "Training..." (entered while a cycle ran, or after the cycle
  // lowered its busy flag and before its call was shown) left on undo either "Training..."
  // with no cycle running, or the call the cycle had made with the mistaken play as its
  // newest outcome; the corrected play was then judged against one of those. TIE is accepted
  // and PLAYER entered in each of those moments; PLAYER is taken back.
  struct Caso {
    const char* nombre;
    std::function<void()> jugar;
  };
  const std::vector<Caso> casos = {
      {"busy path",
       [this] {
         std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo);
         pulsar("tie");
         pulsar("player");
       }},
      {"accepted once the call was made, before it was shown",
       [this] {
         pulsar("tie");
         control_->esperar_hilos();
         pulsar("player");
       }},
      {"accepted once the flag was down, before the call was made",
       [this] {
         retener_ = true;
         pulsar("tie");
         alcanzada_.get_future().wait();
         pulsar("player");
         seguir_.set_value();
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TearDown();
    SetUp();
    retener_ = false;
    alcanzada_ = {};
    seguir_ = {};
    escribir_log(estado_->ARCHIVO_CSV, kBase);
    arrancar();
    caso.jugar();
    esperar_calma();
    ASSERT_EQ(historial(), (std::vector<std::string>{"BANKER", "TIE", "PLAYER", "TIE", "PLAYER"}));

    lineas_.vaciar();
    tecla();
    EXPECT_EQ(lineas_.veces(deshecha("PLAYER", 1)), 1u);
    const auto h = historial();
    ASSERT_EQ(h, (std::vector<std::string>{"BANKER", "TIE", "PLAYER", "TIE"}));
    EXPECT_EQ(registro_llamada(), describir_llamada(llamada_para(h)));
    EXPECT_EQ(texto_mostrado(), llamada_para(h).texto);

    // The right outcome is judged against that call: BANKER against PLAYER is a blue cross,
    // not the black dot of "Training...".
    jugar("banker");
    ASSERT_EQ(tablero_->jugadas[0].size(), 2u);
    const MarcadorCuadricula marcador = tablero_->jugadas[0][1];
    EXPECT_TRUE(marcador.es_par()) << "not judged against a call";
    EXPECT_EQ(tablero_->canvas()->relleno(marcador.primero), color_x11("blue"));
  }
}

TEST_F(DeshacerJugada, anUndoRestoresTheFreshStartsRecordAndTheBusyOneKeepsTheLogAndWarmUp) {
  // The accepted play before the busy one was judged against the fresh start's PASS with an
  // empty display; taken back last, it returns both. Neither undo touches the warm-up count
  // it did not raise, and the log loses exactly each play's row.
  escribir_log(estado_->ARCHIVO_CSV, kBase);
  arrancar();
  {
    std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo);
    pulsar("tie");
    pulsar("player");
  }
  esperar_calma();
  ASSERT_EQ(texto_mostrado(), "BANKER");
  ASSERT_EQ(Tester::contador_1, 1);

  deshacer_y_leer();
  EXPECT_EQ(texto_mostrado(), "BANKER");
  EXPECT_EQ(Tester::contador_1, 1);
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV), (std::vector<std::string>{"BANKER", "TIE", "PLAYER", "TIE"}));

  EXPECT_THAT(deshacer_y_leer(), ElementsAre("", deshecha("TIE", 0)));
  EXPECT_EQ(describir(tablero_->prediccion_hecha_para_jugada_actual), describir(RegistroPrediccion{}));
  EXPECT_EQ(texto_mostrado(), "");
  EXPECT_EQ(Tester::contador_1, 0);
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV), kBase);
}

TEST_F(DeshacerJugada, whileAnotherInstanceHoldsTheLogAnUndoChangesNothingAndSaysSo) {
  // Two instances on one folder: an undo that cut without the log's lock could take the
  // other instance's row with its own. Held past the bound, the lock refuses the undo whole,
  // with a line, and it can be asked again; a press meanwhile fails to log its row as any
  // failed append does, and stays on the board and in the history.
  escribir_log(estado_->ARCHIVO_CSV, kBase);
  arrancar();
  jugar("banker");
  const std::string log = leer_bytes(estado_->ARCHIVO_CSV);
  const std::string registro = describir(tablero_->prediccion_hecha_para_jugada_actual);

  const int otra = ::open(estado_->ARCHIVO_CSV.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(otra, 0);
  ASSERT_EQ(::flock(otra, LOCK_EX), 0);
  EXPECT_THAT(deshacer_y_leer(),
              ElementsAre("", "ADVERTENCIA: No se quitó la jugada de 'GENdataset.csv': otro proceso lo tiene "
                              "bloqueado, quizá otra instancia de Quorvane con la misma carpeta de datos; vuelva a "
                              "deshacer"));
  EXPECT_EQ(leer_bytes(estado_->ARCHIVO_CSV), log);
  EXPECT_EQ(historial(), (std::vector<std::string>{"BANKER", "TIE", "PLAYER", "BANKER"}));
  EXPECT_EQ(tablero_->total_jugadas, 1);
  EXPECT_EQ(describir(tablero_->prediccion_hecha_para_jugada_actual), registro);

  lineas_.vaciar();
  jugar("tie");
  EXPECT_EQ(lineas_.veces("ERROR: No se pudo escribir en el archivo CSV: otro proceso lo tiene bloqueado, quizá otra "
                          "instancia de Quorvane con la misma carpeta de datos"),
            1u);
  EXPECT_EQ(leer_bytes(estado_->ARCHIVO_CSV), log);
  EXPECT_EQ(historial(), (std::vector<std::string>{"BANKER", "TIE", "PLAYER", "BANKER", "TIE"}));
  EXPECT_EQ(tablero_->total_jugadas, 2);
  ::close(otra);

  EXPECT_THAT(deshacer_y_leer(), ElementsAre("", deshecha("TIE", 1)));
  EXPECT_THAT(deshacer_y_leer(), ElementsAre("", deshecha("BANKER", 0)));
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV), kBase);
}

TEST_F(DeshacerJugada, theRightOutcomeAfterAnUndoIsJudgedAgainstTheSameCallAndTieSignal) {
  // Call after the first play: BANKER with TIE 3; after the mistaken second: PLAYER with
  // TIE 5. Undone, the board shows BANKER/TIE again, so the right PLAYER draws a red cross
  // (a miss of the BANKER call), not the blue dot of a hit on the mistaken play's call.
  escribir_log(estado_->ARCHIVO_CSV, kBase);
  arrancar();
  fijo_->llamadas = {{"BANKER", 0.9}, {"PLAYER", 0.9}};
  fijo_->senales = {3, 5};
  jugar("tie");
  const std::string registro = describir(tablero_->prediccion_hecha_para_jugada_actual);
  ASSERT_EQ(registro, "BANKER/0.900000/6/TIE/3");
  jugar("banker");
  ASSERT_EQ(quorvane::sig_tie, 5);
  ASSERT_EQ(texto_mostrado(), "PLAYER");

  EXPECT_THAT(deshacer_y_leer(), ElementsAre("", deshecha("BANKER", 1)));
  EXPECT_EQ(describir(tablero_->prediccion_hecha_para_jugada_actual), registro);
  EXPECT_EQ(texto_mostrado(), "BANKER");
  EXPECT_TRUE(tie_mostrado());
  EXPECT_EQ(quorvane::sig_tie, 3);
  EXPECT_EQ(Tester::contador_1, 1);

  jugar("player");
  ASSERT_EQ(tablero_->jugadas[0].size(), 2u);
  const MarcadorCuadricula marcador = tablero_->jugadas[0][1];
  EXPECT_TRUE(marcador.es_par()) << "not a cross";
  EXPECT_EQ(tablero_->canvas()->relleno(marcador.primero), color_x11("red"));
  EXPECT_EQ(Tester::contador_1, 2);
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV), (std::vector<std::string>{"BANKER", "TIE", "PLAYER", "TIE", "PLAYER"}));
}

TEST_F(DeshacerJugada, repeatedUndoStepsBackToTheFirstPlayOfThisRunAndNoFurther) {
  // A full history: each accepted play pushed its oldest entry out, and taking the play
  // back brings that entry back, so the next cycle trains on the history as it was.
  std::vector<std::string> base;
  for (int i = 0; i < 200; ++i) base.push_back(i % 3 == 0 ? "PLAYER" : "BANKER");
  escribir_log(estado_->ARCHIVO_CSV, base);
  arrancar();
  const std::string log = leer_bytes(estado_->ARCHIVO_CSV);
  ASSERT_EQ(historial(), base);
  const std::size_t items_iniciales = tablero_->canvas()->items().size();
  jugar("banker");
  jugar("player");
  jugar("tie");

  struct Paso {
    int tecla;
    Qt::KeyboardModifiers modificadores;
    std::string linea;
  };
  const std::vector<Paso> pasos = {{Qt::Key_Backspace, Qt::NoModifier, deshecha("TIE", 2)},
                                   {Qt::Key_Z, Qt::ControlModifier, deshecha("PLAYER", 1)},
                                   {Qt::Key_Backspace, Qt::NoModifier, deshecha("BANKER", 0)},
                                   {Qt::Key_Z, Qt::ControlModifier, kNada}};
  for (const auto& paso : pasos) {
    SCOPED_TRACE(paso.linea);
    lineas_.vaciar();
    tecla(paso.tecla, paso.modificadores);
    EXPECT_THAT(lineas_.copia(), ElementsAre("", paso.linea));
  }
  EXPECT_EQ(leer_bytes(estado_->ARCHIVO_CSV), log);
  EXPECT_EQ(historial(), base);
  for (const auto& columna : tablero_->jugadas) EXPECT_TRUE(columna.empty());
  EXPECT_EQ(tablero_->canvas()->items().size(), items_iniciales);
  EXPECT_EQ(tablero_->canvas()->texto(tablero_->total_plays_label), "Total plays: 0");
  EXPECT_EQ(quorvane::sig_tie, 0);
  EXPECT_EQ(Tester::contador_1, 0);

  // Back to an empty board, the next play is a first play again: a dot of its own colour.
  jugar("player");
  ASSERT_EQ(tablero_->jugadas[0].size(), 1u);
  EXPECT_FALSE(tablero_->jugadas[0][0].es_par());
  EXPECT_EQ(tablero_->canvas()->relleno(tablero_->jugadas[0][0].primero), color_x11("blue"));
}

}  // namespace
}  // namespace quorvane::pruebas
