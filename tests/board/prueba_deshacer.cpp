// Taking plays back: the marker, the grid position, the counters, and the prediction
// record and display as they were before the play (or a call made without it); the undo keys.
#include <QApplication>
#include <QGraphicsItem>
#include <QKeyEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// Everything on the canvas that a play can change, bottom to top, without item ids (two
// boards number their items differently).
std::vector<std::string> descripcion_lienzo(const Lienzo& l) {
  std::vector<std::string> lineas;
  for (IdItem id : l.items()) {
    const QRectF c = l.caja(id);
    std::string d = std::to_string(l.item_grafico(id)->type()) + " " + std::to_string(c.x()) + "," +
                    std::to_string(c.y()) + " " + std::to_string(c.width()) + "x" +
                    std::to_string(c.height()) + " fill " + l.relleno(id).name().toStdString() +
                    " line " + l.contorno(id).name().toStdString() + " '" + l.texto(id).toStdString() + "'";
    for (const QPointF& p : l.extremos(id)) d += " " + std::to_string(p.x()) + "/" + std::to_string(p.y());
    for (const std::string& e : l.etiquetas(id)) d += " #" + e;
    const QImage img = l.imagen(id);
    if (!img.isNull()) d += " img " + img.pixelColor(img.width() / 2, img.height() / 2).name(QColor::HexArgb).toStdString();
    lineas.push_back(d);
  }
  return lineas;
}

std::string describir(const RegistroPrediccion& r) {
  return r.bp_pred.texto + "/" + std::to_string(r.bp_pred.confianza) + "/" + std::to_string(r.bp_pred.nivel) +
         " " + r.tie_pred.texto + "/" + std::to_string(r.tie_pred.nivel);
}

// A play as the intake makes it: counted and marked, then the prediction replaced.
struct Paso {
  const char* jugada;        // nullptr: take the newest play back (restoring the prediction)
  const char* prediccion;    // shown after the play; nullptr: none
  double confianza;
};

void jugar(Tablero& t, const std::vector<Paso>& pasos) {
  for (const Paso& p : pasos) {
    if (p.jugada == nullptr) {
      ASSERT_TRUE(t.deshacer_ultima_jugada(true));
      continue;
    }
    t.agregar_jugada(p.jugada);
    if (p.prediccion != nullptr) t.actualizar_gui_con_prediccion(p.prediccion, p.confianza);
  }
}

