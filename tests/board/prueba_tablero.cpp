// The board after its build: the window and the static board, the stacking of its items,
// the background picture (faint, and failing the build when it cannot be read), and a
// screenshot of the whole board.
#include <QApplication>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPainter>
#include <fstream>
#include <gtest/gtest.h>

#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// Scene rendered to an image the size of the canvas (items only, no frame).
QImage escena(const Lienzo& l) {
  QImage imagen(Lienzo::kAncho, Lienzo::kAlto, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it must be filled before painting. White is also the
  // colour the tests expect wherever no item covers the canvas.
  imagen.fill(Qt::white);
  QPainter p(&imagen);
  // Source and target rectangles have the same size, so one scene unit is one pixel and
  // pixelColor(x, y) can be read in canvas coordinates.
  l.scene()->render(&p, QRectF(0, 0, Lienzo::kAncho, Lienzo::kAlto), QRectF(0, 0, Lienzo::kAncho, Lienzo::kAlto));
  return imagen;
}

// Builds the board once and reads positions, texts and colours back through the canvas queries,
// then changes the counters to see which edge of each label stays fixed.
TEST(Tablero, staticBoardAfterTheBuild) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  const Lienzo& l = e.lienzo();
  QWidget* v = t.ventana();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(v->windowTitle(), "Zentharo");
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(v->minimumSize(), QSize(335, 463));
  EXPECT_EQ(v->maximumSize(), QSize(335, 463));
  EXPECT_EQ(l.geometry(), QRect(0, 0, 335, 463));
  EXPECT_EQ(l.sceneRect(), QRectF(0, 0, 335, 463));
  EXPECT_TRUE(t.ventana_abierta());

  EXPECT_EQ(l.texto(t.total_plays_label), "Total plays: 0");
  for (IdItem id : {t.banker_label_count, t.player_label_count, t.tie_label_count}) {
    EXPECT_EQ(l.texto(id), "0");
  }
  // Labels end and numbers start at 296.5; rows centred on 255, 278, 301.
  struct Fila {
    const char* etiqueta;
    IdItem numero;
    double y;
    QColor color;
  };
  const Fila filas[] = {{"banker_label_text", t.banker_label_count, 255, QColor(0xCC, 0, 0)},
                        {"player_label_text", t.player_label_count, 278, QColor(0, 0, 0x8B)},
                        {"tie_label_text", t.tie_label_count, 301, QColor(0, 0x64, 0)}};
  for (const Fila& f : filas) {
    const auto ids = l.buscar_etiqueta(f.etiqueta);
    // Stops the test here when the tag matches no item, since ids[0] is read next.
    ASSERT_EQ(ids.size(), 1u) << f.etiqueta;
    EXPECT_DOUBLE_EQ(l.caja(ids[0]).right(), 296.5);
    EXPECT_DOUBLE_EQ(l.caja(ids[0]).center().y(), f.y);
    EXPECT_DOUBLE_EQ(l.caja(f.numero).left(), 296.5);
    EXPECT_DOUBLE_EQ(l.caja(f.numero).center().y(), f.y);
    EXPECT_EQ(l.relleno(f.numero), f.color);
  }
  EXPECT_DOUBLE_EQ(l.caja(t.total_plays_label).left(), 10);
  EXPECT_DOUBLE_EQ(l.caja(t.total_plays_label).center().y(), 268);

  // The first and last boxes fix the layout: (206.5 - 11.5) / 15 + 1 = 14 columns and (323 - 248)
  // / 15 + 1 = 6 rows, which gives 84 cells.
  const auto celdas = l.buscar_etiqueta("cuadricula");
  ASSERT_EQ(celdas.size(), 84u);
  EXPECT_EQ(l.caja(celdas.front()), QRectF(11.5, 248, 15, 15));
  EXPECT_EQ(l.caja(celdas.back()), QRectF(206.5, 323, 15, 15));
  EXPECT_EQ(l.contorno(celdas.front()), QColor(0, 0, 0));
  // An invalid colour is not the same as a transparent one, which is still a valid QColor: the
  // cell must report no fill at all.
  EXPECT_FALSE(l.relleno(celdas.front()).isValid());
  ASSERT_EQ(t.jugadas.size(), 19u);
  for (const auto& columna : t.jugadas) EXPECT_TRUE(columna.empty());
  for (const char* tag : {kImagen, kTexto, kTie}) {
    EXPECT_TRUE(l.buscar_etiqueta(tag).empty());
  }

  // Counts of several digits grow rightwards from their left edges.
  t.banker_count = 1234;
  t.total_jugadas = 98765;
  // The counts above were written straight into the fields, so the labels are read only after this
  // call.
  t.actualizar_contadores();
  EXPECT_EQ(l.texto(t.banker_label_count), "1234");
  EXPECT_EQ(l.texto(t.total_plays_label), "Total plays: 98765");
  EXPECT_DOUBLE_EQ(l.caja(t.banker_label_count).left(), 296.5);
  EXPECT_DOUBLE_EQ(l.caja(t.total_plays_label).left(), 10);
}

