// The journal of calls as program control keeps it: each play's call with its ordinal in the
// log, on both paths of a press; an undo takes it away, a RESET keeps it; another writer's
// row never shifts a call onto another play; a missing or damaged journal at start; and the
// record's figures, kept beside each press, against the ones the files give.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "banco_pruebas.h"
#include "call_record/diario_llamadas.h"
#include "call_record/llamada.h"

namespace quorvane::pruebas {
namespace {

std::vector<std::string> repetir(const std::vector<std::string>& patron, std::size_t n) {
  std::vector<std::string> v;
  while (v.size() < n) v.push_back(patron[v.size() % patron.size()]);
  return v;
}

Llamada llamada_de(const RegistroPrediccion& r) {
  return {r.bp_pred.texto, r.bp_pred.confianza, r.bp_pred.nivel, r.tie_pred.texto, r.tie_pred.nivel};
}

class Diario : public BancoPruebas {
 protected:
  // The journal's rows once every row asked for is written.
  std::vector<LlamadaAnotada> filas() {
    control_->esperar_diario();
    return leer_llamadas(control_->archivo_llamadas(), [](const std::string&) {}).filas;
  }
  // The journal as it is on disk this moment, with nothing waited for.
  std::vector<LlamadaAnotada> en_el_archivo() {
    return leer_llamadas(control_->archivo_llamadas(), [](const std::string&) {}).filas;
  }
  // The log's plays paired with the journal, as the next start will pair them.
  std::vector<ParJugada> pares() {
    return emparejar_llamadas(leer_log(estado_->ARCHIVO_CSV), filas(), [](const std::string&) {}).pares;
  }
  // Until the press's cycle has shown its call and nothing runs.
  void ciclo_terminado() {
    esperar_hasta([&] { return estado_->is_training_lstm_flag.load() == false; });
    esperar_calma();
    esperar_hasta([&] { return tablero_->prediccion_hecha_para_jugada_actual.bp_pred.texto != "Training..."; });
  }
  bool linea_empieza(const std::string& prefijo) const {
    const auto l = lineas_.copia();
    return std::any_of(l.begin(), l.end(), [&](const std::string& x) { return x.rfind(prefijo, 0) == 0; });
  }
};

// The row holds what the board judged the play against: the call on show for the accepted
// press, "Training..." for the one on the busy path, each with the play's ordinal in the log
// (15 rows before them), so that the files pair each call with its own play.
TEST_F(Diario, eachPressKeepsTheCallItWasJudgedAgainstUnderItsOrdinal) {
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER", "TIE"}, 15));
  arrancar();
  quorvane::sig_tie = 3;
  tablero_->actualizar_gui_con_prediccion("BANKER", 0.7);
  const Llamada mostrada = llamada_de(tablero_->prediccion_hecha_para_jugada_actual);
  ASSERT_EQ(mostrada, llamada_mostrada("BANKER", 0.7, 3));
  Llamada entrenando;
  {
    std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo);
    pulsar("banker");
    entrenando = llamada_de(tablero_->prediccion_hecha_para_jugada_actual);
    ASSERT_EQ(entrenando.texto, "Training...");
    pulsar("player");  // the busy path
    const std::vector<LlamadaAnotada> f = filas();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], (LlamadaAnotada{16, "BANKER", mostrada}));
    EXPECT_EQ(f[1], (LlamadaAnotada{17, "PLAYER", entrenando}));
  }
  ciclo_terminado();
  const std::vector<ParJugada> p = pares();
  ASSERT_EQ(p.size(), 17u);
  EXPECT_EQ(p[15].llamada, mostrada);
  EXPECT_EQ(p[16].llamada, entrenando);
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const ParJugada& x) { return x.llamada.has_value(); }), 2);
}

