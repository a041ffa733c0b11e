#pragma once
// The board's top-level window: fixed 335 x 463, white. It turns the P, T and B keys into
// plays and Ctrl+Z / Backspace into the undo key (auto-repeat ignored, so a held key acts
// once) and reports its closing.
#include <QWidget>
#include <functional>
#include <string>

namespace quorvane {

class VentanaTablero : public QWidget {
  Q_OBJECT

 public:
  VentanaTablero();

  std::function<void(const std::string& tipo)> al_teclear_jugada;  // "player", "tie", "banker"
  std::function<void()> al_deshacer;
  std::function<void()> al_cerrar;

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;
};

}  // namespace quorvane
