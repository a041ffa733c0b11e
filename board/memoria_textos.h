#pragma once
// Measurements of canvas texts, kept by font and text.
#include <QFont>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <cstddef>
#include <vector>

namespace quorvane {

// What a text measures in a font, and its layout for drawing.
struct MedidaTexto {
  qreal ancho = 0;     // advance width
  qreal ascenso = 0;   // the font's ascent
  qreal descenso = 0;  // the font's descent
  QRectF tinta;        // the glyphs' ink, relative to the left end of the baseline
  // Shaped at its first paint; copies share that layout, so every item showing this text
  // in this font draws it without shaping it again.
  QStaticText estatico;
};

// The measurements of the texts a canvas has shown, by font and text. The prediction display
// is made anew at every call with one of a few texts, and measuring a text (shaping it twice)
// was most of the cost of making one. Used on the interface thread only; bounded, it starts
// again empty when full.
class MemoriaTextos {
 public:
  const MedidaTexto& medida(const QFont& fuente, const QString& texto);

 private:
  struct Entrada {
    QFont fuente;
    QString texto;
    MedidaTexto medida;
  };
  static constexpr std::size_t kEntradas = 64;
  std::vector<Entrada> entradas_;
};

}  // namespace quorvane
