#pragma once

#include <QImage>

namespace quorvane::imagenes {

inline constexpr int kNivelesFuerza = 7;

// Strength picture for `nivel` (1..7), 100 x 100 with transparency: a dial of seven arc
// segments over 270 degrees, the first `nivel` lit from green through gold to red, the
// rest dim, and the level digit in the middle. `escala` 2 draws it at 200 x 200, the same
// picture for screens of two device pixels to the pixel.
QImage dibujar_fuerza(int nivel, int escala = 1);

}  // namespace quorvane::imagenes
