#pragma once
// Pictures for screens of two device pixels to the pixel (QT_SCALE_FACTOR=2, a HiDPI
// desktop): the background and each button and strength picture of the resource folder
// have a twin drawn at twice the size, named with "@2x" before the extension
// ("A_tie_normal_2@2x.png"). The board shows it at the size of the plain one, one picture
// pixel to each device pixel, rather than the plain picture enlarged. tools/assets draws both.
#include <string>

namespace quorvane {

inline constexpr int kEscalaDoble = 2;

// "X.png" -> "X@2x.png"; a name without an extension gets "@2x" at its end.
inline std::string nombre_a_doble_tamano(const std::string& nombre) {
  const std::size_t barra = nombre.find_last_of('/');
  const std::size_t punto = nombre.find_last_of('.');
  if (punto == std::string::npos || (barra != std::string::npos && punto < barra) || punto == 0 ||
      punto == barra + 1) {
    return nombre + "@2x";
  }
  return nombre.substr(0, punto) + "@2x" + nombre.substr(punto);
}

}  // namespace quorvane
