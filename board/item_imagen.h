#pragma once
// An image placed by an anchor point. It keeps the QImage it was given (tests and the
// buttons compare against it) and takes the pointer over its whole rectangle,
// transparent pixels included.
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QPixmap>
#include <map>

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
  static constexpr std::size_t kPixmapsGuardados = 4;

  QImage imagen_;
  Ancla ancla_;
  std::map<qint64, QPixmap> pixmaps_;  // by QImage::cacheKey, the pictures shown so far
};

}  // namespace quorvane
