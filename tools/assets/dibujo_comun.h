#pragma once

// Helpers shared by the picture generators: the lettering face and small path shapes.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QString>

namespace quorvane::imagenes {

// Liberation Sans Bold, loaded from its file when present so that the pictures do not
// depend on what the font configuration would substitute. `pixeles`: size in pixels.
QFont fuente_negrita(int pixeles);

// Largest pixel size (at most `maximo`) at which `texto` fits in `ancho` pixels.
int tamano_que_cabe(const QString& texto, double ancho, int maximo);

// Card suits as filled paths centred on `centro`, `tamano` pixels tall.
enum class Palo { picas, corazones, diamantes, treboles };
QPainterPath palo(Palo tipo, QPointF centro, double tamano);

// Linear mix of two colours, t in [0, 1], alpha included.
QColor mezclar(const QColor& a, const QColor& b, double t);

}  // namespace quorvane::imagenes
