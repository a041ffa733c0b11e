#include "board/imagenes_vips.h"

#include <vips/vips.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

// What libvips says through GLib's log while a picture is read. The default handler
// would print it on stderr, dozens of lines for one truncated file; it is kept here
// instead and the first message becomes part of the reader's reason. libvips may log
// from its worker threads, hence the lock.
std::mutex& mutex_avisos() {
  static std::mutex m;
  return m;
}
std::string& avisos_vips() {
  static std::string texto;
  return texto;
}

void recoger_aviso(const gchar* /*dominio*/, GLogLevelFlags /*nivel*/, const gchar* mensaje,
                   gpointer /*datos*/) {
  std::lock_guard<std::mutex> candado(mutex_avisos());
  if (avisos_vips().empty() && mensaje != nullptr) avisos_vips() = mensaje;
}

std::string tomar_aviso() {
  std::lock_guard<std::mutex> candado(mutex_avisos());
  return std::exchange(avisos_vips(), std::string());
}

void iniciar_vips() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    // libvips loads its optional format modules at init (HEIF, JPEG XL, ImageMagick,
    // OpenSlide, PDF), and with them some thirty more shared libraries: about 20 ms and
    // 6 MB at every start, for pictures that are all PNG, which the core library reads.
    // The modules are looked for under $VIPSHOME/lib; a home without them keeps them out.
    g_setenv("VIPSHOME", "/nonexistent/quorvane-no-vips-modules", TRUE);
    VIPS_INIT("quorvane");
    // One worker: ~30 small pictures are read once each at start, and a pool of one
    // thread per core only costs wake-ups (most of the start's samples, when measured).
    vips_concurrency_set(1);
    // Each picture is read once; the operation cache would only hold memory and could
    // hand back an old decode of a file rewritten under the same name.
    vips_cache_set_max(0);
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_CRITICAL),
                      recoger_aviso, nullptr);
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
  // Replaces the held image by the result of the next operation.
  void reemplazar(VipsImage* nueva) {
    if (p_ != nullptr) g_object_unref(p_);
    p_ = nueva;
  }

 private:
  VipsImage* p_ = nullptr;
};

// Texts on one line: newlines to spaces, trailing blanks dropped.
std::string en_una_linea(std::string texto) {
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == ' ')) texto.pop_back();
  for (char& c : texto) {
    if (c == '\n') c = ' ';
  }
  return texto;
}

