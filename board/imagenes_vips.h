#pragma once
// Reading pictures through libvips and handing them to Qt. Every read scales to an exact
// size with the lanczos3 kernel (aspect ratio not kept) and returns straight
// (non-premultiplied) RGBA, 8 bits per channel.
#include <QImage>
#include <QSize>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// The picture at `ruta` scaled to exactly `tamano`, transparency kept (opaque when the
// file has none). On failure: no image, and `error` holds the reader's reason on one line.
std::optional<QImage> leer_imagen_escalada(const std::filesystem::path& ruta, QSize tamano,
                                           std::string& error);

// Like leer_imagen_escalada, but the file's own transparency is dropped and every pixel
// gets the alpha `alfa` (0..255).
std::optional<QImage> leer_imagen_con_alfa(const std::filesystem::path& ruta, QSize tamano,
                                           int alfa, std::string& error);

// An opaque RGB image (three channels, no alpha) of `tamano` filled with `color`.
QImage imagen_lisa(QSize tamano, const QColor& color);

}  // namespace quorvane