// Undoing plays and entering new ones must leave the board exactly as if the undone
// plays had never been entered: same canvas items in the same stacking order, same grid
// model, counters, texts and record.
TEST(Deshacer, undoneAndReplayedBoardEqualsTheBoardThatNeverHadThem) {
  struct Caso {
    const char* nombre;
    std::vector<Paso> con_deshacer;
    std::vector<Paso> sin;
  };
  const Caso casos[] = {
      {"B P T, undo twice, B  ==  B B",
       {{"banker", "BANKER", 0.9}, {"player", "Training...", 0}, {"tie", "PLAYER", 0.7},
        {nullptr, nullptr, 0}, {nullptr, nullptr, 0}, {"banker", nullptr, 0}},
       {{"banker", "BANKER", 0.9}, {"banker", nullptr, 0}}},
      {"a cross and a slash taken back",
       {{"player", "BANKER", 0.99}, {"player", "PLAYER", 0.6}, {"banker", "PASS", 0},
        {"tie", nullptr, 0}, {nullptr, nullptr, 0}, {nullptr, nullptr, 0}, {"tie", "BANKER", 0.7}},
       {{"player", "BANKER", 0.99}, {"player", "PLAYER", 0.6}, {"tie", "BANKER", 0.7}}},
      {"every play taken back, then a first play",
       {{"banker", "BANKER", 0.9}, {"player", "PLAYER", 0.9}, {nullptr, nullptr, 0},
        {nullptr, nullptr, 0}, {"player", "PLAYER", 0.8}},
       {{"player", "PLAYER", 0.8}}},
      {"a column boundary crossed back",
       {{"banker", nullptr, 0}, {"banker", nullptr, 0}, {"banker", nullptr, 0}, {"banker", nullptr, 0},
        {"banker", nullptr, 0}, {"banker", nullptr, 0}, {"player", nullptr, 0}, {nullptr, nullptr, 0},
        {"tie", nullptr, 0}},
       {{"banker", nullptr, 0}, {"banker", nullptr, 0}, {"banker", nullptr, 0}, {"banker", nullptr, 0},
        {"banker", nullptr, 0}, {"banker", nullptr, 0}, {"tie", nullptr, 0}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EntornoTablero a, b;
    a.construir();
    b.construir();
    a.receptor.senal = b.receptor.senal = 3;
    jugar(*a.tablero, c.con_deshacer);
    jugar(*b.tablero, c.sin);
    const Tablero &ta = *a.tablero, &tb = *b.tablero;
    EXPECT_EQ(descripcion_lienzo(a.lienzo()), descripcion_lienzo(b.lienzo()));
    EXPECT_EQ(ta.total_jugadas, tb.total_jugadas);
    EXPECT_EQ(ta.banker_count, tb.banker_count);
    EXPECT_EQ(ta.player_count, tb.player_count);
    EXPECT_EQ(ta.tie_count, tb.tie_count);
    EXPECT_EQ(describir(ta.prediccion_hecha_para_jugada_actual), describir(tb.prediccion_hecha_para_jugada_actual));
    ASSERT_EQ(ta.jugadas.size(), tb.jugadas.size());
    for (std::size_t i = 0; i < ta.jugadas.size(); ++i) {
      ASSERT_EQ(ta.jugadas[i].size(), tb.jugadas[i].size()) << "column " << i;
      for (std::size_t r = 0; r < ta.jugadas[i].size(); ++r) {
        EXPECT_EQ(ta.jugadas[i][r].es_par(), tb.jugadas[i][r].es_par());
        EXPECT_EQ(a.lienzo().caja(ta.jugadas[i][r].primero), b.lienzo().caja(tb.jugadas[i][r].primero));
      }
    }
  }
}

TEST(Deshacer, theFirstPlayAfterUndoingEverythingIsADotInItsColourAtTheFirstCell) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  jugar(t, {{"banker", "PLAYER", 0.9}, {"banker", "BANKER", 0.9}});  // the second: a blue cross
  ASSERT_TRUE(t.deshacer_ultima_jugada(true));
  ASSERT_TRUE(t.deshacer_ultima_jugada(true));
  EXPECT_FALSE(t.hay_jugada_que_deshacer());
  EXPECT_EQ(e.lienzo().texto(t.total_plays_label), "Total plays: 0");
  EXPECT_EQ(e.lienzo().texto(t.banker_label_count), "0");
  t.agregar_jugada("tie");
  ASSERT_EQ(t.jugadas[0].size(), 1u);
  const IdItem punto = t.jugadas[0][0].primero;
  EXPECT_FALSE(t.jugadas[0][0].es_par());
  EXPECT_EQ(e.lienzo().caja(punto), QRectF(14, 250.5, 10, 10));
  EXPECT_EQ(e.lienzo().relleno(punto), QColor(0, 255, 0));
}

TEST(Deshacer, bothLinesOfACrossAreDeletedAndTheCellIsFreeAgain) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  jugar(t, {{"banker", "BANKER", 0.9}, {"player", nullptr, 0}});
  const MarcadorCuadricula cruz = t.jugadas[0][1];
  ASSERT_TRUE(cruz.es_par());
  const std::size_t items = e.lienzo().items().size();
  ASSERT_TRUE(t.deshacer_ultima_jugada(false));
  EXPECT_FALSE(e.lienzo().existe(cruz.primero));
  EXPECT_FALSE(e.lienzo().existe(cruz.segundo));
  EXPECT_EQ(e.lienzo().items().size(), items - 2);
  EXPECT_EQ(t.jugadas[0].size(), 1u);
  EXPECT_EQ(t.player_count, 0);
  EXPECT_EQ(t.banker_count, 1);
  EXPECT_EQ(e.lienzo().texto(t.player_label_count), "0");
}