// A second drawing must replace the first: 84 tagged cells, not 168, and they must be the last 84
// entries of the stacking order.
TEST(Tablero, redrawingTheGridLeaves84CellsOnTop) {
  EntornoTablero e;
  e.construir();
  e.tablero->dibujar_cuadricula();
  const auto celdas = e.lienzo().buscar_etiqueta("cuadricula");
  ASSERT_EQ(celdas.size(), 84u);
  const auto pila = e.lienzo().items();
  const std::vector<IdItem> arriba(pila.end() - 84, pila.end());
  EXPECT_EQ(arriba, celdas);
}

// items() is the stacking order that painting and picking use, also after items were
// deleted (the scene's own plain item list follows no order).
TEST(Tablero, itemsAreListedBottomToTopAlsoAfterDeletions) {
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  // Even n are banker and odd n tie: five banker plays and four ties. Together with the emptying
  // below, this gives the canvas both additions and deletions before the orders are compared.
  for (int n = 0; n < 9; ++n) t.agregar_jugada(n % 2 == 0 ? "banker" : "tie");
  t.actualizar_gui_con_prediccion("BANKER", 0.9);
  t.vaciar_cuadricula();
  t.agregar_jugada("player");
  t.actualizar_gui_con_prediccion("PLAYER", 0.9);
  const Lienzo& l = e.lienzo();
  std::vector<const QGraphicsItem*> listados;
  for (IdItem id : l.items()) listados.push_back(l.item_grafico(id));
  // The rectangle reaches past the canvas on every side, so items that stick out, such as the
  // background starting at y = -7, are included. Ascending order puts the bottom item first, as
  // items() does.
  const QList<QGraphicsItem*> apilados = l.scene()->items(QRectF(-50, -50, 450, 600), Qt::IntersectsItemBoundingRect,
                                                          Qt::AscendingOrder);
  // Equal lengths are required before the loop indexes both lists with the same i.
  ASSERT_EQ(listados.size(), static_cast<std::size_t>(apilados.size()));
  for (std::size_t i = 0; i < listados.size(); ++i) EXPECT_EQ(listados[i], apilados[static_cast<qsizetype>(i)]) << i;
  EXPECT_EQ(l.items().front(), t.fondo_id());
}

TEST(Tablero, backgroundIsFaintAndLeavesTheBottomRowsWhite) {
  EntornoTablero e;
  e.construir();
  const Tablero& t = *e.tablero;
  ASSERT_EQ(t.fondo_tk.size(), QSize(335, 463));
  EXPECT_EQ(t.fondo_tk.pixelColor(0, 0).alpha(), 95);
  EXPECT_EQ(t.fondo_tk.pixelColor(334, 462).alpha(), 95);
  // Shifted up by 7, the 463-pixel picture ends at y = 456, so the canvas rows 456 to 462 stay
  // uncovered.
  EXPECT_EQ(e.lienzo().caja(t.fondo_id()), QRectF(0, -7, 335, 463));

  const QImage img = escena(e.lienzo());
  EXPECT_EQ(img.pixelColor(100, 10), QColor(0x1C, 0x1C, 0x1C));  // header band
  // The picture over white: 95/255 of its colour.
  const QColor fondo = color_de_archivo("FONDO_2.PNG");
  // Each channel is blended as 255 + (c - 255) * 95 / 255: a channel of 0 shows as 160, one of 255
  // stays 255. The tolerance of 2 absorbs rounding.
  const QColor visto = img.pixelColor(20, 400);
  EXPECT_NEAR(visto.red(), 255 + (fondo.red() - 255) * 95 / 255.0, 2);
  EXPECT_NEAR(visto.blue(), 255 + (fondo.blue() - 255) * 95 / 255.0, 2);
  for (int y = 456; y < 463; ++y) {
    for (int x = 0; x < 250; x += 7) {
      ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
    }
  }
  // Row 455 is the last one the picture covers (455 + 7 = 462), so this pins the edge from the
  // other side.
  EXPECT_NE(img.pixelColor(20, 455), QColor(Qt::white));
}

