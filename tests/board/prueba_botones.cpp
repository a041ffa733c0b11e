// Outcome buttons: which play a press at a point enters, the three image states, their
// pictures' sizes and loading order, keyboard entry and the RESET button.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

#include "board/boton_reset.h"
#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// Press areas from the stacking of the buttons: TIE's hit box lies over PLAYER's, BANKER's
// over TIE's picture, and the TIE picture's 2.3 px strip below its hit box takes presses
// without entering anything.
TEST(Botones, pressAtEachPointEntersThePlayOfTheTopmostItem) {
  struct Caso {
    QPoint punto;
    const char* jugada;  // nullptr: nothing entered
  };
  const Caso casos[] = {
      {{60, 80}, "PLAYER"},   {{11, 80}, "PLAYER"},  {{10, 80}, nullptr},
      {{60, 38}, "PLAYER"},   {{60, 37}, nullptr},   {{60, 129}, "PLAYER"},
      {{60, 130}, nullptr},   {{120, 80}, "PLAYER"}, {{121, 80}, "TIE"},
      {{125, 80}, "TIE"},     {{150, 125}, "TIE"},   {{150, 126}, nullptr},
      {{150, 127}, nullptr},  {{150, 128}, nullptr}, {{127, 128}, "PLAYER"},
      {{134, 128}, "PLAYER"}, {{135, 128}, nullptr}, {{209, 80}, "TIE"},
      {{210, 80}, "BANKER"},  {{212, 80}, "BANKER"}, {{212, 126}, "BANKER"},
      {{332, 80}, "BANKER"},  {{333, 80}, nullptr},  {{300, 129}, "BANKER"},
      {{300, 130}, nullptr},  {{167, 20}, nullptr},
  };
  EntornoTablero e;
  e.construir();
  for (const Caso& c : casos) {
    e.receptor.jugadas.clear();
    e.clic(c.punto);
    SCOPED_TRACE(testing::Message() << "press at " << c.punto.x() << "," << c.punto.y());
    if (c.jugada == nullptr) {
      EXPECT_TRUE(e.receptor.jugadas.empty()) << e.receptor.jugadas.front();
    } else {
      EXPECT_EQ(e.receptor.jugadas, std::vector<std::string>{c.jugada});
    }
  }
}

// Resting and hover files, BANKER's on purpose the other way round from their names.
TEST(Botones, imagesFollowHoverPressAndRelease) {
  EntornoTablero e;
  e.construir();
  struct Caso {
    IdItem Tablero::*item;
    QPoint dentro;
    const char *reposo, *encima, *pulsado;
  };
  const Caso casos[] = {
      {&Tablero::player_image_id, {40, 60}, "A_Player_Azul_normal_3.png",
       "A_Player_Azul_intermedio_3.png", "A_Player_Azul_presionado_1.png"},
      {&Tablero::tie_image_id, {160, 60}, "A_tie_normal_2.png", "A_tie_intermedio_1.png",
       "A_tie_presionado_1.png"},
      {&Tablero::banker_image_id, {280, 60}, "A_Banker_Boton_Cursor_Intermedio.png",
       "A_Banker_Boton_Normal.png", "A_Banker_Boton_Presionado.png"},
  };
  const QPoint fuera(167, 400);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.reposo);
    const IdItem id = (*e.tablero).*c.item;
    e.mover(fuera);
    EXPECT_EQ(e.color_central(id), color_de_archivo(c.reposo));
    e.mover(c.dentro);
    EXPECT_EQ(e.color_central(id), color_de_archivo(c.encima));

    // The pressed picture is on show while the play is processed.
    QColor durante;
    e.receptor.al_ingresar = [&](const std::string&) { durante = e.color_central(id); };
    e.pulsar(c.dentro);
    EXPECT_EQ(durante, color_de_archivo(c.pulsado));
    EXPECT_EQ(e.color_central(id), color_de_archivo(c.pulsado));
    e.soltar(c.dentro);
    e.receptor.al_ingresar = nullptr;
    // Released with the pointer still on the button: resting, not hover.
    EXPECT_EQ(e.color_central(id), color_de_archivo(c.reposo));
    e.mover(c.dentro + QPoint(3, 0));
    EXPECT_EQ(e.color_central(id), color_de_archivo(c.reposo));
    e.mover(fuera);
    e.mover(c.dentro);
    EXPECT_EQ(e.color_central(id), color_de_archivo(c.encima));
    e.mover(fuera);
    EXPECT_EQ(e.color_central(id), color_de_archivo(c.reposo));
  }
}

