// Prediction display: strength levels, the record, the printed line and the three tagged
// items.
#include <QCoreApplication>
#include <cmath>
#include <iomanip>
#include <gtest/gtest.h>

#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// Every bound of the strength table, at the bound and at the next double below it, for
// both sides: the level, the record and the picture on show. A bound moved either way
// (level 5 from 0.60 instead of 0.65 showed the level-5 picture for 0.62) fails here.
TEST(Display, levelBoundsAreInclusiveAndComparedAsReceived) {
  struct Cota {
    double desde;
    int nivel;
  };
  // Each bound belongs to the level it opens: 0.97 is level 7 and the double just below it is
  // level 6. Anything under 0.2 is level 0.
  const Cota cotas[] = {{0.97, 7}, {0.85, 6}, {0.65, 5}, {0.55, 4}, {0.45, 3}, {0.35, 2}, {0.2, 1}};
  struct Caso {
    double confianza;
    int nivel;
  };
  std::vector<Caso> casos = {{1.0, 7}, {0.0, 0}, {-0.5, 0}};
  for (const Cota& c : cotas) {
    casos.push_back({c.desde, c.nivel});
    // Going towards 0, nextafter gives the largest double under the bound, so a comparison made
    // after rounding to two decimals fails here, while the case above catches a > used for >=. The
    // 7 bounds add 14 cases to the 3 fixed ones.
    casos.push_back({std::nextafter(c.desde, 0.0), c.nivel - 1});
  }
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  for (const Caso& c : casos) {
    // Seventeen digits tell a bound from its neighbour in a failure message; the default six would
    // print both as 0.97.
    EXPECT_EQ(Tablero::nivel_de_confianza(c.confianza), c.nivel) << std::setprecision(17) << c.confianza;
    for (const auto& [lado, archivo] : {std::pair{"BANKER", "banker"}, std::pair{"PLAYER", "player"}}) {
      SCOPED_TRACE(testing::Message() << lado << " " << std::setprecision(17) << c.confianza);
      t.actualizar_gui_con_prediccion(lado, c.confianza);
      EXPECT_EQ(t.prediccion_hecha_para_jugada_actual.bp_pred.nivel, c.nivel);
      const auto imagenes = e.lienzo().buscar_etiqueta(kImagen);
      const auto textos = e.lienzo().buscar_etiqueta(kTexto);
      ASSERT_EQ(imagenes.size(), 1u);
      ASSERT_EQ(textos.size(), 1u);
      if (c.nivel == 0) {
        EXPECT_EQ(e.lienzo().texto(textos[0]).toStdString(), "PASS");
        // Copies of a QImage share its cacheKey until one is changed, so equal keys mean the
        // stored picture itself is on show, not one that looks alike.
        EXPECT_EQ(e.lienzo().imagen(imagenes[0]).cacheKey(), t.imagenes_fuerza.at("PASS")[0].cacheKey());
      } else {
        EXPECT_EQ(e.lienzo().texto(textos[0]).toStdString(), lado);
        EXPECT_EQ(e.color_central(imagenes[0]),
                  color_de_archivo("imagen_" + std::string(archivo) + "_" + std::to_string(c.nivel) + ".png"));
      }
    }
  }
}

