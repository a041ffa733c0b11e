#pragma once
// An image placed by an anchor point. It keeps the QImage it was given (tests and the
// buttons compare against it) and takes the pointer over its whole rectangle,
// transparent pixels included.
#include <QGraphicsPixmapItem>
#include <QImage>

#include "board/lienzo.h"

namespace quorvane {

class ItemImagen : public QGraphicsPixmapItem {
 public:
  enum { Type = UserType + 2 };

  ItemImagen(const QImage& imagen, Ancla ancla);

  int type() const override { return Type; }
  void cambiar_imagen(const QImage& imagen);
  const QImage& imagen() const { return imagen_; }

 private:
  QImage imagen_;
  Ancla ancla_;
};

}  // namespace quorvane
