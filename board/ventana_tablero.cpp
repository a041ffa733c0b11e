#include "board/ventana_tablero.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPalette>

#include "board/colores_x11.h"
#include "board/lienzo.h"

namespace quorvane {

VentanaTablero::VentanaTablero() {
  setWindowTitle(QStringLiteral("Zentharo"));
  setFixedSize(Lienzo::kAncho, Lienzo::kAlto);
  QPalette paleta = palette();
  paleta.setColor(QPalette::Window, color_x11("white"));
  setPalette(paleta);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
}

void VentanaTablero::keyPressEvent(QKeyEvent* evento) {
  const Qt::KeyboardModifiers otros =
      evento->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const char* tipo = nullptr;
  if (otros == Qt::NoModifier) {
    switch (evento->key()) {
      case Qt::Key_P: tipo = "player"; break;
      case Qt::Key_T: tipo = "tie"; break;
      case Qt::Key_B: tipo = "banker"; break;
      default: break;
    }
  }
  // Ctrl+Z exactly (Ctrl+Shift+Z is redo elsewhere), or Backspace without Ctrl/Alt/Meta.
  const bool deshacer = (evento->key() == Qt::Key_Z &&
                         (evento->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                                                 Qt::ShiftModifier)) == Qt::ControlModifier) ||
                        (evento->key() == Qt::Key_Backspace && otros == Qt::NoModifier);
  if (deshacer) {
    evento->accept();
    if (!evento->isAutoRepeat() && al_deshacer) al_deshacer();
    return;
  }
  if (tipo == nullptr) {
    QWidget::keyPressEvent(evento);
    return;
  }
  evento->accept();
  if (evento->isAutoRepeat()) return;
  if (al_teclear_jugada) al_teclear_jugada(tipo);
}

void VentanaTablero::closeEvent(QCloseEvent* evento) {
  if (al_cerrar) al_cerrar();
  evento->accept();
}

}  // namespace quorvane