TEST(Botones, onlyTheTopmostButtonShowsItsHoverImage) {
  EntornoTablero e;
  e.construir();
  e.mover({125, 80});  // PLAYER and TIE overlap here; TIE is on top
  EXPECT_EQ(e.color_central(e.tablero->tie_image_id), color_de_archivo("A_tie_intermedio_1.png"));
  EXPECT_EQ(e.color_central(e.tablero->player_image_id), color_de_archivo("A_Player_Azul_normal_3.png"));
  e.mover({100, 80});
  EXPECT_EQ(e.color_central(e.tablero->tie_image_id), color_de_archivo("A_tie_normal_2.png"));
  EXPECT_EQ(e.color_central(e.tablero->player_image_id), color_de_archivo("A_Player_Azul_intermedio_3.png"));
  // Leaving the window straight from a button puts it back to rest.
  QEvent sale(QEvent::Leave);
  QApplication::sendEvent(&e.lienzo(), &sale);
  EXPECT_EQ(e.color_central(e.tablero->player_image_id), color_de_archivo("A_Player_Azul_normal_3.png"));
}

// A press counts and marks the play before handing it on, so the marker is judged
// against the prediction on show when the button was pressed.
TEST(Botones, playIsCountedAndMarkedBeforeItIsHandedOn) {
  EntornoTablero e;
  e.construir();
  int total_al_entregar = -1;
  std::size_t marcas_al_entregar = 0;
  e.receptor.al_ingresar = [&](const std::string&) {
    total_al_entregar = e.tablero->total_jugadas;
    marcas_al_entregar = e.tablero->jugadas[0].size();
    e.tablero->actualizar_gui_con_prediccion("Training...", 0.0);
  };
  e.clic({280, 80});
  EXPECT_EQ(total_al_entregar, 1);
  EXPECT_EQ(marcas_al_entregar, 1u);
  EXPECT_EQ(e.tablero->banker_count, 1);
}

TEST(Botones, imagesAreScaledToTheRequestedSizesAndListedInLoadingOrder) {
  EntornoTablero e;
  e.construir();
  const Tablero& t = *e.tablero;
  ASSERT_EQ(t.imagenes().size(), 24u);
  const auto& nombres = archivos_botones();
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    const QSize esperado = (i / 3 == 1) ? QSize(93, 88) : QSize(123, 92);
    EXPECT_EQ(t.imagenes()[i].size(), esperado) << nombres[i];
    EXPECT_EQ(t.imagenes()[i].pixelColor(10, 10), color_de_archivo(nombres[i])) << nombres[i];
  }
  EXPECT_EQ(t.imagenes_fuerza.size(), 3u);
  ASSERT_EQ(t.imagenes_fuerza.at("PASS").size(), 1u);
  ASSERT_EQ(t.imagenes_fuerza.at("PLAYER").size(), 7u);
  ASSERT_EQ(t.imagenes_fuerza.at("BANKER").size(), 7u);
  const QImage& pass = t.imagenes_fuerza.at("PASS")[0];
  EXPECT_EQ(pass.size(), QSize(100, 100));
  EXPECT_EQ(pass.pixelColor(50, 50).alpha(), 0);
  EXPECT_EQ(t.imagenes()[9].cacheKey(), pass.cacheKey());
  for (int nivel = 1; nivel <= 7; ++nivel) {
    for (const char* lado : {"player", "banker"}) {
      const std::string clave = std::string(lado) == "player" ? "PLAYER" : "BANKER";
      const QImage& img = t.imagenes_fuerza.at(clave)[static_cast<std::size_t>(nivel - 1)];
      EXPECT_EQ(img.size(), QSize(100, 100));
      EXPECT_EQ(img.pixelColor(50, 50),
                color_de_archivo("imagen_" + std::string(lado) + "_" + std::to_string(nivel) + ".png"));
    }
  }
}

// Transparency survives the scaling. (A picture that cannot be shown: prueba_imagenes.cpp.)
TEST(Botones, safeLoaderKeepsTransparency) {
  EntornoTablero e;
  QImage mitad(40, 40, QImage::Format_ARGB32);
  mitad.fill(Qt::transparent);
  for (int y = 0; y < 40; ++y) {
    for (int x = 20; x < 40; ++x) mitad.setPixelColor(x, y, QColor(255, 0, 0));
  }
  ASSERT_TRUE(mitad.save(QString::fromStdString(e.ruta("mitad.png").string())));
  const QImage escalada = e.tablero->cargar_imagen_segura("mitad.png", QSize(123, 92));
  EXPECT_EQ(escalada.size(), QSize(123, 92));
  EXPECT_EQ(escalada.pixelColor(5, 46).alpha(), 0);
  EXPECT_EQ(escalada.pixelColor(118, 46), QColor(255, 0, 0));
  EXPECT_TRUE(e.lineas.empty());
}

