// Grid markers: the decision table, the cell each play goes to, the full grid, and
// emptying the grid for a reset.
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <gtest/gtest.h>

#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// Feeds plays to a board and checks what each one leaves on the canvas: the kind of item, its
// colour and its exact position. A play is judged against the prediction record in place when it
// is entered, so the tests set the record first, call agregar_jugada, and then read the marker
// entry back from the jugadas columns. comprobar_marcador turns an expected Forma, colour and cell
// centre into checks on the canvas items behind that entry.
enum class Forma { Punto, Cruz, Barra };

const char* nombre(Forma f) {
  switch (f) {
    case Forma::Punto: return "dot";
    case Forma::Cruz: return "cross";
    case Forma::Barra: return "slash";
  }
  return "?";
}

// Checks the marker entry against shape, colour and the geometry around (x, y).
void comprobar_marcador(const Lienzo& l, const MarcadorCuadricula& m, Forma forma, QColor color,
                        double x, double y) {
  const QGraphicsItem* item = l.item_grafico(m.primero);
  // A fatal failure leaves only this helper, so the calling test goes on; here it keeps a null
  // item from being dereferenced below.
  ASSERT_NE(item, nullptr);
  switch (forma) {
    case Forma::Punto:
      EXPECT_FALSE(m.es_par());
      EXPECT_EQ(item->type(), QGraphicsEllipseItem::Type);
      EXPECT_EQ(l.caja(m.primero), QRectF(QPointF(x - 5, y - 5), QPointF(x + 5, y + 5)));
      EXPECT_EQ(l.relleno(m.primero), color);
      EXPECT_FALSE(l.contorno(m.primero).isValid());
      break;
    case Forma::Cruz: {
      ASSERT_TRUE(m.es_par());
      EXPECT_EQ(item->type(), QGraphicsLineItem::Type);
      // Canvas y grows downwards, so this line falls from top left to bottom right. The points are
      // compared in order, so a line drawn from its other end fails too.
      EXPECT_EQ(l.extremos(m.primero), (std::vector<QPointF>{{x - 5, y - 5}, {x + 5, y + 5}}));
      EXPECT_EQ(l.extremos(m.segundo), (std::vector<QPointF>{{x - 5, y + 5}, {x + 5, y - 5}}));
      for (IdItem id : {m.primero, m.segundo}) {
        EXPECT_EQ(l.relleno(id), color);
        EXPECT_EQ(l.ancho_linea(id), 2.0);
      }
      break;
    }
    case Forma::Barra:
      EXPECT_FALSE(m.es_par());
      EXPECT_EQ(item->type(), QGraphicsLineItem::Type);
      EXPECT_EQ(l.extremos(m.primero), (std::vector<QPointF>{{x - 6, y + 6}, {x + 6, y - 6}}));
      // The color argument plays no part here: a slash is expected in black whatever was passed.
      EXPECT_EQ(l.relleno(m.primero), QColor(0, 0, 0));
      EXPECT_EQ(l.ancho_linea(m.primero), 2.0);
      break;
  }
}

// Every combination of predicted side, tie call and play, plus "Training..." (judged as
// no side call). X11 colours: green is #00FF00.
TEST(Cuadricula, markerFollowsTheDecisionTable) {
  const QColor azul(0, 0, 255), rojo(255, 0, 0), verde(0, 255, 0), negro(0, 0, 0);
  struct Caso {
    const char* lado;
    bool tie;
    const char* jugada;
    Forma forma;
    QColor color;
  };
  // A tie play is a green dot if a tie was called; otherwise it is a slash against a side call and
  // a black dot without one. Against a side call, a side play is a dot on a hit and a cross on a
  // miss, in the called side's colour, with or without a tie call. With no side call it is a black
  // dot, or a slash if a tie was called.
  const Caso casos[] = {
      {"PASS", false, "player", Forma::Punto, negro},
      {"PASS", false, "banker", Forma::Punto, negro},
      {"PASS", false, "tie", Forma::Punto, negro},
      {"PASS", true, "player", Forma::Barra, negro},
      {"PASS", true, "banker", Forma::Barra, negro},
      {"PASS", true, "tie", Forma::Punto, verde},
      {"PLAYER", false, "player", Forma::Punto, azul},
      {"PLAYER", false, "banker", Forma::Cruz, azul},
      {"PLAYER", false, "tie", Forma::Barra, negro},
      {"PLAYER", true, "player", Forma::Punto, azul},
      {"PLAYER", true, "banker", Forma::Cruz, azul},
      {"PLAYER", true, "tie", Forma::Punto, verde},
      {"BANKER", false, "player", Forma::Cruz, rojo},
      {"BANKER", false, "banker", Forma::Punto, rojo},
      {"BANKER", false, "tie", Forma::Barra, negro},
      {"BANKER", true, "player", Forma::Cruz, rojo},
      {"BANKER", true, "banker", Forma::Punto, rojo},
      {"BANKER", true, "tie", Forma::Punto, verde},
      {"Training...", false, "player", Forma::Punto, negro},
      {"Training...", false, "tie", Forma::Punto, negro},
      {"Training...", true, "player", Forma::Barra, negro},
      {"Training...", true, "banker", Forma::Barra, negro},
      {"Training...", true, "tie", Forma::Punto, verde},
  };
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.lado << (c.tie ? " +TIE" : "") << " / " << c.jugada
                                    << " -> " << nombre(c.forma));
    t.vaciar_cuadricula();
    t.reiniciar_contadores();
    t.total_jugadas = 1;  // past the first play, so the table applies
    // Only PASS gets level 0, so the "Training..." rows carry level 6 and must still be judged by
    // their text as no side call.
    t.prediccion_hecha_para_jugada_actual.bp_pred = {c.lado, 0.9, std::string(c.lado) == "PASS" ? 0 : 6};
    t.prediccion_hecha_para_jugada_actual.tie_pred = {c.tie ? "TIE" : "", c.tie ? 3 : 0};
    t.agregar_jugada(c.jugada);
    ASSERT_EQ(t.jugadas[0].size(), 1u);
    // The marker belongs in the first cell although the counter was set to 1, because the cell
    // follows from what the grid holds, not from the count.
    comprobar_marcador(e.lienzo(), t.jugadas[0][0], c.forma, c.color, 19, 255.5);
  }
}