// libvips' error buffer and its first logged warning as one line, both then cleared.
std::string error_vips() {
  std::string texto = en_una_linea(vips_error_buffer());
  vips_error_clear();
  const std::string aviso = en_una_linea(tomar_aviso());
  if (!aviso.empty() && texto.find(aviso) == std::string::npos) {
    texto += texto.empty() ? aviso : " (" + aviso + ")";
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

// The whole file in memory, read with one open. libvips opening the file by name would
// open it again for every format it sniffs and once more for the pixels.
bool leer_archivo(const std::filesystem::path& ruta, std::vector<char>& bytes, std::string& error) {
  std::ifstream entrada(ruta, std::ios::binary);
  if (!entrada) {
    error = "no se puede abrir el archivo";
    return false;
  }
  entrada.seekg(0, std::ios::end);
  const std::streamoff largo = entrada.tellg();
  if (largo < 0) {
    error = "no se puede leer el archivo";
    return false;
  }
  entrada.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(largo));
  if (largo > 0 && !entrada.read(bytes.data(), largo)) {
    error = "no se puede leer el archivo";
    return false;
  }
  return true;
}

// Opens the picture from `bytes` (header only: no pixel is decoded here), refuses absurd
// sizes, and sets up the conversion to 8-bit sRGB with 3 or 4 bands. A truncated or
// damaged file then fails where its pixels are computed, in a_qimage, instead of being
// filled in with black and a warning per missing tile.
bool abrir_srgb(const std::vector<char>& bytes, Ref& imagen, ErrorLectura& error) {
  iniciar_vips();
  imagen.reemplazar(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on",
                                               VIPS_FAIL_ON_TRUNCATED, "access",
                                               VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (imagen.get() == nullptr) return false;
  const int w = vips_image_get_width(imagen.get());
  const int h = vips_image_get_height(imagen.get());
  if (w > kLadoMaximoImagen || h > kLadoMaximoImagen) {
    error.demasiado_grande = true;
    error.motivo = "la imagen mide " + std::to_string(w) + " x " + std::to_string(h) +
                   " píxeles, más de " + std::to_string(kLadoMaximoImagen) + " por lado";
    return false;
  }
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

// Runs the pipeline: the file is decoded, scaled and converted in one pass, straight
// into the QImage's rows. Pixels are computed here, so this is where a truncated or
// corrupt file fails.
std::optional<QImage> a_qimage(Ref& imagen) {
  if (vips_image_get_bands(imagen.get()) != 4) {
    vips_error("quorvane", "se esperaban 4 bandas, hay %d", vips_image_get_bands(imagen.get()));
    return std::nullopt;
  }
  const int w = vips_image_get_width(imagen.get());
  const int h = vips_image_get_height(imagen.get());
  QImage resultado(w, h, QImage::Format_RGBA8888);
  if (resultado.isNull()) return std::nullopt;
  // A QImage row is padded to 4 bytes, which 4 bands of 8 bits already are.
  Ref memoria(vips_image_new_from_memory(resultado.bits(), static_cast<size_t>(resultado.sizeInBytes()),
                                         w, h, 4, VIPS_FORMAT_UCHAR));
  if (memoria.get() == nullptr) return std::nullopt;
  if (vips_image_write(imagen.get(), memoria.get()) != 0) return std::nullopt;
  return resultado;
}

// Shared tail of both readers: the failure's reason, or the image.
//
// libvips' error buffer and the warnings kept above are process-wide, and button pictures
// are read on a helper thread while the background is read here. So only the background
// reader (`motivo_de_vips`) takes the library's text, clearing it when it starts; the
// other reader leaves both alone and gives a fixed reason (a failed button picture is
// replaced silently anyway). Were both broken at once, the background's reason could
// carry the other file's message as well, never lose its own.
std::optional<QImage> terminar(bool ok, Ref& imagen, ErrorLectura& error, bool motivo_de_vips) {
  std::optional<QImage> resultado;
  if (ok) resultado = a_qimage(imagen);
  if (!resultado && error.motivo.empty()) {
    error.motivo = motivo_de_vips ? error_vips() : std::string("no es una imagen legible");
  }
  return resultado;
}

void limpiar_mensajes_vips() {
  vips_error_clear();
  tomar_aviso();
}

}  // namespace

std::optional<QImage> leer_imagen_escalada(const std::filesystem::path& ruta, QSize tamano,
                                           ErrorLectura& error) {
  error = {};
  std::vector<char> bytes;
  if (!leer_archivo(ruta, bytes, error.motivo)) return std::nullopt;
  Ref imagen;
  bool ok = abrir_srgb(bytes, imagen, error);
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
  return terminar(ok, imagen, error, false);
}

std::optional<QImage> leer_imagen_con_alfa(const std::filesystem::path& ruta, QSize tamano,
                                           int alfa, ErrorLectura& error) {
  error = {};
  iniciar_vips();
  limpiar_mensajes_vips();
  std::vector<char> bytes;
  if (!leer_archivo(ruta, bytes, error.motivo)) return std::nullopt;
  Ref imagen;
  bool ok = abrir_srgb(bytes, imagen, error);
  ok = ok && paso(imagen, [](VipsImage* in, VipsImage** out) {
         return vips_extract_band(in, out, 0, "n", 3, nullptr);
       });
  ok = ok && escalar_exacto(imagen, tamano);
  ok = ok && a_uchar(imagen);
  ok = ok && paso(imagen, [&](VipsImage* in, VipsImage** out) {
         return vips_bandjoin_const1(in, out, static_cast<double>(alfa), nullptr);
       });
  return terminar(ok, imagen, error, true);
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