void enviar_tecla(QWidget* w, int tecla, const QString& texto, bool repeticion,
                  Qt::KeyboardModifiers mod = Qt::NoModifier) {
  QKeyEvent pulsada(QEvent::KeyPress, tecla, mod, texto, repeticion);
  QApplication::sendEvent(w, &pulsada);
  QKeyEvent suelta(QEvent::KeyRelease, tecla, mod, texto, repeticion);
  QApplication::sendEvent(w, &suelta);
}

TEST(Botones, keysEnterOnePlayEachAndRepeatsAndOtherKeysDoNothing) {
  EntornoTablero e;
  e.construir();
  QWidget* v = e.tablero->ventana();
  QColor durante;
  e.receptor.al_ingresar = [&](const std::string&) {
    durante = e.color_central(e.tablero->tie_image_id);
  };
  enviar_tecla(v, Qt::Key_T, "t", false);
  EXPECT_EQ(durante, color_de_archivo("A_tie_presionado_1.png"));
  EXPECT_EQ(e.color_central(e.tablero->tie_image_id), color_de_archivo("A_tie_normal_2.png"));
  e.receptor.al_ingresar = nullptr;

  enviar_tecla(v, Qt::Key_P, "P", false, Qt::ShiftModifier);
  enviar_tecla(v, Qt::Key_P, "P", true, Qt::ShiftModifier);  // held down: repeats ignored
  enviar_tecla(v, Qt::Key_P, "P", true, Qt::ShiftModifier);
  enviar_tecla(v, Qt::Key_B, "b", false);
  for (int tecla : {Qt::Key_R, Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_A}) {
    enviar_tecla(v, tecla, "", false);
  }
  enviar_tecla(v, Qt::Key_P, "p", false, Qt::ControlModifier);
  EXPECT_EQ(e.receptor.jugadas, (std::vector<std::string>{"TIE", "PLAYER", "BANKER"}));
  EXPECT_EQ(e.tablero->total_jugadas, 3);
  EXPECT_EQ(e.receptor.resets, 0);
}