// Nothing to take back: at start, after taking everything back, and after either step
// of a reset. The call changes nothing then.
TEST(Deshacer, withNothingToTakeBackTheCallChangesNothing) {
  struct Caso {
    const char* nombre;
    std::function<void(Tablero&)> preparar;
  };
  const Caso casos[] = {
      {"fresh board", [](Tablero&) {}},
      {"grid emptied", [](Tablero& t) { jugar(t, {{"banker", "BANKER", 0.9}, {"tie", nullptr, 0}}); t.vaciar_cuadricula(); }},
      {"counters reset", [](Tablero& t) { jugar(t, {{"banker", "BANKER", 0.9}, {"tie", nullptr, 0}}); t.reiniciar_contadores(); }},
      {"full reset", [](Tablero& t) {
         jugar(t, {{"banker", "BANKER", 0.9}, {"tie", nullptr, 0}});
         t.reiniciar_contadores();
         t.reiniciar_prediccion();
         t.vaciar_cuadricula();
         t.borrar_display_prediccion();
         t.actualizar_contadores();
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EntornoTablero e;
    e.construir();
    Tablero& t = *e.tablero;
    c.preparar(t);
    const auto antes = descripcion_lienzo(e.lienzo());
    const int total = t.total_jugadas;
    const std::string registro = describir(t.prediccion_hecha_para_jugada_actual);
    EXPECT_FALSE(t.hay_jugada_que_deshacer());
    EXPECT_FALSE(t.deshacer_ultima_jugada(true));
    EXPECT_EQ(descripcion_lienzo(e.lienzo()), antes);
    EXPECT_EQ(t.total_jugadas, total);
    EXPECT_EQ(describir(t.prediccion_hecha_para_jugada_actual), registro);
  }
}

// After a reset only the plays entered since then can be taken back.
TEST(Deshacer, afterAResetOnlyTheNewPlaysCanBeTakenBack) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  jugar(t, {{"banker", nullptr, 0}, {"banker", nullptr, 0}, {"player", nullptr, 0}});
  t.reiniciar_contadores();
  t.vaciar_cuadricula();
  jugar(t, {{"tie", nullptr, 0}});
  EXPECT_TRUE(t.deshacer_ultima_jugada(true));
  EXPECT_FALSE(t.deshacer_ultima_jugada(true));
  EXPECT_EQ(t.total_jugadas, 0);
  EXPECT_EQ(t.tie_count, 0);
  EXPECT_EQ(t.banker_count, 0);
  for (const auto& columna : t.jugadas) EXPECT_TRUE(columna.empty());
}

TEST(Deshacer, aPlayPastTheFullGridIsOnlyCountedBack) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  for (int n = 0; n < 115; ++n) t.agregar_jugada("banker");
  const std::size_t items = e.lienzo().items().size();
  ASSERT_TRUE(t.deshacer_ultima_jugada(true));  // play 115: no marker
  EXPECT_EQ(t.total_jugadas, 114);
  EXPECT_EQ(t.banker_count, 114);
  EXPECT_EQ(e.lienzo().items().size(), items);
  EXPECT_EQ(t.jugadas[18].size(), 6u);
  ASSERT_TRUE(t.deshacer_ultima_jugada(true));  // play 114: column 18, row 5
  EXPECT_EQ(e.lienzo().items().size(), items - 1);
  EXPECT_EQ(t.jugadas[18].size(), 5u);
  t.agregar_jugada("player");
  ASSERT_EQ(t.jugadas[18].size(), 6u);
  EXPECT_EQ(e.lienzo().caja(t.jugadas[18][5].primero).center(), QPointF(289, 330.5));
}

