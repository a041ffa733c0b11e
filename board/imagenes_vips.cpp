#include "board/imagenes_vips.h"

#include "biblioteca_cargada/biblioteca_cargada.h"
#include "board/png_sin_escalar.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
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

// libvips and the part of glib it is used through, loaded on first use. The program does
// not link them: the library and the seventy-odd others it pulls in (about 40 ms and 14 MB
// at every start, measured on an empty Qt window) are only needed for a picture that must
// be scaled, and the shipped pictures are stored at the size they are shown at.
#define QUORVANE_FUNCIONES_VIPS(X)                                                                    \
  X(vips_version) X(vips_init) X(vips_concurrency_set) X(vips_cache_set_max) X(vips_error_buffer)      \
  X(vips_error_clear) X(vips_error) X(vips_image_get_width) X(vips_image_get_height)                   \
  X(vips_image_get_bands) X(vips_image_get_format) X(vips_image_new_from_buffer)                       \
  X(vips_image_new_from_memory) X(vips_image_write) X(vips_resize) X(vips_crop) X(vips_embed)          \
  X(vips_colourspace) X(vips_round) X(vips_cast) X(vips_bandjoin_const1) X(vips_extract_band)          \
  X(vips_premultiply) X(vips_unpremultiply) X(g_setenv) X(g_log_set_handler) X(g_object_unref)

struct FuncionesVips {
  QUORVANE_FUNCIONES_VIPS(QUORVANE_MIEMBRO_CARGADO)
};

struct CargaVips {
  FuncionesVips f;
  std::string error;  // empty when the library is loaded and set up
};

BibliotecaCargada& biblioteca_vips() {
  static BibliotecaCargada biblioteca(QUORVANE_SONAME_VIPS);
  return biblioteca;
}

CargaVips cargar_e_iniciar_vips() {
  CargaVips carga;
  FuncionesVips& f = carga.f;
  BibliotecaCargada& biblioteca = biblioteca_vips();
  bool ok = biblioteca.abrir()
#define QUORVANE_TOMAR(nombre) && biblioteca.tomar(QUORVANE_NOMBRE_CARGADO(nombre), f.nombre)
      QUORVANE_FUNCIONES_VIPS(QUORVANE_TOMAR);
#undef QUORVANE_TOMAR
  // What VIPS_INIT checks: the library's ABI is the one these headers describe.
  ok = ok && (f.vips_version(3) - f.vips_version(5) == VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE ||
              biblioteca.no_es_la_version());
  if (ok) {
    // libvips loads its optional format modules at init (HEIF, JPEG XL, ImageMagick,
    // OpenSlide, PDF), and with them some thirty more shared libraries: about 20 ms and
    // 6 MB, for pictures that are all PNG, which the core library reads. The modules are
    // looked for under $VIPSHOME/lib; a home without them keeps them out.
    f.g_setenv("VIPSHOME", "/nonexistent/quorvane-no-vips-modules", TRUE);
    ok = f.vips_init("quorvane") == 0 || biblioteca.no_se_pudo_iniciar();
  }
  if (!ok) {
    carga.error = biblioteca.error();
    return carga;
  }
  // One worker: the pictures are small and read once each, and a pool of one thread per
  // core only costs wake-ups.
  f.vips_concurrency_set(1);
  // Each picture is read once; the operation cache would only hold memory and could
  // hand back an old decode of a file rewritten under the same name.
  f.vips_cache_set_max(0);
  f.g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_CRITICAL),
                      recoger_aviso, nullptr);
  return carga;
}

// The library, loaded and set up once for the process (thread-safe); when it cannot be,
// `error` says why.
const CargaVips& carga_vips() {
  static const CargaVips carga = cargar_e_iniciar_vips();
  return carga;
}

// The loaded functions; only called once a reader has checked that the load succeeded.
const FuncionesVips& fv() { return carga_vips().f; }

