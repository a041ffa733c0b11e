// RESET: the board back to a fresh start, the history rebuilt from the outcome log, the
// network, the log and a running cycle left alone.
#include "banco_pruebas.h"

namespace quorvane::pruebas {
namespace {

using ::testing::ElementsAre;

// Calls reset() from different states (just started, after many plays, during a cycle, with the
// log gone, twice running) and compares the board, history and log with what a fresh start gives.
// Most tests seed the log, start, press buttons, reset and then check through
// esperar_tablero_limpio(). The history is expected to match the log's last 200 entries at most,
// which cola_del_log() computes independently from the file. These strings are the first lines a
// reset prints, in order, beginning with an empty one.
const std::vector<std::string> kLineasReset = {
    "", "INFO: Solicitud de RESET recibida. Limpiando el sistema...",
    "INFO: Recargando historial base desde el archivo CSV..."};

class Reset : public BancoPruebas {
 protected:
  // Everything a reset must leave as a fresh start shows it.
  void esperar_tablero_limpio() {
    EXPECT_EQ(tablero_->total_jugadas, 0);
    EXPECT_EQ(tablero_->banker_count + tablero_->player_count + tablero_->tie_count, 0);
    // The 19 columns themselves must survive; only their contents go. ASSERT stops here if the
    // grid has another size.
    ASSERT_EQ(tablero_->jugadas.size(), 19u);
    for (const auto& columna : tablero_->jugadas) EXPECT_TRUE(columna.empty());
    for (const char* etiqueta : {"imagen_fuerza_display_tag", "texto_fuerza_principal_tag", "texto_fuerza_tie_tag"}) {
      EXPECT_TRUE(tablero_->canvas()->buscar_etiqueta(etiqueta).empty()) << etiqueta;
    }
    EXPECT_EQ(tablero_->prediccion_hecha_para_jugada_actual.bp_pred.texto, "PASS");
    EXPECT_EQ(tablero_->prediccion_hecha_para_jugada_actual.bp_pred.confianza, 0.0);
    EXPECT_EQ(tablero_->prediccion_hecha_para_jugada_actual.tie_pred.texto, "");
    EXPECT_EQ(tablero_->canvas()->texto(tablero_->total_plays_label), "Total plays: 0");
    EXPECT_EQ(tablero_->canvas()->texto(tablero_->banker_label_count), "0");
    // These two counters live outside the board object, so clearing the board alone would not
    // bring them back to zero.
    EXPECT_EQ(quorvane::sig_tie, 0);
    EXPECT_EQ(Tester::contador_1, 0);
  }
  // Returns the newest n log entries, or the whole log when it is shorter. With 220 entries and n
  // = 200 it erases the first 20.
  std::vector<std::string> cola_del_log(std::size_t n) {
    auto log = leer_log(estado_->ARCHIVO_CSV);
    if (log.size() > n) log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(n));
    return log;
  }
};

TEST_F(Reset, rightAfterStartRereadsTheSameHistoryAndPrintsItsLines) {
  escribir_log(estado_->ARCHIVO_CSV, {"BANKER", "TIE", "PLAYER"});
  arrancar();
  const auto antes = historial();
  const auto items = tablero_->canvas()->items().size();
  // Drops the start-up lines, since ElementsAre below demands exactly the five lines of the reset
  // and nothing else.
  lineas_.vaciar();
  control_->reset();
  EXPECT_THAT(lineas_.copia(), ElementsAre(kLineasReset[0], kLineasReset[1], kLineasReset[2],
                                           "INFO: Historial cargado. 3 jugadas en memoria.",
                                           "INFO: Sistema reseteado y listo."));
  EXPECT_EQ(historial(), antes);
  EXPECT_EQ(tablero_->canvas()->items().size(), items) << "a reset before any play deleted board items";
  esperar_tablero_limpio();
}

TEST_F(Reset, afterThirtyPlaysClearsEveryMarkerAndKeepsThePlaysInTheHistory) {
  std::vector<std::string> base;
  // 190 seeded hands plus 30 presses make 220 log entries, more than the 200 the history keeps, so
  // the reload must also leave out the oldest 20.
  for (int i = 0; i < 190; ++i) base.push_back(i % 3 == 0 ? "PLAYER" : "BANKER");
  escribir_log(estado_->ARCHIVO_CSV, base);
  arrancar();
  const auto items_iniciales = tablero_->canvas()->items().size();
  const char* tipos[] = {"player", "banker", "tie"};
  for (int i = 0; i < 30; ++i) {
    pulsar(tipos[i % 3]);
    // Alternate between "Training..." and a shown prediction so crosses and slashes appear.
    if (i % 2 == 1) esperar_calma();
  }
  esperar_calma();
  ASSERT_EQ(tablero_->total_jugadas, 30);
  // A cross is two canvas lines. Without at least one on the board, the item count after the reset
  // could not reveal a half that was left behind.
  std::size_t pares = 0;
  for (const auto& columna : tablero_->jugadas)
    for (const auto& m : columna) pares += m.es_par() ? 1 : 0;
  EXPECT_GT(pares, 0u) << "the fixture should produce at least one cross";

  control_->reset();
  esperar_tablero_limpio();
  // Only the static board and the buttons remain: every marker line went, both of each cross.
  EXPECT_EQ(tablero_->canvas()->items().size(), items_iniciales);
  EXPECT_EQ(historial(), cola_del_log(200));
  EXPECT_EQ(historial().size(), 200u);
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV).size(), 220u);
  EXPECT_TRUE(std::filesystem::exists(estado_->MODEL_FILENAME_LSTM)) << "reset must not touch the model file";
}

