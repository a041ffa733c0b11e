#pragma once
// The board's top-level window: fixed 335 x 463, white. It turns the P, T and B keys into
// plays, Ctrl+Z / Backspace into the undo key, F1 into the help and F2 into the record (a
// held key acts once, however its repeats arrive) and reports its closing.
#include <QWidget>
#include <functional>
#include <string>
#include <unordered_map>

namespace quorvane {

class VentanaTablero : public QWidget {
  Q_OBJECT

 public:
  VentanaTablero();

  std::function<void(const std::string& tipo)> al_teclear_jugada;  // "player", "tie", "banker"
  std::function<void()> al_deshacer;
  std::function<void()> al_pedir_ayuda;
  std::function<void()> al_pedir_registro;  // F2
  std::function<void()> al_cerrar;

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void keyReleaseEvent(QKeyEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

 private:
  // Whether this press repeats a held key: flagged so by Qt, or the press half of an
  // auto-repeat pair that Qt did not recognise (see the .cpp).
  bool es_repeticion(const QKeyEvent& pulsada);

  // X time of each key's last release, until the next press of that key is judged.
  std::unordered_map<int, quint64> ultima_suelta_;
};

}  // namespace quorvane
