#pragma once
// The short way for a PNG that is already at the size it is shown at: decoded with libpng
// (which Qt has loaded anyway), without libvips, with exactly the pixels libvips' reading
// and scaling would give it. Anything it is not sure of is left to libvips.
#include <QImage>
#include <QSize>
#include <optional>
#include <vector>

namespace quorvane {

// The picture in `bytes`, when it is a plain PNG of exactly `tamano`: 8 bits, RGB or RGBA,
// not interlaced, a complete chunk list that ends in IEND at the end of the bytes, and no
// chunk but IHDR, IDAT, IEND, pHYs, tEXt, zTXt, iTXt and tIME (no palette, transparency
// key, gamma, colour profile or significant-bits chunk, which libvips and libpng might
// treat differently). Format_RGBA8888, straight alpha. With `alfa` every pixel gets that
// alpha; without it the file's alpha is kept (255 for RGB) and a fully transparent pixel's
// colour is 0, as libvips' premultiplied scaling leaves it. Anything else, or a decoding
// failure: no image, and nothing is printed; the caller then reads the picture through
// libvips, which gives its reason.
std::optional<QImage> leer_png_sin_escalar(const std::vector<char>& bytes, QSize tamano,
                                           std::optional<int> alfa);

}  // namespace quorvane
