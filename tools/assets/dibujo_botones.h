#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace quorvane::imagenes {

enum class EstadoBoton { reposo, encima, presionado };

struct EstiloBoton {
  QString texto;    // "PLAYER", "TIE", "BANKER"
  QSize tamano;     // drawn at the size the board shows it
  QColor base;      // the resting body colour; hover and pressed are derived from it
};

// One outcome button picture with transparent rounded corners. Resting is raised with a
// soft drop shadow; hover is lighter with a glow around the body; pressed is darker,
// shifted 2 px down, with an inset shadow and no gloss. `escala` 2 draws the same picture
// at twice the size, for screens of two device pixels to the pixel: every measure above is
// in the board's pixels.
QImage dibujar_boton(const EstiloBoton& estilo, EstadoBoton estado, int escala = 1);

}  // namespace quorvane::imagenes