// The record and the display go back with `restaurar_prediccion` and stay without it. A
// record of "Training..." does not come back: the call handed in is shown instead, with the
// tie signal of now, or PASS without one.
TEST(Deshacer, predictionIsRestoredOnlyWhenAskedFor) {
  struct Caso {
    const char* nombre;
    std::vector<Paso> pasos;  // the last one is the play taken back
    bool restaurar;
    std::optional<std::pair<std::string, double>> llamada_sin_ella;
    const char* registro;     // expected record after the undo
    const char* texto;        // expected display text; nullptr: empty display
    bool tie;                 // "TIE" text shown
  };
  const Caso casos[] = {
      {"first play after start", {{"banker", "Training...", 0}}, true, {}, "PASS/0.000000/0 /0", nullptr, false},
      {"first play, kept", {{"banker", "Training...", 0}}, false, {}, "Training.../0.000000/0 TIE/3", "Training...", true},
      {"a prediction on show",
       {{"banker", "BANKER", 0.88}, {"player", "Training...", 0}}, true, {}, "BANKER/0.880000/6 TIE/3", "BANKER", true},
      {"a low confidence shown as PASS",
       {{"banker", "PLAYER", 0.1}, {"player", "Training...", 0}}, true, {}, "PASS/0.100000/0 TIE/3", "PASS", true},
      {"a prediction on show, kept",
       {{"banker", "BANKER", 0.88}, {"player", "PLAYER", 0.7}}, false, {}, "PLAYER/0.700000/5 TIE/3", "PLAYER", true},
      {"judged against Training..., the call made without it",
       {{"banker", "Training...", 0}, {"player", "PLAYER", 0.7}}, true, std::make_pair(std::string("BANKER"), 0.88),
       "BANKER/0.880000/6 TIE/5", "BANKER", true},
      {"judged against Training..., no call made without it",
       {{"banker", "Training...", 0}, {"player", "PLAYER", 0.7}}, true, {}, "PASS/0.000000/0 TIE/5", "PASS", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EntornoTablero e;
    e.construir();
    e.receptor.senal = 3;
    Tablero& t = *e.tablero;
    jugar(t, c.pasos);
    // The signal changes after the play; a restored record keeps the one it had.
    e.receptor.senal = 5;
    ASSERT_TRUE(t.deshacer_ultima_jugada(c.restaurar, c.llamada_sin_ella));
    EXPECT_EQ(describir(t.prediccion_hecha_para_jugada_actual), c.registro);
    const auto textos = e.lienzo().buscar_etiqueta(kTexto);
    const auto imagenes = e.lienzo().buscar_etiqueta(kImagen);
    const auto ties = e.lienzo().buscar_etiqueta(kTie);
    if (c.texto == nullptr) {
      EXPECT_TRUE(textos.empty());
      EXPECT_TRUE(imagenes.empty());
      EXPECT_TRUE(ties.empty());
    } else {
      ASSERT_EQ(textos.size(), 1u);
      EXPECT_EQ(e.lienzo().texto(textos[0]).toStdString(), c.texto);
      EXPECT_EQ(ties.size(), c.tie ? 1u : 0u);
    }
  }
  // The restored display is drawn as the record says: BANKER level 6 in red with its image.
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  jugar(t, {{"banker", "BANKER", 0.88}, {"player", "Training...", 0}});
  ASSERT_TRUE(t.deshacer_ultima_jugada(true));
  const auto textos = e.lienzo().buscar_etiqueta(kTexto);
  ASSERT_EQ(textos.size(), 1u);
  EXPECT_EQ(e.lienzo().relleno(textos[0]), QColor(255, 0, 0));
  const auto imagenes = e.lienzo().buscar_etiqueta(kImagen);
  ASSERT_EQ(imagenes.size(), 1u);
  EXPECT_EQ(e.color_central(imagenes[0]), color_de_archivo("imagen_banker_6.png"));
}

void enviar_tecla(QWidget* w, int tecla, Qt::KeyboardModifiers mod, bool repeticion) {
  QKeyEvent pulsada(QEvent::KeyPress, tecla, mod, QString(), repeticion);
  QApplication::sendEvent(w, &pulsada);
  QKeyEvent suelta(QEvent::KeyRelease, tecla, mod, QString(), repeticion);
  QApplication::sendEvent(w, &suelta);
}

// Ctrl+Z and Backspace reach the receiver once per press, held keys once; the board
// takes nothing back by itself, and no other combination is the undo key.
TEST(Deshacer, undoKeysCallTheReceiverOncePerPressAndNothingElse) {
  struct Caso {
    int tecla;
    Qt::KeyboardModifiers mod;
    bool repeticion;
    int llamadas;
  };
  const Caso casos[] = {
      {Qt::Key_Z, Qt::ControlModifier, false, 1},
      {Qt::Key_Z, Qt::ControlModifier, true, 0},
      {Qt::Key_Backspace, Qt::NoModifier, false, 1},
      {Qt::Key_Backspace, Qt::NoModifier, true, 0},
      {Qt::Key_Z, Qt::NoModifier, false, 0},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false, 0},
      {Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, false, 0},
      {Qt::Key_Backspace, Qt::ControlModifier, false, 0},
      {Qt::Key_Delete, Qt::NoModifier, false, 0},
  };
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  jugar(t, {{"banker", "BANKER", 0.9}, {"player", nullptr, 0}});
  const auto antes = descripcion_lienzo(e.lienzo());
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << "key " << c.tecla << " mod " << c.mod << (c.repeticion ? " repeat" : ""));
    e.receptor.deshacer = 0;
    enviar_tecla(t.ventana(), c.tecla, c.mod, c.repeticion);
    EXPECT_EQ(e.receptor.deshacer, c.llamadas);
  }
  EXPECT_EQ(t.total_jugadas, 2);
  EXPECT_EQ(descripcion_lienzo(e.lienzo()), antes);
  EXPECT_TRUE(e.receptor.jugadas.empty());

  // A real key click through Qt's test driver, as a user's press arrives.
  e.receptor.deshacer = 0;
  QTest::keyClick(t.ventana(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(t.ventana(), Qt::Key_Backspace);
  EXPECT_EQ(e.receptor.deshacer, 2);
}

}  // namespace
}  // namespace quorvane::prueba