// An undo takes the play's call away with its row, so the play entered in its place pairs
// with its own call; a RESET clears the board and keeps the record, and the ordinals go on
// from the log. The figures kept beside the presses are those the files give afresh.
TEST_F(Diario, anUndoTakesTheCallAwayAndAResetKeepsTheRecord) {
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER", "TIE"}, 15));
  arrancar();
  std::vector<std::pair<const Cifras*, const Cifras*>> avisos;
  control_->al_cambiar_registro = [&](const Cifras& sesion, const Cifras& todas) { avisos.emplace_back(&sesion, &todas); };

  pulsar("tie");
  ciclo_terminado();
  const Llamada segunda = llamada_de(tablero_->prediccion_hecha_para_jugada_actual);
  pulsar("banker");
  ciclo_terminado();
  ASSERT_EQ(filas().size(), 2u);
  control_->deshacer_jugada();
  ASSERT_EQ(tablero_->total_jugadas, 1);
  // Out of the file when the undo returns, not only queued: a kill after the undo must not
  // leave the old call under the ordinal the next play takes.
  const std::vector<LlamadaAnotada> tras_deshacer = en_el_archivo();
  ASSERT_EQ(tras_deshacer.size(), 1u);
  EXPECT_EQ(tras_deshacer[0].jugada, 16u);
  // Taken back, then another outcome in its place, judged against the same call.
  pulsar("player");
  ciclo_terminado();
  std::vector<LlamadaAnotada> f = filas();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1], (LlamadaAnotada{17, "PLAYER", segunda}));

  control_->reset();
  EXPECT_EQ(filas(), f);
  EXPECT_EQ(tablero_->total_jugadas, 0);
  pulsar("tie");  // judged against the reset's PASS
  ciclo_terminado();
  f = filas();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[2], (LlamadaAnotada{18, "TIE", Llamada{}}));

  // This run's three plays (the one taken back gone), and all 18 of the log.
  QCoreApplication::processEvents();
  ASSERT_FALSE(avisos.empty());
  const auto [sesion, todas] = control_->cifras_registro();
  EXPECT_EQ(avisos.back().first, &sesion);
  EXPECT_EQ(sesion.jugadas, 3);
  EXPECT_EQ(sesion.sin_llamada, 0);
  const Cifras desde_archivos = calcular_cifras(pares());
  EXPECT_EQ(todas.jugadas, 18);
  EXPECT_EQ(todas.jugadas, desde_archivos.jugadas);
  EXPECT_EQ(todas.sin_llamada, desde_archivos.sin_llamada);
  EXPECT_EQ(todas.pases, desde_archivos.pases);
  EXPECT_EQ(todas.lados.llamadas, desde_archivos.lados.llamadas);
  EXPECT_EQ(todas.lados.aciertos, desde_archivos.lados.aciertos);
  EXPECT_EQ(todas.tie.senales, desde_archivos.tie.senales);
  EXPECT_EQ(todas.serie.size(), desde_archivos.serie.size());
}

// Another instance appends to the same log between two presses: from then on the append
// cannot know its row's ordinal without reading the log, so the call is not written (one
// line each) rather than written under an ordinal that would pair it with the other
// instance's play or a later one. A RESET reads the log through and counts again.
TEST_F(Diario, anotherInstancesRowNeverPairsACallWithTheWrongPlay) {
  escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER"}, 10));
  arrancar();
  std::mt19937_64 otra(5);
  {
    std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo);
    pulsar("banker");  // 11
    // 12: the other instance's, the outcome this instance enters next, so a call filed under
    // the ordinal this instance last knew plus one would pair with it.
    ASSERT_TRUE(registrar_jugada_en_csv(estado_->ARCHIVO_CSV, "BANKER", otra, [](const std::string&) {}));
    pulsar("banker");  // 13
    pulsar("player");  // 14
  }
  ciclo_terminado();
  EXPECT_EQ(lineas_.veces("ADVERTENCIA: La llamada de esta jugada no se anota en 'GENllamadas.csv': no se sabe su "
                          "número en 'GENdataset.csv', que otro proceso cambió desde la última lectura."),
            2u);
  const std::vector<ParJugada> p = pares();
  ASSERT_EQ(p.size(), 14u);
  EXPECT_TRUE(p[10].llamada.has_value());
  for (std::size_t k = 11; k < 14; ++k) EXPECT_FALSE(p[k].llamada.has_value()) << "play " << k + 1;

  control_->reset();
  pulsar("tie");  // 15
  ciclo_terminado();
  const std::vector<LlamadaAnotada> f = filas();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].jugada, 15u);
  EXPECT_EQ(f[1].resultado, "TIE");
}

