#include "board/memoria_textos.h"

#include <QFontMetricsF>

namespace quorvane {

namespace {

MedidaTexto medir_texto(const QFont& fuente, const QString& texto) {
  const QFontMetricsF metricas(fuente);
  MedidaTexto m;
  m.ancho = metricas.horizontalAdvance(texto);
  m.ascenso = metricas.ascent();
  m.descenso = metricas.descent();
  m.tinta = metricas.boundingRect(texto);
  // Shaped at its first paint and kept: the pressed button's flush, and every other
  // repaint of an area under a text, then draws the glyphs without shaping the text again
  // (drawText shaped it at every paint, a third of a flush). Its pixels are drawText's.
  m.estatico.setTextFormat(Qt::PlainText);
  m.estatico.setText(texto);
  return m;
}

}  // namespace

const MedidaTexto& MemoriaTextos::medida(const QFont& fuente, const QString& texto) {
  for (const Entrada& e : entradas_) {
    if (e.texto == texto && e.fuente == fuente) return e.medida;
  }
  if (entradas_.size() >= kEntradas) entradas_.clear();
  entradas_.push_back(Entrada{fuente, texto, medir_texto(fuente, texto)});
  return entradas_.back().medida;
}

}  // namespace quorvane