TEST(Display, eachPredictionSetsRecordLineTextAndImage) {
  enum class Img { Ninguna, Pass, Nivel };
  struct Caso {
    // The text handed to the board, while mostrado is what it must record and show. A side at
    // level 0 turns into PASS, and so does TIE, which is not accepted as a side call.
    const char* texto;
    double confianza;
    int senal;
    const char* mostrado;
    int nivel;
    Img imagen;
    QColor color;
    double puntos, y;
  };
  const QColor negro(0, 0, 0), azul(0, 0, 255), rojo(255, 0, 0), dorado(0xD4, 0xA0, 0x17);
  const Caso casos[] = {
      {"BANKER", 0.97, 0, "BANKER", 7, Img::Nivel, rojo, 31, 115},
      {"BANKER", 0.9699, 3, "BANKER", 6, Img::Nivel, rojo, 31, 115},
      {"PLAYER", 0.55, 5, "PLAYER", 4, Img::Nivel, azul, 31, 115},
      {"PLAYER", 0.5, 0, "PLAYER", 3, Img::Nivel, azul, 31, 115},
      {"PLAYER", 0.1, 0, "PASS", 0, Img::Pass, negro, 31, 115},
      {"PASS", 0.0, 0, "PASS", 0, Img::Pass, negro, 31, 115},
      {"TIE", 0.8, 3, "PASS", 0, Img::Pass, negro, 31, 115},
      {"Training...", 0.0, 0, "Training...", 0, Img::Ninguna, dorado, 21, 125},
      {"Training...", 0.7, 5, "Training...", 0, Img::Ninguna, dorado, 21, 125},
  };
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  const Lienzo& l = e.lienzo();
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.texto << " " << c.confianza << " sig " << c.senal);
    // A level image on show first, so that every case must replace it.
    e.receptor.senal = 0;
    t.actualizar_gui_con_prediccion("PLAYER", 0.99);
    // Drops the line printed by the setup call, so that the comparison below sees exactly the one
    // line of the call under test.
    e.lineas.clear();

    // The board takes the tie signal from the receiver during the call, so it has to be set first.
    e.receptor.senal = c.senal;
    t.actualizar_gui_con_prediccion(c.texto, c.confianza);

    const RegistroPrediccion& r = t.prediccion_hecha_para_jugada_actual;
    EXPECT_EQ(r.bp_pred.texto, c.mostrado);
    // The confidence stays as received even when the call turns into PASS: PLAYER at 0.1 is
    // recorded as PASS with 0.1 and level 0.
    EXPECT_EQ(r.bp_pred.confianza, c.confianza);
    EXPECT_EQ(r.bp_pred.nivel, c.nivel);
    // The tie call follows the receiver's signal alone, not the predicted text. In the TIE 0.8 row
    // it is set because the signal is 3, while the side call becomes PASS.
    EXPECT_EQ(r.tie_pred.texto, c.senal > 0 ? "TIE" : "");
    EXPECT_EQ(r.tie_pred.nivel, c.senal);
    EXPECT_EQ(e.lineas, std::vector<std::string>{"INFO: GUI Actualizada. Predicción: " +
                                                 std::string(c.mostrado) + " (Lvl:" +
                                                 std::to_string(c.nivel) + "), TIE Signal: " +
                                                 std::to_string(c.senal)});

    const auto imagenes = l.buscar_etiqueta(kImagen);
    if (c.imagen == Img::Ninguna) {
      EXPECT_TRUE(imagenes.empty());
    } else {
      ASSERT_EQ(imagenes.size(), 1u);
      EXPECT_EQ(l.caja(imagenes[0]), QRectF(130, 147, 100, 100));
      // Side pictures are stored from level 1 up, so level 7 is at index 6. A side at level 0
      // would give index -1, but such a row expects the PASS picture and takes the other branch.
      const QImage& esperada = c.imagen == Img::Pass
                                   ? t.imagenes_fuerza.at("PASS")[0]
                                   : t.imagenes_fuerza.at(c.mostrado)[static_cast<std::size_t>(c.nivel - 1)];
      EXPECT_EQ(l.imagen(imagenes[0]).cacheKey(), esperada.cacheKey());
    }

    const auto textos = l.buscar_etiqueta(kTexto);
    ASSERT_EQ(textos.size(), 1u);
    EXPECT_EQ(l.texto(textos[0]).toStdString(), c.mostrado);
    EXPECT_EQ(l.relleno(textos[0]), c.color);
    EXPECT_EQ(l.fuente(textos[0]).pointSizeF(), c.puntos);
    EXPECT_TRUE(l.fuente(textos[0]).bold());
    // The text is placed by its left edge and vertical centre, so these two values hold whatever
    // box size the font gives. The double comparison allows for rounding in the measured box.
    EXPECT_DOUBLE_EQ(l.caja(textos[0]).left(), 20);
    EXPECT_DOUBLE_EQ(l.caja(textos[0]).center().y(), c.y);

    const auto ties = l.buscar_etiqueta(kTie);
    if (c.senal > 0) {
      ASSERT_EQ(ties.size(), 1u);
      EXPECT_EQ(l.texto(ties[0]), "TIE");
      EXPECT_EQ(l.relleno(ties[0]), QColor(0x00, 0x64, 0x00));
      EXPECT_EQ(l.fuente(ties[0]).pointSizeF(), 25);
      EXPECT_DOUBLE_EQ(l.caja(ties[0]).left(), 20);
      EXPECT_DOUBLE_EQ(l.caja(ties[0]).center().y(), 170);
    } else {
      EXPECT_TRUE(ties.empty());
    }
  }
}

