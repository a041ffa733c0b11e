#include "board/colores_x11.h"

#include <QString>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace quorvane {
namespace {

// The names the board uses, with their X11 rgb.txt values. Keys are lower case without
// spaces ("dark blue" and "DarkBlue" are one colour in X11).
constexpr std::array<std::pair<std::string_view, QRgb>, 11> kTabla{{
    {"white", 0xFFFFFF},
    {"black", 0x000000},
    {"red", 0xFF0000},
    {"green", 0x00FF00},
    {"blue", 0x0000FF},
    {"darkblue", 0x00008B},
    {"darkgreen", 0x006400},
    {"lightgray", 0xD3D3D3},
    {"lightgrey", 0xD3D3D3},
    {"gray70", 0xB3B3B3},
    {"grey70", 0xB3B3B3},
}};

}  // namespace

QColor color_x11(std::string_view nombre) {
  if (!nombre.empty() && nombre.front() == '#') {
    return QColor::fromString(QString::fromUtf8(nombre.data(), static_cast<qsizetype>(nombre.size())));
  }
  std::string clave;
  for (char c : nombre) {
    if (c != ' ') clave.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  for (const auto& [nombre_tabla, rgb] : kTabla) {
    if (nombre_tabla == clave) return QColor::fromRgb(rgb);
  }
  return QColor();
}

}  // namespace quorvane
