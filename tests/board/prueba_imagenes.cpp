// Reading pictures. Those that cannot be shown (missing, no picture, truncated, or a header
// announcing an absurd size) become the grey placeholder, from the loader and on the built
// board, or fail the build for the background; the image library prints nothing of its
// own, and a refused size's reason reaches our own line. The size limit follows the size
// a picture is shown at. Pictures already at their size are read without libvips, with
// libvips' very pixels (leer_png_sin_escalar).
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "board/imagenes_dobles.h"
#include "board/imagenes_vips.h"
#include "board/png_sin_escalar.h"
#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// Everything written to file descriptor 2 while `f` runs (the C library's stderr, where
// GLib prints its warnings).
template <typename F>
std::string salida_de_error_durante(F&& f) {
  std::fflush(stderr);
  FILE* captura = std::tmpfile();
  const int copia = ::dup(2);
  ::dup2(::fileno(captura), 2);
  try {
    f();
  } catch (...) {
    std::fflush(stderr);
    ::dup2(copia, 2);
    ::close(copia);
    std::fclose(captura);
    throw;
  }
  std::fflush(stderr);
  ::dup2(copia, 2);
  ::close(copia);
  std::string texto;
  std::rewind(captura);
  char bloque[4096];
  for (std::size_t n; (n = std::fread(bloque, 1, sizeof bloque, captura)) > 0;) texto.append(bloque, n);
  std::fclose(captura);
  return texto;
}

void escribir_bytes(const std::filesystem::path& ruta, const std::string& bytes) {
  std::ofstream(ruta, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A noisy RGBA picture as PNG bytes; noise keeps the pixel data large, so a cut lands in
// the middle of the compressed rows.
std::string png_con_ruido(QSize tamano) {
  QImage imagen(tamano, QImage::Format_ARGB32);
  QRandomGenerator azar(7);
  for (int y = 0; y < tamano.height(); ++y) {
    for (int x = 0; x < tamano.width(); ++x) imagen.setPixel(x, y, azar.generate());
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(imagen.save(&buffer, "PNG"));
  return bytes.toStdString();
}

// ---- hand-made PNG files ----

void anadir_u32(std::string& s, uint32_t v) {
  for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void anadir_bloque(std::string& png, const char tipo[4], const std::string& datos) {
  anadir_u32(png, static_cast<uint32_t>(datos.size()));
  std::string cuerpo(tipo, 4);
  cuerpo += datos;
  png += cuerpo;
  anadir_u32(png, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(cuerpo.data()), static_cast<uInt>(cuerpo.size()))));
}

// Signature and IHDR of a `w` x `h` picture: 8-bit RGB, or 1-bit grey when `un_bit`.
std::string cabecera_png(uint32_t w, uint32_t h, bool un_bit) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  anadir_u32(ihdr, w);
  anadir_u32(ihdr, h);
  ihdr += un_bit ? std::string("\x01\x00", 2) : std::string("\x08\x02", 2);  // depth, colour type
  ihdr += std::string("\x00\x00\x00", 3);  // deflate, adaptive filters, no interlace
  anadir_bloque(png, "IHDR", ihdr);
  return png;
}

// A complete, valid black 1-bit picture of `w` x `h`. A flat picture compresses about a
// thousand to one, so 30000 x 30000 is some 100 KB on disk.
std::string png_plano_un_bit(uint32_t w, uint32_t h) {
  std::string png = cabecera_png(w, h, true);
  const std::string fila(1 + (w + 7) / 8, '\0');  // filter byte "none", then the bits
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  std::string comprimido;
  std::vector<Bytef> salida(1 << 16);
  auto vaciar = [&] {
    comprimido.append(reinterpret_cast<const char*>(salida.data()), salida.size() - z.avail_out);
    z.next_out = salida.data();
    z.avail_out = static_cast<uInt>(salida.size());
  };
  z.next_out = salida.data();
  z.avail_out = static_cast<uInt>(salida.size());
  for (uint32_t y = 0; y < h; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(fila.data()));
    z.avail_in = static_cast<uInt>(fila.size());
    while (z.avail_in > 0) {
      deflate(&z, Z_NO_FLUSH);
      if (z.avail_out == 0) vaciar();
    }
  }
  while (deflate(&z, Z_FINISH) != Z_STREAM_END) vaciar();
  vaciar();
  deflateEnd(&z);
  anadir_bloque(png, "IDAT", comprimido);
  anadir_bloque(png, "IEND", "");
  return png;
}

