#pragma once

#include <QImage>

namespace quorvane::imagenes {

// "FONDO_2.PNG": green table felt, drawn at 670 x 926, twice the 335 x 463 board; the file
// holds it scaled to the board's size by the board's own reader.
// The board lays it at alpha 95/255 over white, so it is drawn with full contrast: a soft
// radial light, fibre noise, a faint lattice of card suits and a thin gold rail.
QImage dibujar_fondo();

}  // namespace quorvane::imagenes
