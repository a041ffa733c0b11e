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
    if (!es_repeticion(*evento) && al_deshacer) al_deshacer();
    return;
  }
  if (evento->key() == Qt::Key_F1 && otros == Qt::NoModifier) {
    evento->accept();
    if (!es_repeticion(*evento) && al_pedir_ayuda) al_pedir_ayuda();
    return;
  }
  if (evento->key() == Qt::Key_F2 && otros == Qt::NoModifier) {
    evento->accept();
    if (!es_repeticion(*evento) && al_pedir_registro) al_pedir_registro();
    return;
  }
  if (tipo == nullptr) {
    QWidget::keyPressEvent(evento);
    return;
  }
  evento->accept();
  if (es_repeticion(*evento)) return;
  if (al_teclear_jugada) al_teclear_jugada(tipo);
}

void VentanaTablero::keyReleaseEvent(QKeyEvent* evento) {
  if (evento->timestamp() != 0) ultima_suelta_[evento->key()] = evento->timestamp();
  QWidget::keyReleaseEvent(evento);
}

// The X server sends each repeat of a held key as a release and a press stamped with one
// and the same X time, the time of the repeat it makes. Qt's xcb plugin flags the pair as
// a repeat only when, handling the release, it finds the press already queued behind it;
// under load the press may not have been read yet, and the pair then arrives unflagged,
// as a real release and a new press (a held key entered two or three plays). The stamps
// travel with the events, so however late they are read, or split, they still match; and
// a real release and the next real press of a key are two movements of the key, never in
// the same millisecond. So the rule needs no look at the queue and no clock, and holds at
// any load. A time of 0 is X's CurrentTime, which no event the server makes carries (Qt's
// test driver and XSendEvent from other clients leave it so): such a press is judged by
// Qt's flag alone.
bool VentanaTablero::es_repeticion(const QKeyEvent& pulsada) {
  if (pulsada.isAutoRepeat()) return true;
  const auto suelta = ultima_suelta_.find(pulsada.key());
  if (suelta == ultima_suelta_.end()) return false;
  const bool mismo_instante = pulsada.timestamp() != 0 && suelta->second == pulsada.timestamp();
  ultima_suelta_.erase(suelta);
  return mismo_instante;
}

void VentanaTablero::closeEvent(QCloseEvent* evento) {
  if (al_cerrar) al_cerrar();
  evento->accept();
}

}  // namespace quorvane
