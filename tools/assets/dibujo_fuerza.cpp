#include "dibujo_fuerza.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "dibujo_comun.h"

namespace quorvane::imagenes {

namespace {

constexpr double kLado = 100.0;
constexpr double kInicio = 225.0;   // degrees, Qt's convention: 0 at 3 o'clock, counter-clockwise
constexpr double kBarrido = 270.0;  // the dial opens at the bottom
constexpr double kHueco = 5.0;      // gap between segments, degrees

// Segment colour by position along the dial, 0 (first) to 1 (last).
QColor color_segmento(double t) {
  const QColor verde("#2ECC71");
  const QColor oro("#D4A017");
  const QColor rojo("#CC0000");
  return t < 0.5 ? mezclar(verde, oro, t * 2.0) : mezclar(oro, rojo, (t - 0.5) * 2.0);
}

// Ring segment between radii r1 < r2 from angle a0 sweeping `barrido` degrees clockwise.
QPainterPath segmento(QPointF centro, double r1, double r2, double a0, double barrido) {
  const QRectF fuera(centro.x() - r2, centro.y() - r2, 2 * r2, 2 * r2);
  const QRectF dentro(centro.x() - r1, centro.y() - r1, 2 * r1, 2 * r1);
  QPainterPath camino;
  camino.arcMoveTo(fuera, a0);
  camino.arcTo(fuera, a0, -barrido);
  camino.arcTo(dentro, a0 - barrido, barrido);
  camino.closeSubpath();
  return camino;
}

}  // namespace

QImage dibujar_fuerza(int nivel, int escala) {
  QImage imagen(static_cast<int>(kLado) * escala, static_cast<int>(kLado) * escala, QImage::Format_ARGB32_Premultiplied);
  imagen.fill(Qt::transparent);
  QPainter pintor(&imagen);
  if (escala != 1) pintor.scale(escala, escala);
  pintor.setRenderHint(QPainter::Antialiasing);
  pintor.setRenderHint(QPainter::TextAntialiasing);
  const QPointF centro(kLado / 2.0, kLado / 2.0);

  // Dark face with a faint rim, so the dial reads on the light board.
  QRadialGradient cara(centro - QPointF(0, 12), 52);
  cara.setColorAt(0.0, QColor("#3A3A3A"));
  cara.setColorAt(1.0, QColor("#1C1C1C"));
  pintor.setPen(QPen(QColor(0, 0, 0, 160), 1.5));
  pintor.setBrush(cara);
  pintor.drawEllipse(centro, 47.0, 47.0);
  pintor.setPen(QPen(QColor(255, 255, 255, 40), 1.0));
  pintor.setBrush(Qt::NoBrush);
  pintor.drawEllipse(centro, 44.5, 44.5);

  const double paso = kBarrido / kNivelesFuerza;
  const QColor color_nivel = color_segmento(static_cast<double>(nivel - 1) / (kNivelesFuerza - 1));
  for (int i = 0; i < kNivelesFuerza; ++i) {
    const double a0 = kInicio - i * paso - kHueco / 2.0;
    const QPainterPath forma = segmento(centro, 31.0, 41.0, a0, paso - kHueco);
    const bool encendido = i < nivel;
    const QColor color = color_segmento(static_cast<double>(i) / (kNivelesFuerza - 1));
    if (encendido) {
      // A wider, faint copy under the lit segment gives it a glow.
      QColor halo = color;
      halo.setAlpha(70);
      pintor.setPen(QPen(halo, 3.0));
      pintor.setBrush(Qt::NoBrush);
      pintor.drawPath(forma);
      QRadialGradient luz(centro, 41.0);
      luz.setColorAt(0.74, color.darker(125));
      luz.setColorAt(1.0, color.lighter(125));
      pintor.setPen(Qt::NoPen);
      pintor.setBrush(luz);
    } else {
      pintor.setPen(QPen(QColor(255, 255, 255, 30), 1.0));
      pintor.setBrush(QColor(255, 255, 255, 22));
    }
    pintor.drawPath(forma);
  }

  // The level digit, in the colour of the highest lit segment, with a dark shadow.
  const QString digito = QString::number(nivel);
  const QFont fuente = fuente_negrita(34);
  pintor.setFont(fuente);
  const QFontMetricsF metrica(fuente);
  const double x = centro.x() - metrica.horizontalAdvance(digito) / 2.0;
  const double y = centro.y() + metrica.capHeight() / 2.0;
  pintor.setPen(QColor(0, 0, 0, 170));
  pintor.drawText(QPointF(x + 1.0, y + 1.5), digito);
  pintor.setPen(color_nivel.lighter(130));
  pintor.drawText(QPointF(x, y), digito);

  // Seven small ticks under the dial's opening spell the level out for a quick glance.
  pintor.setPen(Qt::NoPen);
  for (int i = 0; i < kNivelesFuerza; ++i) {
    pintor.setBrush(i < nivel ? color_segmento(static_cast<double>(i) / (kNivelesFuerza - 1)) : QColor(255, 255, 255, 45));
    pintor.drawEllipse(QPointF(centro.x() - 15.0 + i * 5.0, centro.y() + 31.0), 1.6, 1.6);
  }
  pintor.end();
  return imagen;
}

}  // namespace quorvane::imagenes
