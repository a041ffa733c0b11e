#include "board/item_texto.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quorvane {

ItemTexto::ItemTexto(const QString& texto, const QFont& fuente, const QColor& color, Ancla ancla)
    : texto_(texto), fuente_(fuente), color_(color), ancla_(ancla) {
  medir();
}

void ItemTexto::cambiar_texto(const QString& texto) {
  if (texto == texto_) return;
  prepareGeometryChange();
  texto_ = texto;
  medir();
  update();
}

void ItemTexto::medir() {
  const QFontMetricsF metricas(fuente_);
  const qreal ancho = metricas.horizontalAdvance(texto_);
  const qreal alto = metricas.ascent() + metricas.descent();
  const qreal ascenso = metricas.ascent();
  QPointF esquina;  // top-left of the box relative to the anchor point
  switch (ancla_) {
    case Ancla::NorOeste: esquina = {0, 0}; break;
    case Ancla::Centro: esquina = {-ancho / 2, -alto / 2}; break;
    case Ancla::Oeste: esquina = {0, -alto / 2}; break;
    case Ancla::Este: esquina = {-ancho, -alto / 2}; break;
    case Ancla::SurEste: esquina = {-ancho, -alto}; break;
  }
  caja_ = QRectF(esquina, QSizeF(ancho, alto));
  const QRectF tinta = metricas.boundingRect(texto_).translated(caja_.left(), caja_.top() + ascenso);
  dibujo_ = caja_.united(tinta);
  // Shaped at its first paint and kept: the pressed button's flush, and every other
  // repaint of an area under a text, then draws the glyphs without shaping the text again
  // (drawText shaped it at every paint, a third of a flush). Its pixels are drawText's.
  estatico_.setTextFormat(Qt::PlainText);
  estatico_.setText(texto_);
}

void ItemTexto::paint(QPainter* pintor, const QStyleOptionGraphicsItem*, QWidget*) {
  pintor->setFont(fuente_);
  pintor->setPen(color_);
  pintor->drawStaticText(caja_.topLeft(), estatico_);  // the layout's top is the box's
}

}  // namespace quorvane
