#include "board/imagenes_vips.h"

#include <vips/vips.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace quorvane {
namespace {

void iniciar_vips() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    VIPS_INIT("quorvane");
    // Each picture is read once; the operation cache would only hold memory and could
    // hand back an old decode of a file rewritten under the same name.
    vips_cache_set_max(0);
  });
}

// Owns one VipsImage reference.
class Ref {
 public:
  Ref() = default;
  explicit Ref(VipsImage* imagen) : p_(imagen) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p_ != nullptr) g_object_unref(p_);
  }
  VipsImage* get() const { return p_; }
  VipsImage** salida() { return &p_; }  // for vips_* out parameters; must be empty
  // Replaces the held image by the result of the next operation.
  void reemplazar(VipsImage* nueva) {
    if (p_ != nullptr) g_object_unref(p_);
    p_ = nueva;
  }

 private:
  VipsImage* p_ = nullptr;
};

// libvips' error buffer as one line, then cleared.
std::string error_vips() {
  std::string texto = vips_error_buffer();
  vips_error_clear();
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == ' ')) texto.pop_back();
  for (char& c : texto) {
    if (c == '\n') c = ' ';
  }
  return texto.empty() ? std::string("error desconocido del lector de imágenes") : texto;
}

// Runs one vips operation `op(entrada, &salida)` and makes its output the held image.
template <typename Op>
bool paso(Ref& imagen, Op&& op) {
  VipsImage* salida = nullptr;
  if (op(imagen.get(), &salida) != 0) return false;
  imagen.reemplazar(salida);
  return true;
}

// Scales to exactly `tamano`. vips_resize rounds the output size itself, which can come
// out one pixel short or long; crop or extend the edge to the exact size.
bool escalar_exacto(Ref& imagen, QSize tamano) {
  const double hscale = static_cast<double>(tamano.width()) / vips_image_get_width(imagen.get());
  const double vscale = static_cast<double>(tamano.height()) / vips_image_get_height(imagen.get());
  if (!paso(imagen, [&](VipsImage* in, VipsImage** out) {
        return vips_resize(in, out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
                           nullptr);
      }))
    return false;
  const int w = vips_image_get_width(imagen.get());
  const int h = vips_image_get_height(imagen.get());
  if (w == tamano.width() && h == tamano.height()) return true;
  if (w >= tamano.width() && h >= tamano.height()) {
    return paso(imagen, [&](VipsImage* in, VipsImage** out) {
      return vips_crop(in, out, 0, 0, tamano.width(), tamano.height(), nullptr);
    });
  }
  // At least one side short: extend by copying the edge, then crop the other side.
  if (!paso(imagen, [&](VipsImage* in, VipsImage** out) {
        return vips_embed(in, out, 0, 0, std::max(w, tamano.width()), std::max(h, tamano.height()),
                          "extend", VIPS_EXTEND_COPY, nullptr);
      }))
    return false;
  return paso(imagen, [&](VipsImage* in, VipsImage** out) {
    return vips_crop(in, out, 0, 0, tamano.width(), tamano.height(), nullptr);
  });
}

