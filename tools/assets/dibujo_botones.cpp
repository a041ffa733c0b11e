#include "dibujo_botones.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "dibujo_comun.h"

namespace quorvane::imagenes {

namespace {

constexpr double kMargen = 4.0;      // room for the glow and the drop shadow, px
constexpr double kRadio = 13.0;      // body corner radius, px
constexpr double kHundido = 2.0;     // how far the pressed body moves down, px

QPainterPath cuerpo(const QRectF& rect) {
  QPainterPath camino;
  camino.addRoundedRect(rect, kRadio, kRadio);
  return camino;
}

// Soft light around the body: rounded outlines growing outwards, fading.
void pintar_resplandor(QPainter& pintor, const QRectF& rect, const QColor& color) {
  pintor.setBrush(Qt::NoBrush);
  for (int i = 4; i >= 1; --i) {
    QColor tono = color;
    tono.setAlpha(150 / (i + 1));
    pintor.setPen(QPen(tono, 1.6));
    const double crece = i * 0.9;
    pintor.drawRoundedRect(rect.adjusted(-crece, -crece, crece, crece), kRadio + crece, kRadio + crece);
  }
}

void pintar_sombra(QPainter& pintor, const QRectF& rect) {
  pintor.setPen(Qt::NoPen);
  for (int i = 3; i >= 1; --i) {
    pintor.setBrush(QColor(0, 0, 0, 30));
    pintor.drawRoundedRect(rect.translated(0, i * 0.9).adjusted(-0.5 * i, 0, 0.5 * i, 0.4 * i), kRadio, kRadio);
  }
}

void pintar_rotulo(QPainter& pintor, const QRectF& rect, const QString& texto, bool presionado) {
  const int pixeles = tamano_que_cabe(texto, rect.width() - 18.0, texto.size() <= 3 ? 30 : 23);
  const QFont fuente = fuente_negrita(pixeles);
  pintor.setFont(fuente);
  const QFontMetricsF metrica(fuente);
  // Centre on the cap height so the word sits optically in the middle of the body.
  const double x = rect.center().x() - metrica.horizontalAdvance(texto) / 2.0;
  const double y = rect.center().y() + metrica.capHeight() / 2.0;
  pintor.setPen(QColor(0, 0, 0, presionado ? 110 : 150));
  pintor.drawText(QPointF(x, y + 1.5), texto);
  pintor.setPen(presionado ? QColor(235, 235, 235) : QColor(Qt::white));
  pintor.drawText(QPointF(x, y), texto);
}

}  // namespace

QImage dibujar_boton(const EstiloBoton& estilo, EstadoBoton estado, int escala) {
  QImage imagen(estilo.tamano * escala, QImage::Format_ARGB32_Premultiplied);
  imagen.fill(Qt::transparent);
  QPainter pintor(&imagen);
  if (escala != 1) pintor.scale(escala, escala);
  pintor.setRenderHint(QPainter::Antialiasing);
  pintor.setRenderHint(QPainter::TextAntialiasing);

  const bool presionado = estado == EstadoBoton::presionado;
  QRectF rect = QRectF(QPointF(0, 0), QSizeF(estilo.tamano)).adjusted(kMargen, kMargen - 1.0, -kMargen, -kMargen - 1.0);
  if (presionado) rect.translate(0, kHundido);

  QColor arriba = estilo.base.lighter(135);
  QColor abajo = estilo.base.darker(150);
  if (estado == EstadoBoton::encima) {
    arriba = estilo.base.lighter(165);
    abajo = estilo.base.darker(115);
  } else if (presionado) {
    arriba = estilo.base.darker(165);
    abajo = estilo.base.darker(125);
  }

  if (estado == EstadoBoton::encima) {
    pintar_resplandor(pintor, rect, mezclar(estilo.base.lighter(190), QColor(255, 255, 255), 0.35));
  } else if (estado == EstadoBoton::reposo) {
    pintar_sombra(pintor, rect);
  }

  const QPainterPath forma = cuerpo(rect);
  QLinearGradient relleno(rect.topLeft(), rect.bottomLeft());
  relleno.setColorAt(0.0, arriba);
  relleno.setColorAt(1.0, abajo);
  pintor.fillPath(forma, relleno);

  pintor.save();
  pintor.setClipPath(forma);
  if (presionado) {
    // Inset shadow: the top edge of the hollow catches no light.
    QLinearGradient hueco(rect.topLeft(), rect.topLeft() + QPointF(0, rect.height() * 0.45));
    hueco.setColorAt(0.0, QColor(0, 0, 0, 120));
    hueco.setColorAt(1.0, QColor(0, 0, 0, 0));
    pintor.fillRect(rect, hueco);
  } else {
    // Gloss over the upper half, stronger when the pointer is over the button.
    const QRectF brillo(rect.left() + 3, rect.top() + 2, rect.width() - 6, rect.height() * 0.48);
    QLinearGradient luz(brillo.topLeft(), brillo.bottomLeft());
    luz.setColorAt(0.0, QColor(255, 255, 255, estado == EstadoBoton::encima ? 130 : 95));
    luz.setColorAt(1.0, QColor(255, 255, 255, 8));
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(luz);
    pintor.drawRoundedRect(brillo, kRadio - 3, kRadio - 3);
  }
  pintor.restore();

  // Rims: a dark outer line for the edge and a light inner line for the bevel.
  pintor.setBrush(Qt::NoBrush);
  pintor.setPen(QPen(estilo.base.darker(presionado ? 260 : 220), 1.2));
  pintor.drawPath(forma);
  if (!presionado) {
    QColor bisel(255, 255, 255, estado == EstadoBoton::encima ? 120 : 80);
    pintor.setPen(QPen(bisel, 1.0));
    pintor.drawRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), kRadio - 1.5, kRadio - 1.5);
  }

  pintar_rotulo(pintor, rect, estilo.texto, presionado);
  pintor.end();
  return imagen;
}

}  // namespace quorvane::imagenes