// Header of an RGB picture of `w` x `h` and the first bytes of its pixel data; the rest
// of the file is missing.
std::string png_solo_cabecera(uint32_t w, uint32_t h) {
  std::string png = cabecera_png(w, h, false);
  anadir_u32(png, 1000);  // an IDAT announced at 1000 bytes, of which only a few follow
  png += "IDAT";
  png += std::string("\x78\x9c\x63\x60", 4);
  return png;
}

// How a file's size is judged from its header.
enum class Medida {
  admitida,
  sobre_8192,        // more than 8192 a side: no picture at all
  sobre_lo_mostrado  // a picture, far larger than it is shown
};

// A picture file as a case: its bytes for the size it is read at, or none for a file that
// is not there.
struct CasoArchivo {
  const char* nombre;
  std::function<std::optional<std::string>(QSize pedido)> bytes;
  Medida medida;
};

// Writes the case's file at `ruta` (or leaves it out).
void escribir_caso(const CasoArchivo& c, const std::filesystem::path& ruta, QSize pedido) {
  std::filesystem::remove(ruta);
  if (const std::optional<std::string> bytes = c.bytes(pedido)) escribir_bytes(ruta, *bytes);
}

// `png` with a few bytes in the middle of its first IDAT's data flipped and that chunk's
// CRC made right again: the chunk list is sound, the compressed rows are not. libpng
// refuses such rows; libvips reads them (as garbage), as it always has.
std::string con_filas_danadas(std::string png) {
  const std::size_t idat = png.find("IDAT");
  EXPECT_NE(idat, std::string::npos);
  const auto* p = reinterpret_cast<const unsigned char*>(png.data() + idat - 4);
  const uint32_t largo = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  for (std::size_t k = 0; k < 16; ++k) png[idat + 4 + largo / 2 + k] = static_cast<char>(png[idat + 4 + largo / 2 + k] ^ 0x5A);
  const uint32_t crc =
      uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + idat), static_cast<uInt>(4 + largo)));
  std::string cola;
  anadir_u32(cola, crc);
  png.replace(idat + 4 + largo, 4, cola);
  return png;
}

// Broken files; the first is of exactly the size it is read at, so that a reader that
// skips the scaling for such pictures sees it first.
std::vector<CasoArchivo> archivos_rotos() {
  return {
      {"at the asked size, truncated",
       [](QSize pedido) {
         const std::string entero = png_con_ruido(pedido);
         return entero.substr(0, entero.size() / 2);
       },
       Medida::admitida},

      {"truncated in its pixel data",
       [](QSize) {
         const std::string entero = png_con_ruido({200, 150});
         return entero.substr(0, entero.size() * 6 / 10);
       },
       Medida::admitida},
      {"truncated right after its header", [](QSize) { return png_solo_cabecera(200, 150); }, Medida::admitida},
      {"30000 x 30000, header and a few bytes", [](QSize) { return png_solo_cabecera(30000, 30000); },
       Medida::sobre_8192},
      {"30000 x 30000, complete and flat", [](QSize) { return png_plano_un_bit(30000, 30000); }, Medida::sobre_8192},
      {"8193 x 1, complete", [](QSize) { return png_plano_un_bit(8193, 1); }, Medida::sobre_8192},
      {"1 x 8193, complete", [](QSize) { return png_plano_un_bit(1, 8193); }, Medida::sobre_8192},
      // Below the absolute limit, far above the shown size: some 2.6 s each to decode and
      // scale, which kept the window away for 20 s with every picture at this size.
      {"8192 x 8192, header and a few bytes", [](QSize) { return png_solo_cabecera(8192, 8192); },
       Medida::sobre_lo_mostrado},
      {"8192 x 8192, complete and flat", [](QSize) { return png_plano_un_bit(8192, 8192); },
       Medida::sobre_lo_mostrado},
  };
}