// Opens the file and brings it to 8-bit sRGB with 3 or 4 bands.
bool abrir_srgb(const std::filesystem::path& ruta, Ref& imagen) {
  iniciar_vips();
  imagen.reemplazar(vips_image_new_from_file(ruta.c_str(), nullptr));
  if (imagen.get() == nullptr) return false;
  return paso(imagen, [](VipsImage* in, VipsImage** out) {
    return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

bool a_uchar(Ref& imagen) {
  if (vips_image_get_format(imagen.get()) == VIPS_FORMAT_UCHAR) return true;
  if (!paso(imagen, [](VipsImage* in, VipsImage** out) {
        return vips_round(in, out, VIPS_OPERATION_ROUND_RINT, nullptr);
      }))
    return false;
  return paso(imagen, [](VipsImage* in, VipsImage** out) {
    return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
  });
}

// Copies a 4-band uchar image into a QImage. Pixels are computed here, so this is where
// a truncated or corrupt file fails.
std::optional<QImage> a_qimage(Ref& imagen) {
  if (vips_image_get_bands(imagen.get()) != 4) {
    vips_error("quorvane", "se esperaban 4 bandas, hay %d", vips_image_get_bands(imagen.get()));
    return std::nullopt;
  }
  size_t bytes = 0;
  void* memoria = vips_image_write_to_memory(imagen.get(), &bytes);
  if (memoria == nullptr) return std::nullopt;
  const int w = vips_image_get_width(imagen.get());
  const int h = vips_image_get_height(imagen.get());
  QImage resultado(w, h, QImage::Format_RGBA8888);
  const auto* origen = static_cast<const uchar*>(memoria);
  for (int y = 0; y < h; ++y) {
    std::memcpy(resultado.scanLine(y), origen + static_cast<size_t>(y) * w * 4,
                static_cast<size_t>(w) * 4);
  }
  g_free(memoria);
  return resultado;
}

}  // namespace

std::optional<QImage> leer_imagen_escalada(const std::filesystem::path& ruta, QSize tamano,
                                           std::string& error) {
  Ref imagen;
  bool ok = abrir_srgb(ruta, imagen);
  if (ok && vips_image_get_bands(imagen.get()) == 3) {
    ok = paso(imagen, [](VipsImage* in, VipsImage** out) {
      return vips_bandjoin_const1(in, out, 255.0, nullptr);
    });
  }
  // Scale premultiplied so that transparent pixels do not bleed their colour into edges.
  ok = ok && paso(imagen, [](VipsImage* in, VipsImage** out) {
         return vips_premultiply(in, out, nullptr);
       });
  ok = ok && escalar_exacto(imagen, tamano);
  ok = ok && paso(imagen, [](VipsImage* in, VipsImage** out) {
         return vips_unpremultiply(in, out, nullptr);
       });
  ok = ok && a_uchar(imagen);
  std::optional<QImage> resultado;
  if (ok) resultado = a_qimage(imagen);
  if (!resultado) error = error_vips();
  return resultado;
}

std::optional<QImage> leer_imagen_con_alfa(const std::filesystem::path& ruta, QSize tamano,
                                           int alfa, std::string& error) {
  Ref imagen;
  bool ok = abrir_srgb(ruta, imagen);
  ok = ok && paso(imagen, [](VipsImage* in, VipsImage** out) {
         return vips_extract_band(in, out, 0, "n", 3, nullptr);
       });
  ok = ok && escalar_exacto(imagen, tamano);
  ok = ok && a_uchar(imagen);
  ok = ok && paso(imagen, [&](VipsImage* in, VipsImage** out) {
         return vips_bandjoin_const1(in, out, static_cast<double>(alfa), nullptr);
       });
  std::optional<QImage> resultado;
  if (ok) resultado = a_qimage(imagen);
  if (!resultado) error = error_vips();
  return resultado;
}

QImage imagen_lisa(QSize tamano, const QColor& color) {
  QImage imagen(tamano, QImage::Format_RGB888);
  imagen.fill(color);
  return imagen;
}

}  // namespace quorvane

// ---------------------------------------------------------------------------------------
// Thread sanitizer builds: libvips decodes and scales on its own worker threads and
// synchronises them through glib, whose futex-based locks the sanitizer cannot see, so
// every picture read would be reported as a race inside libvips, glib, libpng or zlib.
// QtCore likewise: a call posted from a worker and an event posted by the interface
// thread both touch the thread's posted-event list under QtCore's own lock, and the xcb
// platform plugin reads X events on a thread of its own. None of these libraries is
// instrumented; ignore what their own calls do. Races in our code are still reported.
// This is the project's only list of thread sanitizer suppressions.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libvips.so.42\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libpng16.so.16\n"
         "called_from_lib:libspng.so.0\n"
         "called_from_lib:libz.so.1\n"
         "called_from_lib:liborc-0.4.so.0\n"
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6XcbQpa.so.6\n"
         "called_from_lib:libxcb.so.1\n"
         "called_from_lib:libfontconfig.so.1\n"
         "called_from_lib:libfreetype.so.6\n"
         "race:libvips.so.42\n"
         "race:libglib-2.0.so.0\n";
}
#endif
