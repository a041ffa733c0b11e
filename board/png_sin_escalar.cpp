/*
 * Decodes a plain PNG in two stages: a walk over the raw chunks that accepts only a narrow kind of
 * file, then libpng's simplified reader, which writes straight into the QImage's memory. The walk
 * comes first, so libpng is given only bytes whose header already matches the requested size. A
 * refusal at either stage gives an empty optional, and nothing is kept between calls. The declared
 * size can also be read alone, without the walk.
 */
#include "board/png_sin_escalar.h"

#include <png.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace quorvane {
namespace {

// PNG stores integers most significant byte first. Each byte is widened before its shift, so a
// high first byte cannot overflow a signed int. The bytes 00 00 01 4F give 335.
std::uint32_t grande_endian(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

// Compares exactly four bytes, as a chunk type in the file has no terminator. IHDR is not in the
// list, so a second one is refused by the walk.
bool tipo_permitido(const unsigned char* tipo) {
  static constexpr std::array<const char*, 7> kBloquesPermitidos = {"IDAT", "IEND", "pHYs", "tEXt",
                                                                     "zTXt", "iTXt", "tIME"};
  for (const char* p : kBloquesPermitidos)
    if (std::memcmp(tipo, p, 4) == 0) return true;
  return false;
}

constexpr unsigned char kFirmaPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Walks the chunk list without decoding anything (the CRCs are libpng's to check).
bool estructura_simple(const std::vector<char>& bytes, QSize tamano) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // 25 is the whole IHDR chunk: length 4, type 4, data 13, CRC 4. Testing `n` first keeps the
  // fixed offsets below inside the buffer.
  if (n < 8 + 25 || std::memcmp(p, kFirmaPng, 8) != 0) return false;
  // IHDR: length 13, width, height, depth, colour type, compression, filter, interlace.
  const unsigned char* ihdr = p + 8;
  if (grande_endian(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
  const unsigned char* d = ihdr + 8;
  if (grande_endian(d) != std::uint32_t(tamano.width()) || grande_endian(d + 4) != std::uint32_t(tamano.height()))
    return false;
  const unsigned char profundidad = d[8], color = d[9];
  // Colour type 2 is RGB and 6 is RGBA.
  if (profundidad != 8 || (color != 2 && color != 6) || d[10] != 0 || d[11] != 0 || d[12] != 0) return false;
  std::size_t i = 8 + 25;
  bool hay_datos = false;
  // `i` never passes `n`, so the unsigned subtraction cannot wrap. 12 bytes are the smallest
  // chunk: length, type and CRC around no data.
  while (n - i >= 12) {
    const std::uint32_t largo = grande_endian(p + i);
    const unsigned char* tipo = p + i + 4;
    // Compared by subtraction, so a huge declared length cannot overflow a sum. With 20 bytes
    // left, `largo` may be 8 at most.
    if (largo > n - i - 12 || !tipo_permitido(tipo)) return false;
    i += 12 + std::size_t(largo);
    if (std::memcmp(tipo, "IDAT", 4) == 0) hay_datos = true;
    if (std::memcmp(tipo, "IEND", 4) == 0) return hay_datos && largo == 0 && i == n;
  }
  // Reached when the bytes run out before an IEND, as in a truncated file.
  return false;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> medida_declarada_png(const char* bytes, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  // IHDR's type stands at byte 12, after the signature and the chunk's length, which is not
  // checked here.
  if (n < kBytesMedidaPng || std::memcmp(p, kFirmaPng, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0)
    return std::nullopt;
  return std::pair{grande_endian(p + 16), grande_endian(p + 20)};
}

std::optional<QImage> leer_png_sin_escalar(const std::vector<char>& bytes, QSize tamano,
                                           std::optional<int> alfa) {
  if (tamano.isEmpty() || !estructura_simple(bytes, tamano)) return std::nullopt;
  QImage imagen(tamano, QImage::Format_RGBA8888);
  if (imagen.isNull()) return std::nullopt;
  // The simplified API keeps its errors and warnings in `lectura.message`; it prints nothing.
  png_image lectura;
  // libpng needs the structure zeroed and its version set before the first call.
  std::memset(&lectura, 0, sizeof lectura);
  lectura.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&lectura, bytes.data(), bytes.size()) == 0) {
    png_image_free(&lectura);
    return std::nullopt;
  }
  lectura.format = PNG_FORMAT_RGBA;
  // The size is compared again before the pixels are read, because libpng fills the image's buffer
  // by the size it found itself.
  if (int(lectura.width) != tamano.width() || int(lectura.height) != tamano.height() ||
      png_image_finish_read(&lectura, nullptr, imagen.bits(), png_int_32(imagen.bytesPerLine()), nullptr) == 0 ||
      lectura.warning_or_error != 0) {  // a warning too: libvips may see the file otherwise
    png_image_free(&lectura);
    return std::nullopt;
  }
  for (int y = 0; y < imagen.height(); ++y) {
    unsigned char* fila = imagen.scanLine(y);
    for (int x = 0; x < imagen.width(); ++x) {
      unsigned char* px = fila + 4 * x;
      // A pixel (10, 20, 30, 0) becomes (10, 20, 30, 95) with `alfa` 95 and (0, 0, 0, 0) without
      // it. The cast keeps only the low eight bits, so `alfa` belongs in 0 to 255.
      if (alfa) {
        px[3] = static_cast<unsigned char>(*alfa);
      } else if (px[3] == 0) {
        px[0] = px[1] = px[2] = 0;
      }
    }
  }
  return imagen;
}

}  // namespace quorvane