// Every way a button or level picture can fail to be one: not there, not a picture, and
// the broken and oversized files above.
std::vector<CasoArchivo> imagenes_que_no_valen() {
  std::vector<CasoArchivo> casos = {
      {"missing", [](QSize) { return std::optional<std::string>(); }, Medida::admitida},
      {"not a picture", [](QSize) { return std::string("not a picture"); }, Medida::admitida},
  };
  for (CasoArchivo& c : archivos_rotos()) casos.push_back(std::move(c));
  return casos;
}

// The one line a refused size gives: a warning naming the file (not its folder) and the
// limit it passed. Any other failure is silent, as a missing file is.
void comprobar_lineas(const CasoArchivo& c, const std::vector<std::string>& lineas,
                      const std::vector<std::pair<std::string, QSize>>& archivos, const std::string& carpeta) {
  if (c.medida == Medida::admitida) {
    EXPECT_TRUE(lineas.empty()) << lineas.front();
    return;
  }
  ASSERT_EQ(lineas.size(), archivos.size());
  for (std::size_t k = 0; k < archivos.size(); ++k) {
    const std::string& linea = lineas[k];
    const auto& [archivo, pedido] = archivos[k];
    EXPECT_EQ(linea.rfind("ADVERTENCIA: ", 0), 0u) << linea;
    EXPECT_NE(linea.find("'" + archivo + "'"), std::string::npos) << linea;
    const std::string limite = c.medida == Medida::sobre_8192
                                   ? std::string("más de 8192 por lado")
                                   : "para mostrarla a " + std::to_string(pedido.width()) + " x " +
                                         std::to_string(pedido.height()) + " se leen hasta 1024 x 1024";
    EXPECT_NE(linea.find(limite), std::string::npos) << linea;
    EXPECT_NE(linea.find("; se muestra un recuadro gris."), std::string::npos) << linea;
    EXPECT_EQ(linea.find(carpeta), std::string::npos) << linea;
  }
}

void comprobar_gris(const QImage& imagen, QSize tamano) {
  EXPECT_EQ(imagen.size(), tamano);
  EXPECT_EQ(imagen.format(), QImage::Format_RGB888);
  EXPECT_FALSE(imagen.hasAlphaChannel());
  for (QPoint p : {QPoint(0, 0), QPoint(tamano.width() / 2, tamano.height() / 2),
                   QPoint(tamano.width() - 1, tamano.height() - 1)}) {
    EXPECT_EQ(imagen.pixelColor(p), QColor(0x80, 0x80, 0x80)) << p.x() << "," << p.y();
  }
}

// A picture that is missing, no picture, broken or absurd is the grey placeholder of the
// requested size, read without a word from the library on stderr. Only a refused size is
// worth a line of ours (the file is a picture, just not one we will decode: 30000 x 30000
// took tens of seconds and gigabytes); a damaged file is silent like a missing one.
TEST(Imagenes, aPictureThatCannotBeShownIsTheGreyPlaceholderFromTheLoader) {
  for (const CasoArchivo& c : imagenes_que_no_valen()) {
    SCOPED_TRACE(c.nombre);
    const QSize pedido(123, 92);
    EntornoTablero e;
    escribir_caso(c, e.ruta("roto.png"), pedido);
    QImage imagen;
    const std::string ruido =
        salida_de_error_durante([&] { imagen = e.tablero->cargar_imagen_segura("roto.png", pedido); });
    EXPECT_EQ(ruido, "");
    comprobar_gris(imagen, pedido);
    comprobar_lineas(c, e.lineas, {{"roto.png", pedido}}, e.dir.path().toStdString());
  }
}