// The first play since start or since the grid and counters were cleared is a dot in its
// own colour, whatever the record says.
TEST(Cuadricula, firstPlayIsADotInItsOwnColour) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  // The fresh record has no tie call, so the table would give a black dot; green shows that the
  // first-play rule decided.
  t.agregar_jugada("tie");
  comprobar_marcador(e.lienzo(), t.jugadas[0][0], Forma::Punto, QColor(0, 255, 0), 19, 255.5);
  t.agregar_jugada("banker");  // record still PASS, no tie call
  comprobar_marcador(e.lienzo(), t.jugadas[0][1], Forma::Punto, QColor(0, 0, 0), 19, 270.5);

  t.prediccion_hecha_para_jugada_actual.bp_pred = {"PLAYER", 0.9, 6};
  t.vaciar_cuadricula();
  // Both steps are needed: the counter at zero makes the next play a first play again, and the
  // emptied grid puts it back in the first cell.
  t.reiniciar_contadores();
  t.agregar_jugada("banker");  // would be a blue cross if it were not the first
  ASSERT_EQ(t.jugadas[0].size(), 1u);
  comprobar_marcador(e.lienzo(), t.jugadas[0][0], Forma::Punto, QColor(255, 0, 0), 19, 255.5);
}

TEST(Cuadricula, playsFillColumnsTopToBottomAndStopDrawingWhenFull) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  struct Caso {
    int jugada;
    std::size_t columna, fila;
    double x, y;
  };
  // Play n goes to column (n - 1) / 6 and row (n - 1) % 6, with centres 15 apart. Play 84 gives
  // column 83 / 6 = 13 and row 83 % 6 = 5, so x = 19 + 13 * 15 = 214 and y = 255.5 + 5 * 15 =
  // 330.5.
  const Caso casos[] = {{1, 0, 0, 19, 255.5},    {6, 0, 5, 19, 330.5},    {7, 1, 0, 34, 255.5},
                        {84, 13, 5, 214, 330.5}, {85, 14, 0, 229, 255.5}, {114, 18, 5, 289, 330.5}};
  for (int n = 1; n <= 114; ++n) t.agregar_jugada("banker");
  EXPECT_TRUE(e.lineas.empty());
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << "play " << c.jugada);
    ASSERT_GT(t.jugadas[c.columna].size(), c.fila);
    const QRectF caja = e.lienzo().caja(t.jugadas[c.columna][c.fila].primero);
    EXPECT_EQ(caja.center(), QPointF(c.x, c.y));
  }
  const std::size_t items_antes = e.lienzo().items().size();
  t.agregar_jugada("player");
  EXPECT_EQ(t.total_jugadas, 115);
  EXPECT_EQ(t.player_count, 1);
  EXPECT_EQ(e.lienzo().texto(t.total_plays_label), "Total plays: 115");
  // The count labels change their text in place, so an equal item count means play 115 drew
  // nothing.
  EXPECT_EQ(e.lienzo().items().size(), items_antes);
  EXPECT_EQ(e.lineas, std::vector<std::string>{"ADVERTENCIA: Cuadrícula llena, no se puede dibujar."});
  for (const auto& columna : t.jugadas) EXPECT_EQ(columna.size(), 6u);
}

TEST(Cuadricula, emptyingTheGridDeletesEveryMarkerItemIncludingBothLinesOfCrosses) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  t.prediccion_hecha_para_jugada_actual.bp_pred = {"BANKER", 0.9, 6};
  std::vector<IdItem> marcas;
  // Against the BANKER call the first play is a dot, the other 14 player plays are crosses of two
  // lines and the 15 ties are slashes: 1 + 28 + 15 = 44 ids for 30 entries.
  for (int n = 0; n < 30; ++n) t.agregar_jugada(n % 2 == 0 ? "player" : "tie");
  for (const auto& columna : t.jugadas) {
    for (const MarcadorCuadricula& m : columna) {
      marcas.push_back(m.primero);
      if (m.es_par()) marcas.push_back(m.segundo);
    }
  }
  ASSERT_GT(marcas.size(), 30u);  // crosses among them
  const std::size_t celdas = e.lienzo().buscar_etiqueta("cuadricula").size();

  t.vaciar_cuadricula();
  for (IdItem id : marcas) EXPECT_FALSE(e.lienzo().existe(id)) << id;
  ASSERT_EQ(t.jugadas.size(), 19u);
  for (const auto& columna : t.jugadas) EXPECT_TRUE(columna.empty());
  EXPECT_EQ(e.lienzo().buscar_etiqueta("cuadricula").size(), celdas);
  EXPECT_EQ(t.total_jugadas, 30);  // counters are a separate step
}

}  // namespace
}  // namespace quorvane::prueba
