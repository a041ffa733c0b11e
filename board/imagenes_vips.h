#pragma once
// Reading pictures and handing them to Qt. Every read scales to an exact size with libvips'
// lanczos3 kernel (aspect ratio not kept) and returns straight (non-premultiplied) RGBA,
// 8 bits per channel. libvips is loaded on the first read that needs it; when it cannot
// be, that read fails with the loader's reason.
#include <QImage>
#include <QSize>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// Pictures larger than this on either side are refused from their header, before any
// pixel is decoded, and taken for no picture at all (a background that large fails the
// start as a damaged one does): the board's pictures are a few hundred pixels, and a flat
// 30000 x 30000 PNG of a few MB would otherwise take tens of seconds and gigabytes to scale.
inline constexpr int kLadoMaximoImagen = 8192;

// Below that, a picture is read only up to kVecesLadoMostrado times the side it is shown
// at, or kLadoLibre pixels where that is more; a larger one is refused from its header
// too, but it is a picture, only far finer than the board shows it. A PNG can only be decoded whole (it has no
// smaller decode), about 40 ms a million pixels here, so an 8192 x 8192 picture takes
// some 2.6 s, and read with every picture at that size the window would wait 20 s. At
// these limits the board's 24 pictures hold at most some 34 million pixels in all, under
// 1.5 s of one core.
inline constexpr int kVecesLadoMostrado = 8;
inline constexpr int kLadoLibre = 1024;

// The largest picture read to be shown at `mostrada`, side by side.
QSize medida_maxima_leida(QSize mostrada);

// Why a read failed, on one line, and whether the file was refused for its size (larger
// than medida_maxima_leida of the size asked for), and among those whether it passes
// kLadoMaximoImagen.
struct ErrorLectura {
  std::string motivo;
  bool demasiado_grande = false;
  bool sobre_lado_maximo = false;
};

// A PNG already at the size asked for, plain enough (see png_sin_escalar.h), is decoded
// without libvips, with the very pixels libvips would give; `solo_vips` always goes
// through libvips (for tests that compare the two).
enum class Lector { cualquiera, solo_vips };

// The picture at `ruta` scaled to exactly `tamano`, transparency kept (opaque when the
// file has none). The file is read once and decoded once; a truncated or damaged file is a
// failure, not a partly black picture. On failure: no image, and `error` says why: our own
// text (the size, an unopenable file, or a fixed "not a readable picture"), since this
// reader may run on several threads at once and libvips' messages are process-wide. The
// image library prints nothing of its own. Safe to call from any thread.
std::optional<QImage> leer_imagen_escalada(const std::filesystem::path& ruta, QSize tamano,
                                           ErrorLectura& error, Lector lector = Lector::cualquiera);

// Like leer_imagen_escalada, but the file's own transparency is dropped and every pixel
// gets the alpha `alfa` (0..255), and a failure's reason is libvips' own message with its
// first warning, on one line (a refused size's is our own, as above).
std::optional<QImage> leer_imagen_con_alfa(const std::filesystem::path& ruta, QSize tamano,
                                           int alfa, ErrorLectura& error, Lector lector = Lector::cualquiera);

// The soname libvips is opened by: by default the one of the library the build found
// (libvips.so.42 on Debian 12). A test sets another before the first read that needs the
// library, to see the board without it. False, and nothing changed, once the library has
// been asked for.
bool fijar_soname_vips(const std::string& soname);

// An opaque RGB image (three channels, no alpha) of `tamano` filled with `color`.
QImage imagen_lisa(QSize tamano, const QColor& color);

}  // namespace quorvane