// The same through the board's own start, for PLAYER's resting picture (the row of buttons
// is placed from its height) and a strength picture: each is the placeholder where the
// picture would have been, the pictures beside them are read, the buttons keep their
// places and still enter their plays, and a refused size is reported once per file.
TEST(Imagenes, aPictureThatCannotBeShownIsTheGreyPlaceholderOnTheBuiltBoard) {
  const std::vector<std::pair<std::string, QSize>> rotos = {{"A_Player_Azul_normal_3.png", {123, 92}},
                                                            {"imagen_banker_3.png", {100, 100}}};
  for (const CasoArchivo& c : imagenes_que_no_valen()) {
    SCOPED_TRACE(c.nombre);
    EntornoTablero e;
    for (const auto& [archivo, pedido] : rotos) escribir_caso(c, e.ruta(archivo), pedido);
    const std::string ruido = salida_de_error_durante([&] { e.construir(); });
    // Qt's offscreen platform says it cannot raise a window; the image library says nothing.
    EXPECT_EQ(ruido.find("VIPS"), std::string::npos) << ruido;
    const Tablero& t = *e.tablero;
    ASSERT_EQ(t.imagenes().size(), 24u);
    comprobar_gris(t.imagenes()[0], {123, 92});
    comprobar_gris(e.lienzo().imagen(t.player_image_id), {123, 92});
    EXPECT_EQ(t.imagenes()[1].pixelColor(40, 40), color_de_archivo("A_Player_Azul_intermedio_3.png"));
    comprobar_gris(t.imagenes_fuerza.at("BANKER")[2], {100, 100});
    EXPECT_EQ(t.imagenes_fuerza.at("BANKER")[3].pixelColor(50, 50), color_de_archivo("imagen_banker_4.png"));
    comprobar_lineas(c, e.lineas, rotos, e.dir.path().toStdString());

    const std::pair<IdItem, QPointF> esquinas[] = {
        {t.player_image_id, {11, 37.1}}, {t.tie_image_id, {121, 39.4}}, {t.banker_image_id, {209.7, 37.1}}};
    for (const auto& [id, esquina] : esquinas) {
      EXPECT_NEAR(e.lienzo().caja(id).left(), esquina.x(), 1e-9);
      EXPECT_NEAR(e.lienzo().caja(id).top(), esquina.y(), 1e-9);
    }
    e.clic({60, 80});
    e.clic({165, 80});
    e.clic({280, 80});
    EXPECT_EQ(e.receptor.jugadas, (std::vector<std::string>{"PLAYER", "TIE", "BANKER"}));
  }
}

// A broken background fails the build with the reason, before any window, and so does
// one of more than 8192 a side; one only far larger than it is shown is a picture put
// there on purpose, as a button's is: the board comes up over a grey background (alpha
// 95, as the picture would have had) and says why.
TEST(Imagenes, brokenOrHugeBackgroundFailsTheBuildAndAFarLargerOneIsShownGrey) {
  for (const CasoArchivo& c : archivos_rotos()) {
    SCOPED_TRACE(c.nombre);
    EntornoTablero e;
    escribir_caso(c, e.ruta("FONDO_2.PNG"), QSize(335, 463));
    std::string mensaje;
    const std::string ruido = salida_de_error_durante([&] {
      try {
        e.construir();
      } catch (const ErrorFondo& error) {
        mensaje = error.what();
      }
    });
    EXPECT_EQ(ruido.find("VIPS"), std::string::npos) << ruido;
    if (c.medida == Medida::sobre_lo_mostrado) {
      EXPECT_EQ(mensaje, "");
      ASSERT_NE(e.tablero->ventana(), nullptr);
      const QImage& fondo = e.tablero->fondo_tk;
      EXPECT_EQ(fondo.size(), QSize(335, 463));
      for (QPoint p : {QPoint(0, 0), QPoint(167, 231), QPoint(334, 462)}) {
        EXPECT_EQ(fondo.pixelColor(p), QColor(0x80, 0x80, 0x80, 95)) << p.x() << "," << p.y();
      }
      ASSERT_EQ(e.lineas.size(), 1u);
      const std::string& linea = e.lineas[0];
      EXPECT_EQ(linea.rfind("ADVERTENCIA: Imagen 'FONDO_2.PNG' no usada: la imagen mide ", 0), 0u) << linea;
      EXPECT_NE(linea.find("para mostrarla a 335 x 463 se leen hasta 2680 x 3704; se muestra un fondo gris."),
                std::string::npos)
          << linea;
      continue;
    }
    EXPECT_EQ(ruido, "");
    ASSERT_FALSE(mensaje.empty()) << "no ErrorFondo";
    EXPECT_NE(mensaje.find("'FONDO_2.PNG'"), std::string::npos) << mensaje;
    EXPECT_EQ(mensaje.find('\n'), std::string::npos) << mensaje;
    if (c.medida == Medida::sobre_8192) {
      EXPECT_NE(mensaje.find("más de 8192 por lado"), std::string::npos) << mensaje;
    } else {
      // The background's reason is the reader's own message, not a stock phrase.
      EXPECT_EQ(mensaje.find("no es una imagen legible"), std::string::npos) << mensaje;
    }
    EXPECT_EQ(e.tablero->ventana(), nullptr);
  }
}

