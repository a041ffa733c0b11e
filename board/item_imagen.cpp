#include "board/item_imagen.h"

#include <QPixmap>

namespace quorvane {

ItemImagen::ItemImagen(const QImage& imagen, Ancla ancla) : ancla_(ancla) {
  setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
  cambiar_imagen(imagen);
}

void ItemImagen::cambiar_imagen(const QImage& imagen) {
  imagen_ = imagen;
  setPixmap(QPixmap::fromImage(imagen));
  const qreal w = imagen.width();
  const qreal h = imagen.height();
  switch (ancla_) {
    case Ancla::NorOeste: setOffset(0, 0); break;
    case Ancla::Centro: setOffset(-w / 2, -h / 2); break;
    case Ancla::Oeste: setOffset(0, -h / 2); break;
    case Ancla::Este: setOffset(-w, -h / 2); break;
    case Ancla::SurEste: setOffset(-w, -h); break;
  }
}

}  // namespace quorvane
