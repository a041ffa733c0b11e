// The canvas on its own: tags find their live items in creation order, and a text's box is
// that of its own font and text whatever the canvas measured before.
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include "board/lienzo.h"

namespace quorvane::prueba {
namespace {

// A tag finds the items that carry it and are still on the canvas, in creation order,
// through deletions of items with several tags (or one tag twice) and items made after them.
TEST(Lienzo, aTagFindsItsLiveItemsInCreationOrder) {
  Lienzo l;
  const QRectF caja(0, 0, 10, 10);
  const IdItem a = l.crear_rectangulo(caja, QColor(), QColor(), 0, {"x", "y"});
  const IdItem b = l.crear_ovalo(caja, QColor(), QColor(), 0, {"y", "y"});
  const IdItem c = l.crear_rectangulo(caja, QColor(), QColor(), 0, {"x"});
  const IdItem d = l.crear_linea(QPointF(0, 0), QPointF(5, 5), 1, QColor(Qt::black), {"z"});
  EXPECT_EQ(l.buscar_etiqueta("y"), (std::vector<IdItem>{a, b}));
  l.borrar(a);
  l.borrar(b);
  EXPECT_EQ(l.buscar_etiqueta("x"), (std::vector<IdItem>{c}));
  EXPECT_TRUE(l.buscar_etiqueta("y").empty());
  const IdItem e = l.crear_rectangulo(caja, QColor(), QColor(), 0, {"y", "x"});
  EXPECT_EQ(l.buscar_etiqueta("x"), (std::vector<IdItem>{c, e}));
  EXPECT_EQ(l.buscar_etiqueta("y"), (std::vector<IdItem>{e}));
  l.borrar_etiqueta("x");
  EXPECT_TRUE(l.buscar_etiqueta("x").empty());
  EXPECT_TRUE(l.buscar_etiqueta("y").empty());
  EXPECT_EQ(l.buscar_etiqueta("z"), (std::vector<IdItem>{d}));
  EXPECT_EQ(l.items(), (std::vector<IdItem>{d}));
  EXPECT_TRUE(l.buscar_etiqueta("").empty());
}

// A text's box is that of its own font and text, whichever texts the canvas measured before
// (it keeps measurements by font and text): the same text in two sizes, two texts in one
// font, a text given to an item later, and texts measured again once the canvas has seen
// more texts than it keeps.
TEST(Lienzo, aTextHasTheBoxOfItsOwnFontAndText) {
  Lienzo l;
  QFont chica("Liberation Sans");
  chica.setPointSizeF(21);
  chica.setBold(true);
  QFont grande = chica;
  grande.setPointSizeF(31);
  const QPointF punto(20, 125);
  auto esperada = [&](const QFont& f, const QString& t) {
    const QFontMetricsF m(f);
    const qreal alto = m.ascent() + m.descent();
    return QRectF(punto.x(), punto.y() - alto / 2, m.horizontalAdvance(t), alto);
  };
  struct Caso {
    QString texto;
    const QFont* fuente;
  };
  const Caso casos[] = {{"Training...", &chica}, {"Training...", &grande}, {"PASS", &grande},
                        {"BANKER", &grande},     {"Training...", &chica}};
  ASSERT_NE(esperada(chica, "Training..."), esperada(grande, "Training..."));
  for (int ronda = 0; ronda < 2; ++ronda) {
    for (const Caso& c : casos) {
      const IdItem id = l.crear_texto(punto, c.texto, *c.fuente, QColor(Qt::black), Ancla::Oeste);
      EXPECT_EQ(l.caja(id), esperada(*c.fuente, c.texto)) << c.texto.toStdString() << " round " << ronda;
      l.cambiar_texto(id, "TIE");
      EXPECT_EQ(l.caja(id), esperada(*c.fuente, "TIE")) << c.texto.toStdString() << " round " << ronda;
      l.borrar(id);
    }
    for (int n = 0; n < 200; ++n) l.borrar(l.crear_texto(punto, QString::number(n), chica, QColor(), Ancla::Oeste));
  }
}

}  // namespace
}  // namespace quorvane::prueba
