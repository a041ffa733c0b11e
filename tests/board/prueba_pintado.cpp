// What is on screen: the canvas repaints only the area that changed, so after every kind of
// change the window's pixels must still be what a full redraw of the board gives.
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "entorno_tablero.h"
#include "tests/support/pantalla.h"

namespace quorvane::prueba {
namespace {

// The whole window drawn afresh.
QImage dibujada_entera(const Tablero& t) {
  return t.ventana()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// First differing pixel, or "" when both agree.
std::string diferencia(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): on screen " +
               QColor(a.pixel(x, y)).name().toStdString() + ", full redraw " +
               QColor(b.pixel(x, y)).name().toStdString();
      }
    }
  }
  return "";
}

// Each step changes the board without going back to the event loop, then flushes; the
// screen must match a full redraw. Steps delete, replace, grow and shrink items, so
// an area left out of the repaint (where an item was, where it is now) shows.
TEST(Pintado, afterEveryChangeAndFlushTheScreenMatchesAFullRedraw) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  Lienzo& l = e.lienzo();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.ventana()));
  ASSERT_EQ(diferencia(en_pantalla(t), dibujada_entera(t)), "");

  struct Paso {
    const char* nombre;
    std::function<void()> hacer;
  };
  const Paso pasos[] = {
      {"hover on BANKER", [&] { e.mover({280, 60}); }},
      {"press BANKER", [&] { e.pulsar({280, 60}); }},
      {"release BANKER", [&] { e.soltar({280, 60}); }},
      {"Training... display", [&] { t.actualizar_gui_con_prediccion("Training...", 0.0); }},
      {"BANKER level 7 over Training...", [&] { t.actualizar_gui_con_prediccion("BANKER", 0.99); }},
      {"TIE text raised", [&] {
         e.receptor.senal = 5;
         t.actualizar_gui_con_prediccion("PLAYER", 0.6);
       }},
      {"TIE text gone, PASS image", [&] {
         e.receptor.senal = 0;
         t.actualizar_gui_con_prediccion("PASS", 0.0);
       }},
      {"markers and counters", [&] {
         for (const char* tipo : {"player", "banker", "tie", "banker", "player", "player", "tie"}) {
           t.agregar_jugada(tipo);
         }
       }},
      {"counter text grows to two digits", [&] {
         for (int i = 0; i < 6; ++i) t.agregar_jugada("banker");
       }},
      // One text alone: several changes at once may be painted as their joint rectangle,
      // which would cover an area left out.
      {"count text grows alone", [&] {
         t.total_jugadas = 1000;
         t.actualizar_contadores();
       }},
      {"count text shrinks alone", [&] {
         t.total_jugadas = 7;
         t.actualizar_contadores();
       }},
      {"play taken back with its display", [&] { t.deshacer_ultima_jugada(true); }},
      {"counter text shrinks to one digit", [&] {
         for (int i = 0; i < 4; ++i) t.deshacer_ultima_jugada(false);
       }},
      {"grid and display emptied", [&] {
         t.reiniciar_contadores();
         t.vaciar_cuadricula();
         t.borrar_display_prediccion();
         t.actualizar_contadores();
       }},
  };
  for (const Paso& p : pasos) {
    SCOPED_TRACE(p.nombre);
    p.hacer();
    l.dibujar_ya();
    EXPECT_TRUE(l.zona_pendiente().isEmpty());
    EXPECT_EQ(diferencia(en_pantalla(t), dibujada_entera(t)), "");
  }
}

// Everything a press draws, its pressed picture, marker and counters, is on screen, not only
// on the canvas, while the play is processed: the receiver appends it with fsync, which on a
// shared disk now and then takes a second.
TEST(Pintado, pressedPictureMarkerAndCountersAreOnScreenDuringTheIntake) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.ventana()));
  struct Caso {
    QPoint punto;
    const char* pulsado;
  };
  const Caso casos[] = {{{40, 60}, "A_Player_Azul_presionado_1.png"},
                        {{160, 60}, "A_tie_presionado_1.png"},
                        {{280, 60}, "A_Banker_Boton_Presionado.png"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pulsado);
    QImage durante;
    e.receptor.al_ingresar = [&](const std::string&) { durante = en_pantalla(t); };
    e.pulsar(c.punto);
    e.receptor.al_ingresar = nullptr;
    ASSERT_FALSE(durante.isNull()) << "the play was not handed on";
    EXPECT_EQ(durante.pixelColor(c.punto), color_de_archivo(c.pulsado));
    // The receiver changed nothing: the board as it is now, drawn afresh, is what had to be
    // on show then.
    EXPECT_EQ(diferencia(durante, dibujada_entera(t)), "");
    e.soltar(c.punto);
  }
}

// Without a flush, the event loop paints the changed area on its own.
TEST(Pintado, changesWithoutAFlushArePaintedByTheEventLoop) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  Lienzo& l = e.lienzo();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.ventana()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return l.zona_pendiente().isEmpty(); }, 10000));
  const QImage antes = en_pantalla(t);

  e.receptor.senal = 3;
  t.actualizar_gui_con_prediccion("BANKER", 0.9);
  t.agregar_jugada("player");
  EXPECT_FALSE(l.zona_pendiente().isEmpty());
  EXPECT_EQ(diferencia(en_pantalla(t), antes), "");  // nothing painted yet
  ASSERT_TRUE(QTest::qWaitFor([&] { return l.zona_pendiente().isEmpty(); }, 10000));
  EXPECT_EQ(diferencia(en_pantalla(t), dibujada_entera(t)), "");
}

}  // namespace
}  // namespace quorvane::prueba