// Every picture at 8192 x 8192, the largest size once read: the board is built with the
// placeholders, one line each, without decoding any of them. Before, the 24 pictures
// were decoded and scaled, and the window waited 20 s for them.
TEST(Imagenes, everyPictureFarLargerThanShownGivesTheBoardWithPlaceholdersAndALineEach) {
  EntornoTablero e;
  const std::string enorme = png_plano_un_bit(8192, 8192);
  std::vector<std::string> archivos = archivos_botones();
  for (const char* lado : {"player", "banker"})
    for (int k = 1; k <= 7; ++k) archivos.push_back("imagen_" + std::string(lado) + "_" + std::to_string(k) + ".png");
  archivos.push_back("FONDO_2.PNG");
  for (const std::string& a : archivos) escribir_bytes(e.ruta(a), enorme);
  e.construir();
  const Tablero& t = *e.tablero;
  ASSERT_EQ(t.imagenes().size(), 24u);
  for (std::size_t k = 0; k < t.imagenes().size(); ++k) {
    if (k == 9) continue;  // the PASS image, made, not read
    const QImage& imagen = t.imagenes()[k];
    EXPECT_EQ(imagen.pixelColor(imagen.width() / 2, imagen.height() / 2), QColor(0x80, 0x80, 0x80)) << k;
  }
  EXPECT_EQ(t.fondo_tk.pixelColor(100, 100), QColor(0x80, 0x80, 0x80, 95));
  ASSERT_EQ(e.lineas.size(), archivos.size());
  std::sort(archivos.begin(), archivos.end());
  std::vector<std::string> nombrados;
  for (const std::string& linea : e.lineas) {
    const std::size_t a = linea.find('\''), b = linea.find('\'', a + 1);
    ASSERT_NE(b, std::string::npos) << linea;
    nombrados.push_back(linea.substr(a + 1, b - a - 1));
    EXPECT_NE(linea.find("la imagen mide 8192 x 8192 píxeles"), std::string::npos) << linea;
  }
  std::sort(nombrados.begin(), nombrados.end());
  EXPECT_EQ(nombrados, archivos);
}

// The limit follows the size a picture is shown at: eight times each side, never below
// 1024, and 8192 whatever the size, inclusive. Thin flat pictures keep every case cheap.
TEST(Imagenes, theSizeLimitFollowsTheShownSizeAndIsInclusive) {
  struct Caso {
    QSize mostrada;
    QSize archivo;
    const char* limite;  // what the line says of it; nullptr: read
  };
  const Caso casos[] = {
      {{100, 100}, {1024, 2}, nullptr}, {{100, 100}, {1025, 2}, "se leen hasta 1024 x 1024;"},
      {{100, 100}, {2, 1024}, nullptr}, {{100, 100}, {2, 1025}, "se leen hasta 1024 x 1024;"},
      {{335, 463}, {2680, 2}, nullptr}, {{335, 463}, {2681, 2}, "se leen hasta 2680 x 3704;"},
      {{335, 463}, {2, 3704}, nullptr}, {{335, 463}, {2, 3705}, "se leen hasta 2680 x 3704;"},
      {{2000, 40}, {8192, 2}, nullptr}, {{2000, 40}, {8193, 2}, "más de 8192 por lado;"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.archivo.width() << " x " << c.archivo.height() << " shown at "
                                    << c.mostrada.width() << " x " << c.mostrada.height());
    EntornoTablero e;
    escribir_bytes(e.ruta("limite.png"),
                   png_plano_un_bit(uint32_t(c.archivo.width()), uint32_t(c.archivo.height())));
    const QImage imagen = e.tablero->cargar_imagen_segura("limite.png", c.mostrada);
    EXPECT_EQ(imagen.size(), c.mostrada);
    const QColor centro = imagen.pixelColor(c.mostrada.width() / 2, c.mostrada.height() / 2);
    if (c.limite == nullptr) {
      EXPECT_EQ(centro, QColor(0, 0, 0));
      EXPECT_TRUE(e.lineas.empty()) << e.lineas.front();
    } else {
      EXPECT_EQ(centro, QColor(0x80, 0x80, 0x80));
      ASSERT_EQ(e.lineas.size(), 1u);
      EXPECT_NE(e.lineas[0].find(c.limite), std::string::npos) << e.lineas[0];
    }
  }
}

