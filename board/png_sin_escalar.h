#pragma once
// The short way for a PNG that is already at the size it is shown at: decoded with libpng
// (which Qt has loaded anyway), without libvips, with exactly the pixels libvips' reading
// and scaling would give it. Anything it is not sure of is left to libvips. And the size a
// PNG declares, read off its first bytes, so that a far larger one is refused unread.
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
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

// Bytes of a file's start that medida_declarada_png needs: the signature and IHDR's width
// and height.
inline constexpr std::size_t kBytesMedidaPng = 24;

// Width and height as a PNG's IHDR declares them, from the first kBytesMedidaPng bytes of
// its file; nothing when `n` bytes at `bytes` are not the start of a PNG. Nothing is
// checked beyond that (not even the CRC): it tells how large a picture claims to be.
std::optional<std::pair<std::uint32_t, std::uint32_t>> medida_declarada_png(const char* bytes, std::size_t n);

}  // namespace quorvane
