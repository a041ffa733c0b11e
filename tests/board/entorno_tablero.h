#pragma once
// A board built over a private resource directory of small generated pictures, with a
// fake play receiver and a sink that keeps the printed lines.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QPoint>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/tablero.h"

namespace quorvane::prueba {

// One press and release of key `k` sent to `w`, as a keyboard would.
inline void tecla(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent pulsada(QEvent::KeyPress, k, m);
  QApplication::sendEvent(w, &pulsada);
  QKeyEvent suelta(QEvent::KeyRelease, k, m);
  QApplication::sendEvent(w, &suelta);
}

// Tags of the prediction display's three items.
inline constexpr const char* kImagen = "imagen_fuerza_display_tag";
inline constexpr const char* kTexto = "texto_fuerza_principal_tag";
inline constexpr const char* kTie = "texto_fuerza_tie_tag";

// Records what the board hands on. `al_ingresar` runs inside ingresar_jugada, so a test
// can look at the board while the play is being processed.
class ReceptorFalso : public ReceptorJugadas {
 public:
  void ingresar_jugada(const std::string& resultado_ganador) override {
    jugadas.push_back(resultado_ganador);
    if (al_ingresar) al_ingresar(resultado_ganador);
  }
  void reset() override { ++resets; }
  int sig_tie() const override { return senal; }
  void deshacer_jugada() override { ++deshacer; }

  std::vector<std::string> jugadas;
  int resets = 0;
  int deshacer = 0;
  int senal = 0;
  std::function<void(const std::string&)> al_ingresar;
};

// Colour of the generated picture for each button file, so a test can tell which file an
// image item shows by one pixel.
QColor color_de_archivo(const std::string& archivo);

// Names of the nine button files, in loading order.
const std::vector<std::string>& archivos_botones();

class EntornoTablero {
 public:
  struct Opciones {
    bool fondo = true;
    bool botones = true;
    bool niveles = true;
  };
  EntornoTablero() : EntornoTablero(Opciones{}) {}
  explicit EntornoTablero(Opciones opciones);

  // Builds the board (crear_interfaz_grafica).
  void construir();

  std::filesystem::path ruta(const std::string& archivo) const;

  // Real mouse events on the canvas' viewport, at window coordinates.
  void pulsar(QPoint p);
  void soltar(QPoint p);
  void mover(QPoint p);
  void clic(QPoint p) {
    pulsar(p);
    soltar(p);
  }

  // Colour of the centre pixel of what an image item shows.
  QColor color_central(IdItem id) const;
  Lienzo& lienzo() const { return *tablero->canvas(); }

  QTemporaryDir dir;
  ReceptorFalso receptor;
  std::vector<std::string> lineas;
  std::unique_ptr<Tablero> tablero;
};

}  // namespace quorvane::prueba
