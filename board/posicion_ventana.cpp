/*
 * Keeps one window frame in QSettings and tests rectangles against the screens attached at that
 * moment. Reading and saving the frame both do nothing until an organisation name is set, so that
 * has to happen first. The same screen test judges a saved frame when it is read and the candidate
 * corners for another window, while saving asks only that the frame be valid.
 */
#include "board/posicion_ventana.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QSettings>
#include <QVariant>
#include <QWidget>

namespace quorvane {
namespace {

const char* const kClaveMarco = "ventana/marco";

// Settings only under a name of our own: without one QSettings would read and write a file
// named after whatever program runs the board (a test).
bool hay_nombre_de_aplicacion() { return !QCoreApplication::organizationName().isEmpty(); }

std::string archivo(const QSettings& ajustes) { return ajustes.fileName().toStdString(); }

}  // namespace

bool marco_en_pantallas(const QRect& marco, const std::vector<QRect>& zonas) {
  // An empty rectangle would leave nothing uncovered below and so pass as visible.
  if (!marco.isValid()) return false;
  QRegion visible;
  for (const QRect& zona : zonas) visible += zona;
  // Whatever the joined areas do not cover remains. A frame from x 1800, 300 wide, fits across two
  // adjoining 1920-wide screens; with the second gone, 180 columns remain and it fails.
  return QRegion(marco).subtracted(visible).isEmpty();
}

std::vector<QRect> zonas_de_pantallas() {
  std::vector<QRect> zonas;
  for (const QScreen* pantalla : QGuiApplication::screens()) zonas.push_back(pantalla->availableGeometry());
  return zonas;
}

// The order of `esquinas` is the order of preference.
bool mover_a_la_primera_que_quepa(QWidget& ventana, const QSize& tamano, const std::vector<QPoint>& esquinas) {
  const std::vector<QRect> zonas = zonas_de_pantallas();
  for (const QPoint& esquina : esquinas) {
    if (marco_en_pantallas(QRect(esquina, tamano), zonas)) {
      ventana.move(esquina);
      return true;
    }
  }
  return false;
}

void mostrar_al_frente(QWidget& ventana) {
  ventana.show();
  ventana.raise();
  ventana.activateWindow();
}

std::optional<QRect> marco_guardado(const SalidaDiagnostico& salida) {
  if (!hay_nombre_de_aplicacion()) return std::nullopt;
  const QSettings ajustes;
  // Checked before the value is read, since an unreadable file would otherwise look like a first
  // start.
  if (ajustes.status() != QSettings::NoError) {
    emitir(salida, "ADVERTENCIA: No se pudo leer la posición guardada de la ventana en '" + archivo(ajustes) +
                       "'; se abre donde el escritorio la ponga.");
    return std::nullopt;
  }
  const QVariant valor = ajustes.value(kClaveMarco);
  if (!valor.isValid() || valor.typeId() != QMetaType::QRect) return std::nullopt;
  const QRect marco = valor.toRect();
  if (!marco_en_pantallas(marco, zonas_de_pantallas())) return std::nullopt;
  return marco;
}

void guardar_marco(const QRect& marco, const SalidaDiagnostico& salida) {
  if (!hay_nombre_de_aplicacion() || !marco.isValid()) return;
  QSettings ajustes;
  ajustes.setValue(kClaveMarco, marco);
  // Writes now, so that the status below can tell of a failed write; without it QSettings would
  // write later.
  ajustes.sync();
  if (ajustes.status() != QSettings::NoError) {
    emitir(salida, "ADVERTENCIA: No se pudo guardar la posición de la ventana en '" + archivo(ajustes) + "'.");
  }
}

}  // namespace quorvane
