/*
 * Draws a simple plot image in memory and writes it as a PNG. Lines and text are built from filled
 * rectangles, which in turn set single pixels, so one clip rectangle limits all the drawing.
 * Pixels are three bytes each, row after row from the top with no padding, and the PNG writer
 * passes these rows to libpng as they are.
 */
#include "walk_forward/trama.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "walk_forward/registro_entrada.h"

namespace quorvane {

namespace {

// The font: seven rows of five pixels per character, '#' set.
struct Letra {
  char c;
  const char* filas[7];
};
// The drawing code reads filas[f][k] for seven rows and five columns without checking lengths, so
// a new character needs seven strings of five characters.
constexpr Letra kLetras[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"###  ", "#  # ", "#   #", "#   #", "#   #", "#  # ", "###  "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'%', {"##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
};
constexpr int kAnchoLetra = 5;
constexpr int kEspacioLetras = 1;

// Lower case is drawn with the capital's shape. A character without an entry, such as the space,
// gives nullptr, and the caller leaves its cell blank.
const Letra* letra(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (const Letra& l : kLetras)
    if (l.c == c) return &l;
  return nullptr;
}

}  // namespace

// Sizes below 1 become 1, so the image has at least one pixel and the clip limits are valid
// positions. The clip starts as the whole image.
Trama::Trama(int ancho, int alto, Color fondo)
    : ancho_(std::max(1, ancho)),
      alto_(std::max(1, alto)),
      x0_(0),
      y0_(0),
      x1_(ancho_ - 1),
      y1_(alto_ - 1),
      pixeles_(std::size_t(ancho_) * std::size_t(alto_) * 3) {
  for (std::size_t i = 0; i < pixeles_.size(); i += 3) {
    pixeles_[i] = fondo.r;
    pixeles_[i + 1] = fondo.g;
    pixeles_[i + 2] = fondo.b;
  }
}

// Checks the image's bounds, not the clip; a position outside gives a default Color.
Color Trama::en(int x, int y) const {
  if (x < 0 || y < 0 || x >= ancho_ || y >= alto_) return {};
  // In an image 100 wide, x 2 and y 1 give (100 + 2) * 3 = 306, the position of the red byte.
  const std::size_t i = (std::size_t(y) * std::size_t(ancho_) + std::size_t(x)) * 3;
  return {pixeles_[i], pixeles_[i + 1], pixeles_[i + 2]};
}

// Takes two opposite corners in either order, both included. Clamping them to the image is what
// lets punto test the clip alone before it indexes the pixels. An area wholly outside shrinks to
// the nearest edge row or column, not to an empty clip.
void Trama::cortar(int x0, int y0, int x1, int y1) {
  x0_ = std::clamp(std::min(x0, x1), 0, ancho_ - 1);
  x1_ = std::clamp(std::max(x0, x1), 0, ancho_ - 1);
  y0_ = std::clamp(std::min(y0, y1), 0, alto_ - 1);
  y1_ = std::clamp(std::max(y0, y1), 0, alto_ - 1);
}

void Trama::cortar_nada() { cortar(0, 0, ancho_ - 1, alto_ - 1); }

void Trama::punto(int x, int y, Color c) {
  if (x < x0_ || x > x1_ || y < y0_ || y > y1_) return;
  const std::size_t i = (std::size_t(y) * std::size_t(ancho_) + std::size_t(x)) * 3;
  pixeles_[i] = c.r;
  pixeles_[i + 1] = c.g;
  pixeles_[i + 2] = c.b;
}

// Both corners are included and may come in either order. Cutting to the clip first keeps the
// loops to visible pixels; when the two areas do not meet, a start exceeds its end and nothing is
// drawn.
void Trama::rectangulo(int x0, int y0, int x1, int y1, Color c) {
  const int xa = std::max(std::min(x0, x1), x0_), xb = std::min(std::max(x0, x1), x1_);
  const int ya = std::max(std::min(y0, y1), y0_), yb = std::min(std::max(y0, y1), y1_);
  for (int y = ya; y <= yb; ++y)
    for (int x = xa; x <= xb; ++x) punto(x, y, c);
}

void Trama::linea(double x0, double y0, double x1, double y1, Color c, int grosor, int trazo) {
  // A NaN or infinite coordinate has no pixel to round to, so such a line is skipped.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  // One step per pixel along the longer axis, a square brush of `grosor` at each step.
  const double dx = x1 - x0, dy = y1 - y0;
  // At least one step, so a line of no length still draws its point and the divisions by pasos
  // below never divide by zero. From (0,0) to (10,3) there are 10 steps and 11 brushes; step 5
  // lands on x 5 and y 1.5, rounded to 2.
  const int pasos = std::max(1, int(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
  if (pasos > 1 << 16) return;  // nothing this plot draws is that long
  // The brush is centred when g is odd: 3 gives desde -1 and covers x-1 to x+1. An even size has
  // its extra pixel to the right and below: 2 gives desde 0 and covers x to x+1.
  const int g = std::max(1, grosor), desde = -(g - 1) / 2;
  for (int i = 0; i <= pasos; ++i) {
    // Dashes count steps, not length: with trazo 4, steps 0 to 3 are drawn, 4 to 7 skipped, 8 to
    // 11 drawn. With 0 the line is solid.
    if (trazo > 0 && (i / trazo) % 2 == 1) continue;
    const int x = int(std::lround(x0 + dx * i / pasos)), y = int(std::lround(y0 + dy * i / pasos));
    rectangulo(x + desde, y + desde, x + desde + g - 1, y + desde + g - 1, c);
  }
}

int Trama::ancho_texto(std::string_view texto, int escala) {
  if (texto.empty()) return 0;
  // The gap after the last character is taken off: three characters at scale 2 take 3 * 6 * 2 - 2
  // = 34 pixels. Bytes are counted, so a character of two bytes in UTF-8 takes two cells.
  return int(texto.size()) * (kAnchoLetra + kEspacioLetras) * escala - kEspacioLetras * escala;
}

// The point (x, y) is the top left corner of the first cell. Each set font pixel becomes a square
// of escala by escala pixels, cut by the clip like any rectangle.
void Trama::texto(int x, int y, std::string_view texto, Color c, int escala) {
  for (char ch : texto) {
    if (const Letra* l = letra(ch)) {
      for (int f = 0; f < kAltoLetra; ++f)
        for (int k = 0; k < kAnchoLetra; ++k)
          if (l->filas[f][k] == '#') rectangulo(x + k * escala, y + f * escala, x + (k + 1) * escala - 1, y + (f + 1) * escala - 1, c);
    }
    // Moves on for characters without a shape too, which keeps the drawn width equal to what
    // ancho_texto reports.
    x += (kAnchoLetra + kEspacioLetras) * escala;
  }
}

// libpng reports a failure with longjmp back to here: this frame holds nothing with a
// destructor, and nothing set after setjmp is read after the jump.
static bool escribir_png(png_structp png, png_infop info, std::FILE* f, const Trama& trama) {
  // Must run before the libpng calls below, since it sets the place they jump back to. It returns
  // 0 on the direct pass and another value after a failure.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(trama.ancho()), png_uint_32(trama.alto()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < trama.alto(); ++y)
    png_write_row(png, const_cast<png_bytep>(trama.pixeles().data() + std::size_t(y) * std::size_t(trama.ancho()) * 3));
  png_write_end(png, info);
  return true;
}

// The file opened and removed is archivo; nombre, when not empty, only replaces it in the error
// messages.
void guardar_png(const Trama& trama, const std::filesystem::path& archivo, const std::filesystem::path& nombre) {
  const std::string citado = "'" + (nombre.empty() ? archivo : nombre).string() + "'";
  std::FILE* f = std::fopen(archivo.c_str(), "wb");
  if (f == nullptr) throw ErrorEvaluacion("No se pudo escribir " + citado + ": " + std::strerror(errno) + ".");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool escrito = png != nullptr && info != nullptr && escribir_png(png, info, f, trama);
  // Reached on success and failure alike, so the libpng structures are released before any throw.
  if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  // Closing writes out what is still buffered, so a full disk may show only here; a failed close
  // therefore counts as a failed write.
  const bool cerrado = std::fclose(f) == 0;
  if (!escrito || !cerrado) {
    // A partly written picture is not left behind. An existing file of that name was already
    // emptied by the open, so its old content is not restored.
    std::remove(archivo.c_str());
    throw ErrorEvaluacion("No se pudo escribir " + citado + ".");
  }
}

}  // namespace quorvane
