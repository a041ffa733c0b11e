#pragma once
// The help window F1 opens: a small window of its own beside the board, not modal, closed
// as any window is (or with Escape). It says what the keys do, what the grid's markers,
// the call and the tie signal mean, and what the odds of a hand are, without claiming that
// the call beats them.
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace quorvane {

// The chances of one hand from a full eight-deck shoe, as fractions of 1. The board is
// given them (program control takes them from the tie signal's exact table).
struct ProbabilidadesJuego {
  double banker = 0;
  double player = 0;
  double tie = 0;
};

// The help as rich text; without odds their table is left out.
QString texto_ayuda(const std::optional<ProbabilidadesJuego>& probabilidades);

class VentanaAyuda : public QWidget {
 public:
  // `tablero`: the board's window, which the help stays with (it closes with it, and the
  // window system keeps it over the board).
  VentanaAyuda(QWidget* tablero, const std::optional<ProbabilidadesJuego>& probabilidades);

  // Shows the window, beside the board where the screen has room, or raises it when it is
  // already shown, and gives it the keyboard.
  void mostrar();
  QString texto() const;  // the help as shown (rich text)

 protected:
  void keyPressEvent(QKeyEvent* evento) override;

 private:
  QLabel* texto_;
};

}  // namespace quorvane