TEST_F(Reset, duringACycleLeavesItRunningAndItsPredictionShowsOnTheClearedBoard) {
  escribir_log(estado_->ARCHIVO_CSV, std::vector<std::string>(40, "BANKER"));
  arrancar();
  {
    // Holding the model mutex keeps the cycle started by the next press from completing, so the
    // reset certainly happens while it is busy. The block must close before esperar_calma(), which
    // waits for that same cycle.
    std::unique_lock<std::mutex> ciclo_retenido(estado_->cerrojo_modelo);
    pulsar("player");
    control_->reset();
    EXPECT_TRUE(estado_->is_training_lstm_flag.load()) << "reset must not lower the busy flag";
    // Forgets the lines of the first press and the reset, so the warning counted below can only
    // come from the second press.
    lineas_.vaciar();
    pulsar("banker");  // still the busy path
    EXPECT_EQ(lineas_.veces("ADVERTENCIA: Un ciclo de entrenamiento ya está en progreso. Se omite este ciclo."), 1u);
    // The busy press counts as the first play since the reset: a dot in its own colour.
    EXPECT_EQ(tablero_->total_jugadas, 1);
  }
  esperar_calma();  // the cycle ends and its queued prediction is delivered
  EXPECT_NE(tablero_->prediccion_hecha_para_jugada_actual.bp_pred.texto, "Training...");
  EXPECT_EQ(tablero_->canvas()->buscar_etiqueta("texto_fuerza_principal_tag").size(), 1u);
  // 40 seeded hands plus both presses: the player hand was logged before the reset and came back
  // with the reread, and the banker hand was added after it.
  EXPECT_EQ(historial().size(), 42u);
}

TEST_F(Reset, withTheLogDeletedByHandLeavesAnEmptyHistoryAndTheNextPressRecreatesIt) {
  escribir_log(estado_->ARCHIVO_CSV, {"BANKER", "PLAYER"});
  arrancar();
  std::filesystem::remove(estado_->ARCHIVO_CSV);
  lineas_.vaciar();
  control_->reset();
  EXPECT_EQ(lineas_.veces("INFO: Archivo de datos 'GENdataset.csv' no encontrado. Se creará uno nuevo."), 1u);
  EXPECT_TRUE(historial().empty());
  pulsar("tie");
  esperar_calma();
  // Binary mode keeps the carriage return, and getline removes only the newline, so the comparison
  // also fixes the CRLF line ending of the header.
  std::ifstream f(estado_->ARCHIVO_CSV, std::ios::binary);
  std::string primera;
  std::getline(f, primera);
  EXPECT_EQ(primera, "WINNER,VALUE\r");
  // Only the new play may appear: the two hands of the deleted log must not be written back from
  // memory.
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV), std::vector<std::string>{"TIE"});
}

TEST_F(Reset, twiceInARowGivesTheSameStateAsOnce) {
  escribir_log(estado_->ARCHIVO_CSV, std::vector<std::string>(20, "PLAYER"));
  arrancar();
  // The presses follow one another without waiting, so some may land during a running cycle; calm
  // is awaited once, before the first reset.
  for (const char* t : {"player", "banker", "tie", "banker"}) pulsar(t);
  esperar_calma();
  control_->reset();
  const auto h1 = historial();
  const auto items1 = tablero_->canvas()->items().size();
  control_->reset();
  // A reload that appended to the history instead of replacing it would grow it here.
  EXPECT_EQ(historial(), h1);
  EXPECT_EQ(tablero_->canvas()->items().size(), items1);
  esperar_tablero_limpio();
}

TEST_F(Reset, restartsTheTieWarmUp) {
  arrancar();
  // Non-zero values set by hand, so the zeros checked below can only come from the reset.
  Tester::contador_1 = 9;
  quorvane::sig_tie = 5;
  control_->reset();
  EXPECT_EQ(Tester::contador_1, 0);
  EXPECT_EQ(quorvane::sig_tie, 0);
}

}  // namespace
}  // namespace quorvane::pruebas
