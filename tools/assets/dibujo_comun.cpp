/*
 * Supplies the lettering, suit outlines and colour mixing that the picture generators draw with.
 * Text is fitted by measuring the same font that fuente_negrita hands out, so a size found here
 * holds when the caller draws with that font. Suits are shaped around the origin first, then
 * scaled and moved into place. The font family name is the one thing kept between calls.
 */
#include "dibujo_comun.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTransform>

namespace quorvane::imagenes {

QFont fuente_negrita(int pixeles) {
  // Runs on the first call only, so the font file is registered once; a negative id moves on to
  // the next path.
  static const QString familia = [] {
    for (const char* archivo : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                                "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"}) {
      const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(archivo));
      if (id >= 0) {
        const QStringList familias = QFontDatabase::applicationFontFamilies(id);
        if (!familias.isEmpty()) return familias.front();
      }
    }
    return QStringLiteral("Liberation Sans");
  }();
  QFont fuente(familia);
  fuente.setPixelSize(pixeles);
  fuente.setBold(true);
  fuente.setHintingPreference(QFont::PreferFullHinting);
  fuente.setStyleStrategy(QFont::PreferAntialias);
  return fuente;
}

int tamano_que_cabe(const QString& texto, double ancho, int maximo) {
  // Steps down one pixel at a time and stops at 6 even if the text is still too wide; a maximo of
  // 6 or less comes back unchanged.
  int pixeles = maximo;
  while (pixeles > 6 && QFontMetricsF(fuente_negrita(pixeles)).horizontalAdvance(texto) > ancho) --pixeles;
  return pixeles;
}

namespace {

// Heart in a unit box (x, y in [-0.5, 0.5], point downwards), built from two lobes and a tip.
QPainterPath corazon_unidad() {
  QPainterPath camino;
  camino.moveTo(0.0, 0.45);
  camino.cubicTo(-0.15, 0.28, -0.5, 0.08, -0.5, -0.18);
  camino.cubicTo(-0.5, -0.42, -0.22, -0.52, 0.0, -0.28);
  camino.cubicTo(0.22, -0.52, 0.5, -0.42, 0.5, -0.18);
  camino.cubicTo(0.5, 0.08, 0.15, 0.28, 0.0, 0.45);
  camino.closeSubpath();
  return camino;
}

// The top at y 0.1 reaches into the leaves or lobes above, so united() leaves one outline without
// a gap.
QPainterPath tallo_unidad() {
  QPainterPath camino;
  camino.moveTo(-0.04, 0.1);
  camino.quadTo(-0.05, 0.38, -0.22, 0.5);
  camino.lineTo(0.22, 0.5);
  camino.quadTo(0.05, 0.38, 0.04, 0.1);
  camino.closeSubpath();
  return camino;
}

}  // namespace

QPainterPath palo(Palo tipo, QPointF centro, double tamano) {
  QPainterPath unidad;
  switch (tipo) {
    case Palo::corazones:
      unidad = corazon_unidad();
      break;
    case Palo::picas: {
      // An upside-down heart, a little shorter, on a flared stem.
      QTransform volteo;
      // The scale reaches the points before the shift: the heart's tip at y 0.45 goes to -0.3825,
      // then to -0.4625.
      volteo.translate(0.0, -0.08);
      volteo.scale(1.0, -0.85);
      unidad = volteo.map(corazon_unidad()).united(tallo_unidad());
      break;
    }
    case Palo::diamantes:
      unidad.moveTo(0.0, -0.5);
      unidad.quadTo(0.12, -0.2, 0.38, 0.0);
      unidad.quadTo(0.12, 0.2, 0.0, 0.5);
      unidad.quadTo(-0.12, 0.2, -0.38, 0.0);
      unidad.quadTo(-0.12, -0.2, 0.0, -0.5);
      unidad.closeSubpath();
      break;
    case Palo::treboles: {
      QPainterPath hojas;
      hojas.addEllipse(QPointF(0.0, -0.24), 0.2, 0.2);
      hojas.addEllipse(QPointF(-0.24, 0.06), 0.2, 0.2);
      hojas.addEllipse(QPointF(0.24, 0.06), 0.2, 0.2);
      hojas.addEllipse(QPointF(0.0, -0.02), 0.12, 0.12);
      // Must precede simplified(): the default odd-even rule would leave holes where the circles
      // overlap.
      hojas.setFillRule(Qt::WindingFill);
      unidad = hojas.simplified().united(tallo_unidad());
      break;
    }
  }
  QTransform escala;
  // Points are scaled first, then moved, so centro is not multiplied by tamano.
  escala.translate(centro.x(), centro.y());
  escala.scale(tamano, tamano);
  return escala.map(unidad);
}

QColor mezclar(const QColor& a, const QColor& b, double t) {
  // t is not clamped; from 0.2 to 0.6, t = 0.25 gives 0.3.
  const auto canal = [t](double x, double y) { return x + (y - x) * t; };
  return QColor::fromRgbF(static_cast<float>(canal(a.redF(), b.redF())), static_cast<float>(canal(a.greenF(), b.greenF())),
                          static_cast<float>(canal(a.blueF(), b.blueF())), static_cast<float>(canal(a.alphaF(), b.alphaF())));
}

}  // namespace quorvane::imagenes
