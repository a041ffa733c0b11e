#pragma once
// Colour names as the X11 colour database defines them. Several differ from the CSS/SVG
// names Qt knows: X11 "green" is #00FF00 (CSS green is #008000) and X11 "gray" is #BEBEBE
// (CSS gray is #808080), so the board never hands a name straight to QColor.
#include <QColor>
#include <string_view>

namespace quorvane {

// An X11 colour name (case and spaces ignored, as X11 does) or a "#RRGGBB" text.
// Returns an invalid QColor for a name not in the board's table.
QColor color_x11(std::string_view nombre);

}  // namespace quorvane
