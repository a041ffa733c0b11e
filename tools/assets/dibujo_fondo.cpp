#include "dibujo_fondo.h"

#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

#include "dibujo_comun.h"

namespace quorvane::imagenes {

namespace {

constexpr int kAncho = 670;
constexpr int kAlto = 926;

// Fibre noise: short strokes at random angles, a shade lighter or darker than the felt.
// Seeded, so the picture is the same at every run.
void pintar_fibras(QPainter& pintor) {
  QRandomGenerator azar(0x51A7E);
  for (int i = 0; i < 16000; ++i) {
    const double x = azar.bounded(static_cast<double>(kAncho));
    const double y = azar.bounded(static_cast<double>(kAlto));
    const double angulo = azar.bounded(360.0);
    const double largo = 2.0 + azar.bounded(5.0);
    const bool clara = azar.bounded(2) == 0;
    pintor.setPen(QPen(clara ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 22), 1.0));
    pintor.save();
    pintor.translate(x, y);
    pintor.rotate(angulo);
    pintor.drawLine(QPointF(0, 0), QPointF(largo, 0));
    pintor.restore();
  }
}

// Suits on a diagonal lattice, every row shifted by half a step, all four in turn.
void pintar_palos(QPainter& pintor) {
  constexpr double kPaso = 74.0;
  const Palo orden[] = {Palo::picas, Palo::corazones, Palo::treboles, Palo::diamantes};
  pintor.setPen(Qt::NoPen);
  int fila = 0;
  for (double y = 30.0; y < kAlto + kPaso; y += kPaso * 0.5, ++fila) {
    const double desfase = (fila % 2) * kPaso * 0.5;
    int columna = 0;
    for (double x = 20.0 + desfase; x < kAncho + kPaso; x += kPaso, ++columna) {
      const Palo tipo = orden[(fila + columna * 2) % 4];
      const bool rojo = tipo == Palo::corazones || tipo == Palo::diamantes;
      pintor.setBrush(rojo ? QColor(120, 20, 20, 34) : QColor(0, 0, 0, 40));
      pintor.drawPath(palo(tipo, QPointF(x, y), 26.0));
    }
  }
}

void pintar_baranda(QPainter& pintor) {
  const QRectF exterior(14.5, 14.5, kAncho - 29.0, kAlto - 29.0);
  pintor.setBrush(Qt::NoBrush);
  pintor.setPen(QPen(QColor(0, 0, 0, 90), 7.0));
  pintor.drawRoundedRect(exterior.adjusted(2, 3, 2, 3), 34, 34);  // rail shadow
  pintor.setPen(QPen(QColor("#D4A017"), 3.0));
  pintor.drawRoundedRect(exterior, 34, 34);
  pintor.setPen(QPen(QColor(255, 230, 150, 110), 1.0));
  pintor.drawRoundedRect(exterior.adjusted(7, 7, -7, -7), 28, 28);
}

}  // namespace

QImage dibujar_fondo() {
  QImage imagen(kAncho, kAlto, QImage::Format_ARGB32_Premultiplied);
  QPainter pintor(&imagen);
  pintor.setRenderHint(QPainter::Antialiasing);

  // Lit from above the middle of the table, falling off to a dark edge.
  QRadialGradient luz(QPointF(kAncho * 0.5, kAlto * 0.42), kAlto * 0.72);
  luz.setColorAt(0.0, QColor("#2E8A5A"));
  luz.setColorAt(0.55, QColor("#1B6641"));
  luz.setColorAt(1.0, QColor("#0A3321"));
  pintor.fillRect(imagen.rect(), luz);

  pintar_fibras(pintor);
  pintar_palos(pintor);

  // A vignette so the corners sit back behind the board's text.
  QRadialGradient vineta(QPointF(kAncho * 0.5, kAlto * 0.5), kAlto * 0.62);
  vineta.setColorAt(0.7, QColor(0, 0, 0, 0));
  vineta.setColorAt(1.0, QColor(0, 0, 0, 70));
  pintor.fillRect(imagen.rect(), vineta);

  pintar_baranda(pintor);
  pintor.end();
  return imagen.convertToFormat(QImage::Format_RGB32);
}

}  // namespace quorvane::imagenes
