#pragma once
// A small RGB raster for the evaluator's plot: filled rectangles and vertical spans, thick
// and dashed lines, text in a built-in 5 × 7 capital-letter font, and the PNG file (libpng).
// Pixels outside the clip rectangle (the whole image unless set) are left alone.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvane {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};

class Trama {
 public:
  Trama(int ancho, int alto, Color fondo);

  int ancho() const { return ancho_; }
  int alto() const { return alto_; }
  Color en(int x, int y) const;  // black outside the image

  // Clip rectangle, bounds inclusive; cortar_nada() goes back to the whole image.
  void cortar(int x0, int y0, int x1, int y1);
  void cortar_nada();

  void punto(int x, int y, Color c);
  void rectangulo(int x0, int y0, int x1, int y1, Color c);  // filled, bounds inclusive, any order
  // From (x0, y0) to (x1, y1), `grosor` pixels wide; with `trazo` > 0, dashes and gaps of
  // that many steps along the line.
  void linea(double x0, double y0, double x1, double y1, Color c, int grosor = 1, int trazo = 0);
  // Text with its top-left corner at (x, y), each font pixel `escala` pixels wide; lower-case
  // letters are drawn as capitals, characters the font lacks as blanks.
  void texto(int x, int y, std::string_view texto, Color c, int escala = 1);
  static int ancho_texto(std::string_view texto, int escala = 1);
  static constexpr int kAltoLetra = 7;

  // RGB rows, top first.
  const std::vector<std::uint8_t>& pixeles() const { return pixeles_; }

 private:
  int ancho_, alto_;
  int x0_, y0_, x1_, y1_;  // clip
  std::vector<std::uint8_t> pixeles_;
};

// Writes `trama` as an 8-bit RGB PNG. Throws ErrorEvaluacion naming `nombre` (the file,
// when empty).
void guardar_png(const Trama& trama, const std::filesystem::path& archivo, const std::filesystem::path& nombre = {});

}  // namespace quorvane