// The journal at start: missing, damaged (a row that is junk, one whose checksum fails, a
// torn last row), or not a file at all. Each says so in a line, the board takes presses,
// every press still reaches the log, and the record goes on from the rows that pair.
TEST_F(Diario, aMissingOrDamagedJournalGivesALineAndTheBoardWorks) {
  struct Caso {
    const char* nombre;
    std::function<void(const std::filesystem::path&)> preparar;
    const char* linea;      // a line at start beginning so
    std::size_t llamadas;   // plays of the log with a call once the press's row is in (0: none can be)
  };
  const auto diario_danado = [](const std::filesystem::path& archivo) {
    std::ofstream f(archivo, std::ios::binary);
    f << "PLAY,WINNER,CALL,CONFIDENCE,LEVEL,TIE,TIE_SIGNAL,CRC32\n"
      << fila_llamada({2, "PLAYER", Llamada{"BANKER", 0.6, 4, "", 0}}) << "junk\n"
      << "3,BANKER,PASS,0,0,,0,00000000\n"
      << fila_llamada({4, "PLAYER", Llamada{}}).substr(0, 9);
  };
  const Caso casos[] = {
      {"missing", [](const std::filesystem::path&) {},
       "INFO: Archivo de llamadas 'GENllamadas.csv' no encontrado.", 1},
      {"damaged", diario_danado, "ADVERTENCIA: Se omite la fila 3 de 'GENllamadas.csv'", 2},
      {"a folder", [](const std::filesystem::path& a) { std::filesystem::create_directory(a); },
       "ERROR: No se pudo leer el archivo de llamadas 'GENllamadas.csv': no es un archivo regular", 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TearDown();
    SetUp();
    escribir_log(estado_->ARCHIVO_CSV, repetir({"BANKER", "PLAYER"}, 5));
    caso.preparar(dir_ / ARCHIVO_LLAMADAS);
    arrancar();
    EXPECT_TRUE(linea_empieza(caso.linea)) << ::testing::PrintToString(lineas_.copia());
    pulsar("tie");
    ciclo_terminado();
    EXPECT_EQ(tablero_->total_jugadas, 1);
    EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV).size(), 6u);
    control_->esperar_diario();
    const auto [sesion, todas] = control_->cifras_registro();
    EXPECT_EQ(sesion.jugadas, 1);
    EXPECT_EQ(todas.jugadas, 6);
    if (caso.llamadas > 0) {
      EXPECT_EQ(std::size_t(todas.jugadas - todas.sin_llamada), caso.llamadas);
      const std::vector<ParJugada> p = pares();
      EXPECT_EQ(std::size_t(std::count_if(p.begin(), p.end(), [](const ParJugada& x) { return x.llamada.has_value(); })),
                caso.llamadas);
      EXPECT_TRUE(p[5].llamada.has_value());
    } else {
      EXPECT_TRUE(linea_empieza("ERROR: No se pudo anotar la llamada en 'GENllamadas.csv': no es un archivo regular"));
    }
  }
}

// The loader pairs the whole log with the journal into the figures of every run: a row of
// another outcome does not pair, and rows past the log's end (plays taken back whose row
// the journal kept) are taken out of the file. A press made before the loader read the log
// writes no row, so a left-over row of its ordinal can never become its call, and it counts
// once whichever of the two came first.
TEST_F(Diario, theLoaderPairsLogAndJournalAndDropsRowsPastTheLogsEnd) {
  for (const bool antes_de_la_carga : {false, true}) {
    SCOPED_TRACE(antes_de_la_carga ? "press before the loader" : "press after the loader");
    TearDown();
    SetUp();
    const std::vector<std::string> log = repetir({"BANKER", "PLAYER", "TIE", "PLAYER"}, 30);
    escribir_log(estado_->ARCHIVO_CSV, log);
    const auto diario = dir_ / ARCHIVO_LLAMADAS;
    const auto nada = [](const std::string&) {};
    const Llamada banker{"BANKER", 0.7, 5, "", 0};
    ASSERT_TRUE(anotar_llamada(diario, {3, log[2], banker}, false, nada));
    ASSERT_TRUE(anotar_llamada(diario, {7, "BANKER", banker}, false, nada));  // the log's 7th is TIE
    ASSERT_TRUE(anotar_llamada(diario, {12, log[11], banker}, false, nada));
    ASSERT_TRUE(anotar_llamada(diario, {31, "BANKER", banker}, false, nada));  // left over from an undo
    ASSERT_TRUE(anotar_llamada(diario, {32, "TIE", banker}, false, nada));

    arrancar(/*con_cargador=*/false);
    if (antes_de_la_carga) pulsar("banker");  // ordinal 31, the left-over row's
    control_->iniciar_cargador();
    esperar_calma();
    // Cut by the time the loader is done, before any press can take their ordinals.
    EXPECT_EQ(en_el_archivo().size(), 3u);
    if (!antes_de_la_carga) pulsar("banker");
    ciclo_terminado();
    QCoreApplication::processEvents();

    const std::vector<LlamadaAnotada> f = filas();
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(f[2].jugada, 12u);
    EXPECT_EQ(f.size(), antes_de_la_carga ? 3u : 4u) << "rows past the log's end stay";
    const std::vector<ParJugada> p = pares();
    ASSERT_EQ(p.size(), 31u);
    EXPECT_EQ(p[30].llamada.has_value(), !antes_de_la_carga);
    if (p[30].llamada) {
      EXPECT_EQ(p[30].llamada->texto, "PASS");
    }

    const auto [sesion, todas] = control_->cifras_registro();
    EXPECT_EQ(sesion.jugadas, 1);
    EXPECT_EQ(todas.jugadas, 31);
    const Cifras desde_archivos = calcular_cifras(p);
    EXPECT_EQ(todas.sin_llamada, desde_archivos.sin_llamada);
    EXPECT_EQ(todas.lados.llamadas, desde_archivos.lados.llamadas);
    EXPECT_EQ(todas.lados.aciertos, desde_archivos.lados.aciertos);
    EXPECT_EQ(todas.pases, desde_archivos.pases);
  }
}

}  // namespace
}  // namespace quorvane::pruebas