// Owns one VipsImage reference.
class Ref {
 public:
  Ref() = default;
  explicit Ref(VipsImage* imagen) : p_(imagen) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p_ != nullptr) fv().g_object_unref(p_);
  }
  VipsImage* get() const { return p_; }
  // Replaces the held image by the result of the next operation.
  void reemplazar(VipsImage* nueva) {
    if (p_ != nullptr) fv().g_object_unref(p_);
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
  std::string texto = en_una_linea(fv().vips_error_buffer());
  fv().vips_error_clear();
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
  const double hscale = static_cast<double>(tamano.width()) / fv().vips_image_get_width(imagen.get());
  const double vscale = static_cast<double>(tamano.height()) / fv().vips_image_get_height(imagen.get());
  if (!paso(imagen, [&](VipsImage* in, VipsImage** out) {
        return fv().vips_resize(in, out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
                           nullptr);
      }))
    return false;
  const int w = fv().vips_image_get_width(imagen.get());
  const int h = fv().vips_image_get_height(imagen.get());
  if (w == tamano.width() && h == tamano.height()) return true;
  if (w >= tamano.width() && h >= tamano.height()) {
    return paso(imagen, [&](VipsImage* in, VipsImage** out) {
      return fv().vips_crop(in, out, 0, 0, tamano.width(), tamano.height(), nullptr);
    });
  }
  // At least one side short: extend by copying the edge, then crop the other side.
  if (!paso(imagen, [&](VipsImage* in, VipsImage** out) {
        return fv().vips_embed(in, out, 0, 0, std::max(w, tamano.width()), std::max(h, tamano.height()),
                          "extend", VIPS_EXTEND_COPY, nullptr);
      }))
    return false;
  return paso(imagen, [&](VipsImage* in, VipsImage** out) {
    return fv().vips_crop(in, out, 0, 0, tamano.width(), tamano.height(), nullptr);
  });
}

// False, with the reason, when a picture of `ancho` x `alto` is larger than is read to be
// shown at `mostrada`.
bool medida_admitida(std::uint64_t ancho, std::uint64_t alto, QSize mostrada, ErrorLectura& error) {
  const QSize maxima = medida_maxima_leida(mostrada);
  if (ancho <= std::uint64_t(maxima.width()) && alto <= std::uint64_t(maxima.height())) return true;
  error.demasiado_grande = true;
  const std::string medida = "la imagen mide " + std::to_string(ancho) + " x " + std::to_string(alto) + " píxeles";
  if (ancho > std::uint64_t(kLadoMaximoImagen) || alto > std::uint64_t(kLadoMaximoImagen)) {
    error.sobre_lado_maximo = true;
    error.motivo = medida + ", más de " + std::to_string(kLadoMaximoImagen) + " por lado";
    return false;
  }
  error.motivo = medida + "; para mostrarla a " + std::to_string(mostrada.width()) + " x " +
                 std::to_string(mostrada.height()) + " se leen hasta " + std::to_string(maxima.width()) +
                 " x " + std::to_string(maxima.height());
  return false;
}

// The whole file in memory, read with one open. libvips opening the file by name would
// open it again for every format it sniffs and once more for the pixels. A PNG declaring
// more than is read for `mostrada` is refused from its first bytes, before the rest of
// the file is read (an 8192 x 8192 picture can be 80 MB) and without libvips.
bool leer_archivo(const std::filesystem::path& ruta, QSize mostrada, std::vector<char>& bytes,
                  ErrorLectura& error) {
  std::ifstream entrada(ruta, std::ios::binary);
  if (!entrada) {
    error.motivo = "no se puede abrir el archivo";
    return false;
  }
  entrada.seekg(0, std::ios::end);
  const std::streamoff largo = entrada.tellg();
  if (largo < 0) {
    error.motivo = "no se puede leer el archivo";
    return false;
  }
  entrada.seekg(0, std::ios::beg);
  // The start first, into a buffer of its own: sizing `bytes` for the whole file would
  // already clear that much memory.
  char cabecera[kBytesMedidaPng];
  const std::streamoff inicio = std::min<std::streamoff>(largo, std::streamoff(kBytesMedidaPng));
  if (inicio > 0 && !entrada.read(cabecera, inicio)) {
    error.motivo = "no se puede leer el archivo";
    return false;
  }
  if (const auto medida = medida_declarada_png(cabecera, std::size_t(inicio))) {
    if (!medida_admitida(medida->first, medida->second, mostrada, error)) return false;
  }
  bytes.resize(static_cast<std::size_t>(largo));
  std::copy(cabecera, cabecera + inicio, bytes.begin());
  if (largo > inicio && !entrada.read(bytes.data() + inicio, largo - inicio)) {
    error.motivo = "no se puede leer el archivo";
    return false;
  }
  return true;
}

