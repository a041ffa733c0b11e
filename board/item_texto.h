#pragma once
// A one-line text placed by an anchor point. The box is the text's advance width by the
// font's ascent + descent, so "left middle" puts the left edge on the point with the box
// centred vertically on it. The item takes the pointer over that whole box; its bounding
// rectangle also holds the glyphs' ink where a glyph reaches past the box, so that
// repainting that rectangle clears every pixel the text drew.
#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QStaticText>
#include <QString>

#include "board/lienzo.h"
#include "board/memoria_textos.h"

namespace quorvane {

class ItemTexto : public QGraphicsItem {
 public:
  enum { Type = UserType + 1 };

  // Measurements are taken from `memoria`, the canvas's, used while the item is made or
  // given a new text.
  ItemTexto(const QString& texto, const QFont& fuente, const QColor& color, Ancla ancla,
            MemoriaTextos& memoria);

  int type() const override { return Type; }
  QRectF boundingRect() const override { return dibujo_; }
  // The box in item coordinates: advance width by ascent + descent.
  const QRectF& caja() const { return caja_; }
  void paint(QPainter* pintor, const QStyleOptionGraphicsItem* opcion, QWidget* widget) override;

  void cambiar_texto(const QString& texto);
  const QString& texto() const { return texto_; }
  const QFont& fuente() const { return fuente_; }
  const QColor& color() const { return color_; }

 private:
  void medir();  // box, drawn area and layout from the text's measurement

  MemoriaTextos& memoria_;
  QString texto_;
  QFont fuente_;
  QColor color_;
  Ancla ancla_;
  QRectF caja_;     // in item coordinates; the item's pos() is the anchor point
  QRectF dibujo_;   // caja_ united with the glyphs' ink
  QStaticText estatico_;  // the text's layout, made at its first paint (MedidaTexto)
};

}  // namespace quorvane
