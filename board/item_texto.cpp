/*
 * Lays out a text around its anchor when it is made or changed, through medir, so that paint only
 * draws the stored layout at the stored corner.
 */
#include "board/item_texto.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quorvane {

ItemTexto::ItemTexto(const QString& texto, const QFont& fuente, const QColor& color, Ancla ancla,
                     MemoriaTextos& memoria)
    : memoria_(memoria), texto_(texto), fuente_(fuente), color_(color), ancla_(ancla) {
  medir();
}

void ItemTexto::cambiar_texto(const QString& texto) {
  if (texto == texto_) return;
  // Must come before medir replaces dibujo_: the scene's index still files the item under the old
  // bounding rectangle.
  prepareGeometryChange();
  texto_ = texto;
  medir();
  update();
}

void ItemTexto::medir() {
  const MedidaTexto& m = memoria_.medida(fuente_, texto_);
  const qreal ancho = m.ancho;
  const qreal alto = m.ascenso + m.descenso;
  QPointF esquina;  // top-left of the box relative to the anchor point
  switch (ancla_) {
    case Ancla::NorOeste: esquina = {0, 0}; break;
    case Ancla::Centro: esquina = {-ancho / 2, -alto / 2}; break;
    case Ancla::Oeste: esquina = {0, -alto / 2}; break;
    case Ancla::Este: esquina = {-ancho, -alto / 2}; break;
    case Ancla::SurEste: esquina = {-ancho, -alto}; break;
  }
  caja_ = QRectF(esquina, QSizeF(ancho, alto));
  // The ink is measured from the baseline, which lies m.ascenso below the box's top: centred with
  // ascent 12 and descent 4, the top is -8 and the baseline 4.
  const QRectF tinta = m.tinta.translated(caja_.left(), caja_.top() + m.ascenso);
  dibujo_ = caja_.united(tinta);
  estatico_ = m.estatico;
}

void ItemTexto::paint(QPainter* pintor, const QStyleOptionGraphicsItem*, QWidget*) {
  pintor->setFont(fuente_);
  pintor->setPen(color_);
  pintor->drawStaticText(caja_.topLeft(), estatico_);  // the layout's top is the box's
}

}  // namespace quorvane
