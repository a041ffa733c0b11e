/*
 * Draws a push button by hand at a fixed size taken from its text; the enter and leave handlers
 * flip one flag and ask for a repaint, which turns the flag into the face colour.
 */
#include "board/boton_reset.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "board/colores_x11.h"

namespace quorvane {
namespace {

constexpr int kAlto = 20;
constexpr double kRadio = 8;
constexpr double kBorde = 2;
constexpr int kMargenTexto = 4;  // between border and text, each side

}  // namespace

BotonReset::BotonReset(QWidget* padre) : QPushButton(QStringLiteral("RESET"), padre) {
  QFont fuente(QStringLiteral("Times New Roman"));
  fuente.setPointSizeF(12);
  fuente.setBold(true);
  setFont(fuente);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  setFlat(true);
  // sizeHint measures with font(), so this must follow setFont.
  setFixedSize(sizeHint());
}

QSize BotonReset::sizeHint() const {
  // As narrow as the text allows: the text plus the border and a small margin.
  const double texto = QFontMetricsF(font()).horizontalAdvance(text());
  // Rounded up so that no fraction of the text is lost: a text 51.3 px wide gives 52 + 2 * (2 + 4)
  // = 64.
  const int ancho = static_cast<int>(std::ceil(texto)) + 2 * (static_cast<int>(kBorde) + kMargenTexto);
  return {ancho, kAlto};
}

void BotonReset::paintEvent(QPaintEvent*) {
  QPainter pintor(this);
  pintor.setRenderHint(QPainter::Antialiasing);
  const QColor gris_claro = color_x11("light gray");
  pintor.fillRect(rect(), gris_claro);

  // A pen is centred on its path, so the inset of half the border keeps the whole stroke inside
  // the widget.
  const QRectF cara = QRectF(rect()).adjusted(kBorde / 2, kBorde / 2, -kBorde / 2, -kBorde / 2);
  QPainterPath contorno;
  contorno.addRoundedRect(cara, kRadio, kRadio);
  pintor.setPen(QPen(color_x11("black"), kBorde));
  pintor.setBrush(encima_ ? color_x11("gray70") : gris_claro);
  pintor.drawPath(contorno);

  pintor.setPen(color_x11("black"));
  pintor.setFont(font());
  pintor.drawText(rect(), Qt::AlignCenter, text());
}

void BotonReset::enterEvent(QEnterEvent* evento) {
  encima_ = true;
  update();
  QPushButton::enterEvent(evento);
}

void BotonReset::leaveEvent(QEvent* evento) {
  encima_ = false;
  update();
  QPushButton::leaveEvent(evento);
}

}  // namespace quorvane
