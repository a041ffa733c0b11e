#pragma once
// The record window F2 opens: a window of its own beside the board, not modal, closed as
// any window is (or with Escape). It shows whether following the calls would have paid: the
// figures of this run's calls and of every run's the journal keeps (a tab each), and the
// walk-forward evaluation (a third tab), which it asks for and shows but never runs.
//
// New figures cost little while it is hidden: they are kept, and the labels are filled when
// it is next shown. While it is shown they fill the labels at once and schedule one repaint
// of each plot.
#include <QWidget>
#include <memory>

#include "call_record/cifras.h"

class QTabWidget;

namespace quorvane {

class PanelCifras;
class PanelEvaluacion;

class VentanaRegistro : public QWidget {
 public:
  // `tablero`: the board's window, which it stays with (it closes with it).
  explicit VentanaRegistro(QWidget* tablero);

  // Shows the window, beside the board where the screen has room, or raises it when it is
  // already shown, and gives it the keyboard.
  void mostrar();

  // The figures of this run and of all runs kept (nothing: none yet).
  void poner_cifras(std::shared_ptr<const Cifras> esta_sesion, std::shared_ptr<const Cifras> todas);

  PanelCifras* panel_esta_sesion() const { return esta_sesion_; }
  PanelCifras* panel_todas() const { return todas_; }
  PanelEvaluacion* panel_evaluacion() const { return evaluacion_; }
  QTabWidget* pestanas() const { return pestanas_; }

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void showEvent(QShowEvent* evento) override;

 private:
  void refrescar();

  QTabWidget* pestanas_;
  PanelCifras* esta_sesion_;
  PanelCifras* todas_;
  PanelEvaluacion* evaluacion_;
  std::shared_ptr<const Cifras> cifras_esta_sesion_, cifras_todas_;
  bool pendiente_ = true;  // figures came while hidden
};

}  // namespace quorvane