// ---- pictures already at their size: read without libvips, with libvips' pixels ----

// Noise over every channel, alpha 0 and 255 included, in the QImage format that Qt saves
// as the PNG kind wanted.
std::string png_de(QSize tamano, QImage::Format formato, quint32 semilla) {
  QImage imagen(tamano, QImage::Format_ARGB32);
  QRandomGenerator azar(semilla);
  for (int y = 0; y < tamano.height(); ++y) {
    for (int x = 0; x < tamano.width(); ++x) {
      quint32 argb = azar.generate();
      if (x == 0) argb &= 0x00FFFFFF;                // alpha 0 with a colour
      if (x == 1) argb |= 0xFF000000;                // opaque
      imagen.setPixel(x, y, argb);
    }
  }
  if (formato == QImage::Format_Indexed8) {
    imagen = imagen.convertToFormat(formato, Qt::ThresholdDither);
  } else {
    imagen = imagen.convertToFormat(formato);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(imagen.save(&buffer, "PNG"));
  return bytes.toStdString();
}

// `png` with one more chunk right after its IHDR (8 bytes of signature, 25 of IHDR).
std::string con_bloque(std::string png, const char tipo[4], const std::string& datos) {
  std::string bloque;
  anadir_bloque(bloque, tipo, datos);
  return png.insert(33, bloque);
}

std::vector<char> en_vector(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<char> bytes_de(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Both readers, through the file: the one the board uses and libvips alone. Equal bytes
// in every row, or the short way would change how a picture looks.
void comparar_con_vips(const std::filesystem::path& ruta, QSize tamano, std::optional<int> alfa) {
  ErrorLectura e1, e2;
  const std::optional<QImage> corta = alfa ? leer_imagen_con_alfa(ruta, tamano, *alfa, e1)
                                           : leer_imagen_escalada(ruta, tamano, e1);
  const std::optional<QImage> vips = alfa ? leer_imagen_con_alfa(ruta, tamano, *alfa, e2, Lector::solo_vips)
                                          : leer_imagen_escalada(ruta, tamano, e2, Lector::solo_vips);
  ASSERT_TRUE(vips) << e2.motivo;
  ASSERT_TRUE(corta) << e1.motivo;
  ASSERT_EQ(corta->format(), vips->format());
  ASSERT_EQ(corta->size(), vips->size());
  for (int y = 0; y < vips->height(); ++y) {
    ASSERT_EQ(std::memcmp(corta->constScanLine(y), vips->constScanLine(y), std::size_t(4 * vips->width())), 0)
        << "row " << y;
  }
}

TEST(LecturaSinEscalar, plainPicturesAtTheirSizeAreReadWithoutLibvipsAndGiveItsPixels) {
  struct Caso {
    const char* nombre;
    QImage::Format formato;
    std::optional<int> alfa;
  } casos[] = {
      {"RGBA, transparency kept", QImage::Format_ARGB32, std::nullopt},
      {"RGB, transparency kept", QImage::Format_RGB888, std::nullopt},
      {"RGBA, alpha 95 on every pixel", QImage::Format_ARGB32, 95},
      {"RGB, alpha 95 on every pixel", QImage::Format_RGB888, 95},
  };
  EntornoTablero e;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const QSize tamano(37, 29);
    const std::string png = png_de(tamano, c.formato, 11);
    EXPECT_TRUE(leer_png_sin_escalar(en_vector(png), tamano, c.alfa)) << "not taken the short way";
    escribir_bytes(e.ruta("caso.png"), png);
    comparar_con_vips(e.ruta("caso.png"), tamano, c.alfa);
  }
}

// What the short way must leave to libvips. Each is still read, by libvips, as before.
TEST(LecturaSinEscalar, picturesItIsNotSureOfAreLeftToLibvips) {
  const QSize tamano(37, 29);
  struct Caso {
    const char* nombre;
    std::string png;
  } casos[] = {
      {"another size", png_de(QSize(38, 29), QImage::Format_ARGB32, 12)},
      {"16 bits a channel", png_de(tamano, QImage::Format_RGBA64, 13)},
      {"a palette", png_de(tamano, QImage::Format_Indexed8, 14)},
      {"a gamma chunk", con_bloque(png_de(tamano, QImage::Format_ARGB32, 15), "gAMA", std::string("\x00\x00\xea\x60", 4))},
      {"a transparency key", con_bloque(png_de(tamano, QImage::Format_RGB888, 18), "tRNS", std::string(6, '\x10'))},
      {"an unknown chunk", con_bloque(png_de(tamano, QImage::Format_ARGB32, 19), "quOr", "x")},
      {"bytes after IEND", png_de(tamano, QImage::Format_ARGB32, 16) + "extra"},
      {"damaged rows", con_filas_danadas(png_de(tamano, QImage::Format_ARGB32, 17))},
  };
  EntornoTablero e;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_FALSE(leer_png_sin_escalar(en_vector(c.png), tamano, std::nullopt));
    EXPECT_FALSE(leer_png_sin_escalar(en_vector(c.png), tamano, 95));
  }
  // Read by libvips all the same, scaled where the size differs.
  escribir_bytes(e.ruta("otro.png"), casos[0].png);
  ErrorLectura error;
  const std::optional<QImage> escalada = leer_imagen_escalada(e.ruta("otro.png"), tamano, error);
  ASSERT_TRUE(escalada) << error.motivo;
  EXPECT_EQ(escalada->size(), tamano);
}

// The shipped pictures are stored at the size the board shows them at and plain enough,
// so that a start never loads libvips; and they look exactly as libvips shows them. So are
// the buttons' and levels' "@2x" twins at twice that size, for a start on a screen of ratio 2.
TEST(LecturaSinEscalar, everyShippedPictureIsReadWithoutLibvips) {
  const std::filesystem::path assets = std::filesystem::path(QUORVANE_SOURCE_DIR) / "assets";
  const QSize lado(123, 92), tie(93, 88), nivel(100, 100);
  std::vector<std::pair<std::string, QSize>> archivos = {
      {"A_Player_Azul_normal_3.png", lado},      {"A_Player_Azul_intermedio_3.png", lado},
      {"A_Player_Azul_presionado_1.png", lado},  {"A_tie_normal_2.png", tie},
      {"A_tie_intermedio_1.png", tie},           {"A_tie_presionado_1.png", tie},
      {"A_Banker_Boton_Cursor_Intermedio.png", lado}, {"A_Banker_Boton_Normal.png", lado},
      {"A_Banker_Boton_Presionado.png", lado}};
  for (const char* lado_nivel : {"player", "banker"})
    for (int k = 1; k <= 7; ++k) archivos.emplace_back("imagen_" + std::string(lado_nivel) + "_" + std::to_string(k) + ".png", nivel);
  for (const auto& [nombre, tamano] : archivos) {
    for (const auto& [archivo, medida] : {std::pair(nombre, tamano), std::pair(nombre_a_doble_tamano(nombre), tamano * 2)}) {
      SCOPED_TRACE(archivo);
      EXPECT_TRUE(leer_png_sin_escalar(bytes_de(assets / archivo), medida, std::nullopt))
          << archivo << " is not stored at " << medida.width() << " x " << medida.height();
      comparar_con_vips(assets / archivo, medida, std::nullopt);
    }
  }
  EXPECT_TRUE(leer_png_sin_escalar(bytes_de(assets / "FONDO_2.PNG"), QSize(335, 463), 95)) << "FONDO_2.PNG is not stored at 335 x 463";
  comparar_con_vips(assets / "FONDO_2.PNG", QSize(335, 463), 95);
}

}  // namespace
}  // namespace quorvane::prueba
