/*
 * Builds a board for tests over a temporary directory of plain one-colour PNGs, then drives it
 * with mouse events. The colour given to a file name is both what gets painted into the file and
 * what tests compare against, so one pixel of an item tells which file it shows. The constructor
 * writes the pictures before it makes the board; construir must follow before a test presses or
 * reads anything.
 */
#include "entorno_tablero.h"

#include <QTest>
#include <gtest/gtest.h>

namespace quorvane::prueba {
namespace {

// Pictures are written at a size different from the one the board asks for, so that
// every read goes through the scaling.
void escribir(const std::filesystem::path& ruta, QSize tamano, QColor color) {
  QImage imagen(tamano, QImage::Format_ARGB32);
  imagen.fill(color);
  // A failed save returns from this helper only; the constructor goes on with the remaining files.
  ASSERT_TRUE(imagen.save(QString::fromStdString(ruta.string()), "PNG")) << ruta;
}

}  // namespace

const std::vector<std::string>& archivos_botones() {
  static const std::vector<std::string> nombres = {
      "A_Player_Azul_normal_3.png",           "A_Player_Azul_intermedio_3.png",
      "A_Player_Azul_presionado_1.png",       "A_tie_normal_2.png",
      "A_tie_intermedio_1.png",               "A_tie_presionado_1.png",
      "A_Banker_Boton_Cursor_Intermedio.png", "A_Banker_Boton_Normal.png",
      "A_Banker_Boton_Presionado.png"};
  return nombres;
}

QColor color_de_archivo(const std::string& archivo) {
  const auto& nombres = archivos_botones();
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    // Position sets the red part: A_tie_normal_2.png, at index 3, gets 80. Reordering the list
    // changes the colours.
    if (nombres[i] == archivo) return QColor(20 + 20 * static_cast<int>(i), 200, 40);
  }
  for (int nivel = 1; nivel <= 7; ++nivel) {
    // Level 7 gives 210, below the fixed 250, so no player colour equals a banker one.
    if (archivo == "imagen_player_" + std::to_string(nivel) + ".png") return QColor(30 * nivel, 0, 250);
    if (archivo == "imagen_banker_" + std::to_string(nivel) + ".png") return QColor(250, 0, 30 * nivel);
  }
  return QColor(200, 180, 60);  // background
}

EntornoTablero::EntornoTablero(Opciones opciones) {
  if (opciones.fondo) escribir(ruta("FONDO_2.PNG"), QSize(64, 80), color_de_archivo("FONDO_2.PNG"));
  if (opciones.botones) {
    for (const std::string& a : archivos_botones()) escribir(ruta(a), QSize(50, 40), color_de_archivo(a));
  }
  if (opciones.niveles) {
    for (const char* lado : {"player", "banker"}) {
      for (int nivel = 1; nivel <= 7; ++nivel) {
        const std::string a = "imagen_" + std::string(lado) + "_" + std::to_string(nivel) + ".png";
        escribir(ruta(a), QSize(32, 32), color_de_archivo(a));
      }
    }
  }
  // Both lambdas hold this, so the fixture must stay where it was built.
  tablero = std::make_unique<Tablero>(
      receptor, [this](const std::string& nombre) { return ruta(nombre); },
      [this](const std::string& linea) { lineas.push_back(linea); });
}

std::filesystem::path EntornoTablero::ruta(const std::string& archivo) const {
  return std::filesystem::path(dir.path().toStdString()) / archivo;
}

void EntornoTablero::construir() { tablero->crear_interfaz_grafica(); }

void EntornoTablero::pulsar(QPoint p) {
  QTest::mousePress(lienzo().viewport(), Qt::LeftButton, Qt::NoModifier, p);
}
void EntornoTablero::soltar(QPoint p) {
  QTest::mouseRelease(lienzo().viewport(), Qt::LeftButton, Qt::NoModifier, p);
}
void EntornoTablero::mover(QPoint p) { QTest::mouseMove(lienzo().viewport(), p); }

QColor EntornoTablero::color_central(IdItem id) const {
  // Centre of a 123x92 picture is pixel (61, 46).
  const QImage imagen = lienzo().imagen(id);
  return imagen.pixelColor(imagen.width() / 2, imagen.height() / 2);
}

}  // namespace quorvane::prueba