TEST(Display, repeatedCallsLeaveOneItemPerTagAndTheResetStepsClearIt) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  e.receptor.senal = 5;
  t.actualizar_gui_con_prediccion("BANKER", 0.9);
  t.actualizar_gui_con_prediccion("PLAYER", 0.7);
  for (const char* tag : {kImagen, kTexto, kTie}) EXPECT_EQ(e.lienzo().buscar_etiqueta(tag).size(), 1u) << tag;
  e.receptor.senal = 0;
  // With signal 0 the call must remove the TIE text left by the previous one; merely not drawing a
  // new one would leave it on show.
  t.actualizar_gui_con_prediccion("PLAYER", 0.7);
  EXPECT_TRUE(e.lienzo().buscar_etiqueta(kTie).empty());

  t.borrar_display_prediccion();
  for (const char* tag : {kImagen, kTexto, kTie}) EXPECT_TRUE(e.lienzo().buscar_etiqueta(tag).empty()) << tag;
  EXPECT_EQ(t.prediccion_hecha_para_jugada_actual.bp_pred.texto, "PLAYER");  // separate step
  t.reiniciar_prediccion();
  EXPECT_EQ(t.prediccion_hecha_para_jugada_actual.bp_pred.texto, "PASS");
  EXPECT_EQ(t.prediccion_hecha_para_jugada_actual.bp_pred.confianza, 0.0);
  EXPECT_EQ(t.prediccion_hecha_para_jugada_actual.bp_pred.nivel, 0);
  EXPECT_EQ(t.prediccion_hecha_para_jugada_actual.tie_pred.texto, "");
  EXPECT_EQ(t.prediccion_hecha_para_jugada_actual.tie_pred.nivel, 0);
}

// The prediction text is the topmost item over the lower part of the PLAYER button and
// takes the press there; outside the text the button still works.
TEST(Display, predictionTextCoveringAButtonTakesThePress) {
  EntornoTablero e;
  e.construir();
  e.tablero->actualizar_gui_con_prediccion("PLAYER", 0.9);
  const QRectF texto = e.lienzo().caja(e.lienzo().buscar_etiqueta(kTexto).at(0));
  ASSERT_LT(texto.top(), 100);
  // The text starts at x 20 and is centred on y 115, so this point lies inside it.
  e.clic({40, 115});
  EXPECT_TRUE(e.receptor.jugadas.empty());
  // Five pixels above the text, at the same x, the press reaches the button. The receiver then
  // holds this one entry and nothing from the earlier press.
  e.clic({40, static_cast<int>(texto.top()) - 5});
  EXPECT_EQ(e.receptor.jugadas, std::vector<std::string>{"PLAYER"});
}

// A still pointer over a button that the prediction text then covers is no longer over
// the button; when the text goes away it is over it again.
TEST(Display, itemsAppearingUnderAStillPointerMoveTheHover) {
  EntornoTablero e;
  e.construir();
  const IdItem player = e.tablero->player_image_id;
  e.mover({40, 115});
  EXPECT_EQ(e.color_central(player), color_de_archivo("A_Player_Azul_intermedio_3.png"));
  e.tablero->actualizar_gui_con_prediccion("PLAYER", 0.9);
  // The pointer is not moved again, so the hover can only change through the event loop; this lets
  // the pending scene update run before the picture is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(e.color_central(player), color_de_archivo("A_Player_Azul_normal_3.png"));
  e.tablero->borrar_display_prediccion();
  QCoreApplication::processEvents();
  EXPECT_EQ(e.color_central(player), color_de_archivo("A_Player_Azul_intermedio_3.png"));
}

TEST(Display, withoutACanvasTheRecordIsWrittenAndNothingDrawn) {
  // Without a call to construir the canvas stays null, so the update must write the record and
  // print its line but skip the drawing. The 0.9 below lies between 0.85 and 0.97, hence level 6.
  EntornoTablero e;
  e.receptor.senal = 3;
  e.tablero->actualizar_gui_con_prediccion("BANKER", 0.9);
  EXPECT_EQ(e.tablero->prediccion_hecha_para_jugada_actual.bp_pred.nivel, 6);
  EXPECT_EQ(e.tablero->prediccion_hecha_para_jugada_actual.tie_pred.texto, "TIE");
  EXPECT_EQ(e.lineas, std::vector<std::string>{"INFO: GUI Actualizada. Predicción: BANKER (Lvl:6), TIE Signal: 3"});
  EXPECT_EQ(e.tablero->canvas(), nullptr);
}

}  // namespace
}  // namespace quorvane::prueba
