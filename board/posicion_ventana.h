#pragma once
// Where the board's window opens: where it was last closed, kept in the user's settings
// (QSettings under the application's organisation and name, which program control sets:
// ~/.config/quorvane/quorvane.conf), unless that place is no longer wholly on the screens
// (a monitor unplugged, a smaller resolution); the window system then places it as it
// places a new window.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

#include "diagnostico/diagnostico.h"

class QWidget;

namespace quorvane {

// Whether the window frame `marco` (desktop coordinates) lies wholly on the screens whose
// usable areas are `zonas`; it may straddle two of them.
bool marco_en_pantallas(const QRect& marco, const std::vector<QRect>& zonas);

// The usable areas of the screens now attached (QScreen::availableGeometry: without the
// desktop's panels).
std::vector<QRect> zonas_de_pantallas();

// Moves `ventana` to the first of `esquinas` (top-left corners, desktop coordinates) at which
// a frame of `tamano` lies wholly on the screens; leaves it where it is when none does.
// Returns whether it moved. The help and the record window open beside the board this way.
bool mover_a_la_primera_que_quepa(QWidget& ventana, const QSize& tamano, const std::vector<QPoint>& esquinas);

// Shows `ventana`, or raises it when it is already shown, and gives it the keyboard.
void mostrar_al_frente(QWidget& ventana);

// The frame saved when the window was last closed, if it is still wholly on the screens.
// Nothing on a first start, with no application name to keep settings under (tests), or
// when the settings cannot be read (one line says so).
std::optional<QRect> marco_guardado(const SalidaDiagnostico& salida);

// Keeps `marco` for the next start; a settings file that cannot be written is one line.
void guardar_marco(const QRect& marco, const SalidaDiagnostico& salida);

}  // namespace quorvane
