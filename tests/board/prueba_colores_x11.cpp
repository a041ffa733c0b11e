// color_x11: the X11 names the board draws with resolve to X11's values, not to Qt's CSS
// names of the same spelling.
#include <gtest/gtest.h>

#include "board/colores_x11.h"

namespace quorvane::prueba {
namespace {

TEST(ColoresX11, namesResolveToX11ValuesNotCss) {
  struct Caso {
    const char* nombre;
    QRgb rgb;
  };
  const Caso casos[] = {{"white", 0xFFFFFF},     {"black", 0x000000},  {"red", 0xFF0000},
                        {"green", 0x00FF00},     {"blue", 0x0000FF},   {"dark blue", 0x00008B},
                        {"dark green", 0x006400}, {"light gray", 0xD3D3D3}, {"gray70", 0xB3B3B3},
                        {"DarkGreen", 0x006400}, {"#D4A017", 0xD4A017}, {"#1C1C1C", 0x1C1C1C}};
  for (const Caso& c : casos) {
    EXPECT_EQ(color_x11(c.nombre), QColor::fromRgb(c.rgb)) << c.nombre;
  }
  EXPECT_FALSE(color_x11("no such colour").isValid());
}

}  // namespace
}  // namespace quorvane::prueba