// Opens the picture from `bytes` (header only: no pixel is decoded here), refuses sizes
// larger than is read for `mostrada` (any format, from the header libvips parses), and
// sets up the conversion to 8-bit sRGB with 3 or 4 bands. A truncated or damaged file
// then fails where its pixels are computed, in a_qimage, instead of being filled in with
// black and a warning per missing tile.
bool abrir_srgb(const std::vector<char>& bytes, QSize mostrada, Ref& imagen, ErrorLectura& error) {
  imagen.reemplazar(fv().vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on",
                                               VIPS_FAIL_ON_TRUNCATED, "access",
                                               VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (imagen.get() == nullptr) return false;
  const int w = fv().vips_image_get_width(imagen.get());
  const int h = fv().vips_image_get_height(imagen.get());
  if (!medida_admitida(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0)), mostrada, error)) return false;
  return paso(imagen, [](VipsImage* in, VipsImage** out) {
    return fv().vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

bool a_uchar(Ref& imagen) {
  if (fv().vips_image_get_format(imagen.get()) == VIPS_FORMAT_UCHAR) return true;
  if (!paso(imagen, [](VipsImage* in, VipsImage** out) {
        return fv().vips_round(in, out, VIPS_OPERATION_ROUND_RINT, nullptr);
      }))
    return false;
  return paso(imagen, [](VipsImage* in, VipsImage** out) {
    return fv().vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
  });
}

// Runs the pipeline: the file is decoded, scaled and converted in one pass, straight
// into the QImage's rows. Pixels are computed here, so this is where a truncated or
// corrupt file fails.
std::optional<QImage> a_qimage(Ref& imagen) {
  if (fv().vips_image_get_bands(imagen.get()) != 4) {
    fv().vips_error("quorvane", "se esperaban 4 bandas, hay %d", fv().vips_image_get_bands(imagen.get()));
    return std::nullopt;
  }
  const int w = fv().vips_image_get_width(imagen.get());
  const int h = fv().vips_image_get_height(imagen.get());
  QImage resultado(w, h, QImage::Format_RGBA8888);
  if (resultado.isNull()) return std::nullopt;
  // A QImage row is padded to 4 bytes, which 4 bands of 8 bits already are.
  Ref memoria(fv().vips_image_new_from_memory(resultado.bits(), static_cast<size_t>(resultado.sizeInBytes()),
                                         w, h, 4, VIPS_FORMAT_UCHAR));
  if (memoria.get() == nullptr) return std::nullopt;
  if (fv().vips_image_write(imagen.get(), memoria.get()) != 0) return std::nullopt;
  return resultado;
}

// Shared tail of both readers: the failure's reason, or the image.
//
// libvips' error buffer and the warnings kept above are process-wide, and the readers may
// run on several threads at once. So only the background reader (`motivo_de_vips`) takes
// the library's text, clearing it when it starts; the other reader leaves both alone and
// gives a fixed reason (a failed button picture is replaced silently anyway). Were both
// broken at once, the background's reason could carry the other file's message as well,
// never lose its own.
std::optional<QImage> terminar(bool ok, Ref& imagen, ErrorLectura& error, bool motivo_de_vips) {
  std::optional<QImage> resultado;
  if (ok) resultado = a_qimage(imagen);
  if (!resultado && error.motivo.empty()) {
    error.motivo = motivo_de_vips ? error_vips() : std::string("no es una imagen legible");
  }
  return resultado;
}

void limpiar_mensajes_vips() {
  fv().vips_error_clear();
  tomar_aviso();
}

// False, with the load's reason, when libvips cannot be had.
bool vips_disponible(ErrorLectura& error) {
  const CargaVips& carga = carga_vips();
  if (carga.error.empty()) return true;
  error.motivo = carga.error;
  return false;
}

std::optional<QImage> escalada_con_vips(const std::vector<char>& bytes, QSize tamano, ErrorLectura& error) {
  Ref imagen;
  bool ok = abrir_srgb(bytes, tamano, imagen, error);
  if (ok && fv().vips_image_get_bands(imagen.get()) == 3) {
    ok = paso(imagen, [](VipsImage* in, VipsImage** out) {
      return fv().vips_bandjoin_const1(in, out, 255.0, nullptr);
    });
  }
  // Scale premultiplied so that transparent pixels do not bleed their colour into edges.
  ok = ok && paso(imagen, [](VipsImage* in, VipsImage** out) {
         return fv().vips_premultiply(in, out, nullptr);
       });
  ok = ok && escalar_exacto(imagen, tamano);
  ok = ok && paso(imagen, [](VipsImage* in, VipsImage** out) {
         return fv().vips_unpremultiply(in, out, nullptr);
       });
  ok = ok && a_uchar(imagen);
  return terminar(ok, imagen, error, false);
}

std::optional<QImage> con_alfa_con_vips(const std::vector<char>& bytes, QSize tamano, int alfa,
                                        ErrorLectura& error) {
  limpiar_mensajes_vips();
  Ref imagen;
  bool ok = abrir_srgb(bytes, tamano, imagen, error);
  ok = ok && paso(imagen, [](VipsImage* in, VipsImage** out) {
         return fv().vips_extract_band(in, out, 0, "n", 3, nullptr);
       });
  ok = ok && escalar_exacto(imagen, tamano);
  ok = ok && a_uchar(imagen);
  ok = ok && paso(imagen, [&](VipsImage* in, VipsImage** out) {
         return fv().vips_bandjoin_const1(in, out, static_cast<double>(alfa), nullptr);
       });
  return terminar(ok, imagen, error, true);
}

// Both readers: the file read once, the short way for a picture already at its size, else
// libvips; `alfa` set, the background's reader.
std::optional<QImage> leer_imagen(const std::filesystem::path& ruta, QSize tamano, std::optional<int> alfa,
                                  ErrorLectura& error, Lector lector) {
  error = {};
  std::vector<char> bytes;
  if (!leer_archivo(ruta, tamano, bytes, error)) return std::nullopt;
  if (lector == Lector::cualquiera) {
    if (std::optional<QImage> directa = leer_png_sin_escalar(bytes, tamano, alfa)) return directa;
  }
  if (!vips_disponible(error)) return std::nullopt;
  return alfa ? con_alfa_con_vips(bytes, tamano, *alfa, error) : escalada_con_vips(bytes, tamano, error);
}

}  // namespace

bool fijar_soname_vips(const std::string& soname) { return biblioteca_vips().fijar_soname(soname); }

QSize medida_maxima_leida(QSize mostrada) {
  const auto lado = [](int mostrado) {
    const std::int64_t veces = std::int64_t(kVecesLadoMostrado) * mostrado;
    return int(std::clamp<std::int64_t>(veces, kLadoLibre, kLadoMaximoImagen));
  };
  return {lado(mostrada.width()), lado(mostrada.height())};
}

std::optional<QImage> leer_imagen_escalada(const std::filesystem::path& ruta, QSize tamano,
                                           ErrorLectura& error, Lector lector) {
  return leer_imagen(ruta, tamano, std::nullopt, error, lector);
}

std::optional<QImage> leer_imagen_con_alfa(const std::filesystem::path& ruta, QSize tamano,
                                           int alfa, ErrorLectura& error, Lector lector) {
  return leer_imagen(ruta, tamano, alfa, error, lector);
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
