#include "board/item_imagen.h"

#include <QPixmap>

namespace {

// Premultiplied ARGB32 is the raster pixmap's own format, so QPixmap::fromImage copies it
// without a conversion. Qt's converter would split a large image over its thread pool;
// the board keeps all of its drawing on the interface thread.
QImage premultiplicada(const QImage& imagen) {
  if (imagen.format() == QImage::Format_ARGB32_Premultiplied) return imagen;
  QImage salida(imagen.size(), QImage::Format_ARGB32_Premultiplied);
  salida.setDevicePixelRatio(imagen.devicePixelRatio());  // a "@2x" picture stays one
  const bool rgba8888 = imagen.format() == QImage::Format_RGBA8888;  // what the reader makes
  for (int y = 0; y < imagen.height(); ++y) {
    auto* fila = reinterpret_cast<QRgb*>(salida.scanLine(y));
    if (rgba8888) {
      const uchar* p = imagen.constScanLine(y);
      for (int x = 0; x < imagen.width(); ++x, p += 4) fila[x] = qPremultiply(qRgba(p[0], p[1], p[2], p[3]));
    } else {
      for (int x = 0; x < imagen.width(); ++x) fila[x] = qPremultiply(imagen.pixel(x, y));
    }
  }
  return salida;
}

}  // namespace

namespace quorvane {

ItemImagen::ItemImagen(const QImage& imagen, Ancla ancla) : ancla_(ancla) {
  setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
  cambiar_imagen(imagen);
}

void ItemImagen::cambiar_imagen(const QImage& imagen) {
  imagen_ = imagen;
  // A button goes back and forth between its three pictures: each is converted once.
  // A QImage's cache key changes whenever its pixels do, so a key names one content.
  const auto visto = pixmaps_.find(imagen.cacheKey());
  if (visto != pixmaps_.end()) {
    setPixmap(visto->second);
  } else {
    if (pixmaps_.size() >= kPixmapsGuardados) pixmaps_.clear();
    const QPixmap pixmap = QPixmap::fromImage(premultiplicada(imagen));
    pixmaps_.emplace(imagen.cacheKey(), pixmap);
    setPixmap(pixmap);
  }
  // In the canvas's pixels: a picture of device-pixel ratio 2 covers half its pixel size.
  const qreal w = imagen.deviceIndependentSize().width();
  const qreal h = imagen.deviceIndependentSize().height();
  switch (ancla_) {
    case Ancla::NorOeste: setOffset(0, 0); break;
    case Ancla::Centro: setOffset(-w / 2, -h / 2); break;
    case Ancla::Oeste: setOffset(0, -h / 2); break;
    case Ancla::Este: setOffset(-w, -h / 2); break;
    case Ancla::SurEste: setOffset(-w, -h); break;
  }
}

}  // namespace quorvane