// The alpha must be set, not multiplied: 0 scaled by 95 / 255 would remain 0. The colour under the
// fully transparent pixels must survive too, which a premultiplied format would lose.
TEST(Tablero, backgroundTransparencyIsReplacedByTheFixedAlpha) {
  EntornoTablero e;
  QImage transparente(30, 30, QImage::Format_ARGB32);
  transparente.fill(QColor(10, 20, 30, 0));
  // Saved before construir(), which reads the picture.
  ASSERT_TRUE(transparente.save(QString::fromStdString(e.ruta("FONDO_2.PNG").string())));
  e.construir();
  EXPECT_EQ(e.tablero->fondo_tk.pixelColor(15, 15), QColor(10, 20, 30, 95));
}

TEST(Tablero, unreadableBackgroundFailsTheBuildBeforeAnyWindowIsShown) {
  for (bool existe : {false, true}) {
    SCOPED_TRACE(existe ? "garbage file" : "missing file");
    EntornoTablero e(EntornoTablero::Opciones{.fondo = false, .botones = true, .niveles = true});
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // build reads it.
    if (existe) std::ofstream(e.ruta("FONDO_2.PNG")) << "not a png";
    try {
      e.construir();
      FAIL() << "no ErrorFondo";
    } catch (const ErrorFondo& error) {
      const std::string mensaje = error.what();
      EXPECT_NE(mensaje.find("'FONDO_2.PNG'"), std::string::npos) << mensaje;
      // The quoted name has 13 characters, so the message needs at least 34: the name alone,
      // without a reason, does not pass.
      EXPECT_GT(mensaje.size(), std::string("'FONDO_2.PNG'").size() + 20) << mensaje;
      EXPECT_EQ(mensaje.find('\n'), std::string::npos) << mensaje;
    }
    EXPECT_EQ(e.tablero->ventana(), nullptr);
    EXPECT_EQ(e.tablero->canvas(), nullptr);
    EXPECT_FALSE(e.tablero->ventana_abierta());
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible());
  }
}

// Renders the board after a few plays and a prediction into build/artifacts/board.png,
// with the real pictures when assets/ has them.
TEST(Tablero, screenshotOfTheWholeBoard) {
  EntornoTablero e;
  const std::filesystem::path assets = std::filesystem::path(QUORVANE_SOURCE_DIR) / "assets";
  const bool reales = std::filesystem::exists(assets / "FONDO_2.PNG");
  if (reales) {
    // The board is swapped before construir(), so the build takes its pictures from assets/. The
    // receiver and the line list remain those of the fixture, and the checks below work either
    // way.
    e.tablero = std::make_unique<Tablero>(
        e.receptor, [assets](const std::string& n) { return assets / n; },
        [&e](const std::string& linea) { e.lineas.push_back(linea); });
  }
  e.construir();
  Tablero& t = *e.tablero;
  e.clic({60, 80});
  t.actualizar_gui_con_prediccion("BANKER", 0.9);
  e.clic({280, 80});
  e.clic({60, 60});
  e.clic({165, 60});
  e.receptor.senal = 3;
  t.actualizar_gui_con_prediccion("PLAYER", 0.7);
  e.clic({280, 80});
  e.clic({165, 60});
  e.mover({280, 60});

  // Grabbing the window includes the frame, unlike escena(), which paints only the scene's items.
  const QImage captura = t.ventana()->grab().toImage();
  ASSERT_EQ(captura.size(), QSize(335, 463));
  const std::filesystem::path dir = std::filesystem::path(QUORVANE_BINARY_DIR) / "artifacts";
  // QImage::save does not create missing directories; it would just return false.
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(captura.save(QString::fromStdString((dir / "board.png").string())));
  EXPECT_EQ(captura.pixelColor(0, 200), QColor(0, 0, 0));  // frame
  EXPECT_EQ(captura.pixelColor(100, 10), QColor(0x1C, 0x1C, 0x1C));
  // One play for each of the six clicks above; moving the pointer adds none.
  EXPECT_EQ(e.receptor.jugadas.size(), 6u);
}

}  // namespace
}  // namespace quorvane::prueba
