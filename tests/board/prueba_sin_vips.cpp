// Without libvips. Before the picture reader first needs the library, this program asks for
// it under a soname no system has, as on a machine where the package's dependency was
// removed: a picture at its shown size is still read (the shipped ones all are), and one
// that must be scaled fails with the loader's reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "board/imagenes_vips.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

fs::path recurso(const char* nombre) { return fs::path(QUORVANE_SOURCE_DIR) / "assets" / nombre; }

const std::string kSonameAusente = "libquorvane-sin-vips.so.0";

// Once per process, before any read: every test of the program runs without libvips.
void sin_vips() {
  static const bool fijado = fijar_soname_vips(kSonameAusente);
  ASSERT_TRUE(fijado) << "libvips was asked for before the test";
}

TEST(SinVips, picturesAtTheirSizeAreReadAndOnesToScaleFailWithTheReason) {
  sin_vips();
  const std::string falta = "no se pudo cargar " + kSonameAusente + ": ";
  struct Caso {
    const char* archivo;
    QSize tamano;
    bool con_alfa;
    bool leida;
  };
  const Caso casos[] = {
      {"A_tie_normal_2.png", {93, 88}, false, true},
      {"imagen_player_1.png", {100, 100}, false, true},
      {"FONDO_2.PNG", {335, 463}, true, true},
      {"A_tie_normal_2.png", {94, 88}, false, false},
      {"FONDO_2.PNG", {670, 926}, true, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.archivo) + " at " + std::to_string(c.tamano.width()) + " x " +
                 std::to_string(c.tamano.height()));
    ErrorLectura error;
    const auto imagen = c.con_alfa ? leer_imagen_con_alfa(recurso(c.archivo), c.tamano, 95, error)
                                   : leer_imagen_escalada(recurso(c.archivo), c.tamano, error);
    if (c.leida) {
      ASSERT_TRUE(imagen.has_value()) << error.motivo;
      EXPECT_EQ(imagen->size(), c.tamano);
      EXPECT_TRUE(error.motivo.empty()) << error.motivo;
    } else {
      EXPECT_FALSE(imagen.has_value());
      EXPECT_EQ(error.motivo.rfind(falta, 0), 0u) << error.motivo;
      EXPECT_FALSE(error.demasiado_grande);
    }
  }
  EXPECT_FALSE(fijar_soname_vips("libvips.so.42")) << "the soname changed after the library was asked for";
}

// A PNG far larger than it is shown is refused from the first bytes of its file, before
// libvips would be needed: the reason is its size, not the missing library, and a start
// with such pictures never loads libvips.
TEST(SinVips, aPngFarLargerThanShownIsRefusedForItsSizeWithoutLibvips) {
  sin_vips();
  const fs::path ruta = fs::temp_directory_path() / ("quorvane_sin_vips_" + std::to_string(::getpid()) + ".png");
  {
    // Signature and the start of an IHDR declaring 8192 x 8192; nothing after it.
    std::string png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x20\x00\x00\x00\x20\x00", 24);
    std::ofstream(ruta, std::ios::binary) << png;
  }
  ErrorLectura error;
  const auto imagen = leer_imagen_escalada(ruta, QSize(100, 100), error);
  ErrorLectura error_fondo;
  const auto fondo = leer_imagen_con_alfa(ruta, QSize(335, 463), 95, error_fondo);
  fs::remove(ruta);
  EXPECT_FALSE(imagen.has_value());
  EXPECT_TRUE(error.demasiado_grande) << error.motivo;
  EXPECT_EQ(error.motivo, "la imagen mide 8192 x 8192 píxeles; para mostrarla a 100 x 100 se leen hasta 1024 x 1024");
  EXPECT_FALSE(fondo.has_value());
  EXPECT_TRUE(error_fondo.demasiado_grande) << error_fondo.motivo;
}

}  // namespace
}  // namespace quorvane