// A held key acts once however Qt's xcb plugin labels its repeats. The X server sends each
// repeat as a release and a press with the same X time; the plugin flags the pair as a
// repeat only when it finds the press already queued behind the release, and under load it
// may not, so the pair arrives unflagged (three plays from one hold before). Real presses,
// however fast, stay plays: a new press never shares its release's millisecond. Events of
// Qt's test driver and of other clients carry no time (0) and are taken as they are flagged.
TEST(Botones, aHeldKeyActsOnceHoweverItsRepeatsArriveAndRealPressesEachAct) {
  struct Evento {
    QEvent::Type tipo;
    int tecla;
    quint64 tiempo;      // X time in ms; 0: none
    bool repeticion;     // Qt's flag
    Qt::KeyboardModifiers mod = Qt::NoModifier;
  };
  constexpr QEvent::Type P = QEvent::KeyPress, S = QEvent::KeyRelease;
  constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  struct Caso {
    const char* nombre;
    std::vector<Evento> eventos;
    std::vector<std::string> jugadas;
    int deshacer;
  };
  const Caso casos[] = {
      {"held B, every repeat pair flagged",
       {{P, Qt::Key_B, 1000, false}, {S, Qt::Key_B, 1660, true}, {P, Qt::Key_B, 1660, true},
        {S, Qt::Key_B, 1700, true}, {P, Qt::Key_B, 1700, true}, {S, Qt::Key_B, 2100, false}},
       {"BANKER"}, 0},
      {"held B, two repeat pairs arrive unflagged",
       {{P, Qt::Key_B, 1000, false}, {S, Qt::Key_B, 1660, false}, {P, Qt::Key_B, 1660, false},
        {S, Qt::Key_B, 1700, true}, {P, Qt::Key_B, 1700, true}, {S, Qt::Key_B, 1740, false},
        {P, Qt::Key_B, 1740, false}, {S, Qt::Key_B, 2100, false}},
       {"BANKER"}, 0},
      {"held P, then held again after its real release",
       {{P, Qt::Key_P, 1000, false}, {S, Qt::Key_P, 1660, false}, {P, Qt::Key_P, 1660, false},
        {S, Qt::Key_P, 1900, false}, {P, Qt::Key_P, 2500, false}, {S, Qt::Key_P, 3160, false},
        {P, Qt::Key_P, 3160, false}, {S, Qt::Key_P, 3300, false}},
       {"PLAYER", "PLAYER"}, 0},
      {"two taps of T a millisecond apart",
       {{P, Qt::Key_T, 1000, false}, {S, Qt::Key_T, 1050, false}, {P, Qt::Key_T, 1051, false},
        {S, Qt::Key_T, 1100, false}},
       {"TIE", "TIE"}, 0},
      {"another key's release in the same millisecond",
       {{P, Qt::Key_P, 1000, false}, {S, Qt::Key_P, 1080, false}, {P, Qt::Key_B, 1080, false},
        {S, Qt::Key_B, 1150, false}},
       {"PLAYER", "BANKER"}, 0},
      {"two taps without X time",
       {{P, Qt::Key_B, 0, false}, {S, Qt::Key_B, 0, false}, {P, Qt::Key_B, 0, false},
        {S, Qt::Key_B, 0, false}},
       {"BANKER", "BANKER"}, 0},
      {"held Backspace, a repeat pair unflagged",
       {{P, Qt::Key_Backspace, 1000, false}, {S, Qt::Key_Backspace, 1660, false},
        {P, Qt::Key_Backspace, 1660, false}, {S, Qt::Key_Backspace, 1700, true},
        {P, Qt::Key_Backspace, 1700, true}, {S, Qt::Key_Backspace, 1800, false}},
       {}, 1},
      {"held Ctrl+Z, a repeat pair unflagged, then one more tap",
       {{P, Qt::Key_Z, 1000, false, ctrl}, {S, Qt::Key_Z, 1660, false, ctrl},
        {P, Qt::Key_Z, 1660, false, ctrl}, {S, Qt::Key_Z, 1800, false, ctrl},
        {P, Qt::Key_Z, 2400, false, ctrl}, {S, Qt::Key_Z, 2480, false, ctrl}},
       {}, 2},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EntornoTablero e;
    e.construir();
    for (const Evento& ev : c.eventos) {
      QKeyEvent evento(ev.tipo, ev.tecla, ev.mod, QString(), ev.repeticion);
      evento.setTimestamp(ev.tiempo);
      QApplication::sendEvent(e.tablero->ventana(), &evento);
    }
    EXPECT_EQ(e.receptor.jugadas, c.jugadas);
    EXPECT_EQ(e.receptor.deshacer, c.deshacer);
  }
}

TEST(Botones, resetButtonSitsCentredAndCallsTheReceiver) {
  EntornoTablero e;
  e.construir();
  auto* boton = qobject_cast<BotonReset*>(e.tablero->boton_reset());
  ASSERT_NE(boton, nullptr);
  const QRect g = boton->geometry();
  EXPECT_EQ(g.height(), 20);
  EXPECT_LT(g.width(), 90);  // as narrow as "RESET" allows
  EXPECT_GE(g.width(), boton->fontMetrics().horizontalAdvance("RESET"));
  EXPECT_NEAR(g.x() + g.width() / 2.0, 278.05, 1.0);
  EXPECT_NEAR(g.y() + g.height() / 2.0, 217.61, 1.0);
  EXPECT_EQ(boton->focusPolicy(), Qt::NoFocus);

  QImage reposo = boton->grab().toImage();
  EXPECT_EQ(reposo.pixelColor(0, 0), QColor(0xD3, 0xD3, 0xD3));  // outside the rounded corner
  EXPECT_EQ(reposo.pixelColor(4, 10), QColor(0xD3, 0xD3, 0xD3));
  EXPECT_EQ(reposo.pixelColor(0, 10), QColor(0, 0, 0));  // border
  QEnterEvent entra(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(boton, &entra);
  EXPECT_EQ(boton->grab().toImage().pixelColor(4, 10), QColor(0xB3, 0xB3, 0xB3));
  EXPECT_EQ(boton->grab().toImage().pixelColor(0, 0), QColor(0xD3, 0xD3, 0xD3));

  QTest::mouseClick(boton, Qt::LeftButton);
  EXPECT_EQ(e.receptor.resets, 1);
  EXPECT_TRUE(e.receptor.jugadas.empty());
}

}  // namespace
}  // namespace quorvane::prueba
