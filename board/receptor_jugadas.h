#pragma once
// What the board needs from play logic. The board draws and counts; everything a play or a
// RESET means beyond that (outcome log, history, training, tie signal) sits behind this
// interface, which program control implements and tests replace with a small fake.
#include <string>

namespace quorvane {

class ReceptorJugadas {
 public:
  virtual ~ReceptorJugadas() = default;
  // One entered play, upper case: "PLAYER", "TIE" or "BANKER". Called on the interface
  // thread after the board has counted the play and drawn its marker.
  virtual void ingresar_jugada(const std::string& resultado_ganador) = 0;
  // The RESET button's action, on the interface thread.
  virtual void reset() = 0;
  // Current tie signal (0, 3 or 5), read when a prediction is shown.
  virtual int sig_tie() const = 0;
  // The undo key was pressed (Ctrl+Z or Backspace, once per press), on the interface
  // thread. The board takes nothing back by itself; whoever undoes the play's other
  // effects decides and calls Tablero::deshacer_ultima_jugada.
  virtual void deshacer_jugada() {}

  // The record window's Evaluate button, on the interface thread: a walk-forward evaluation
  // of the last `ultimas_manos` hands of the log (0: the whole log) with `semillas` seeds.
  // Returns true when one was started; it is then ended by exactly one
  // Tablero::fin_evaluacion, which may come before this returns (a refusal with its reason).
  // False (the default): no evaluation can be run here, and the window says so.
  virtual bool iniciar_evaluacion(long /*ultimas_manos*/, int /*semillas*/) { return false; }
  // The window's Cancel button, on the interface thread, while an evaluation is under way;
  // its Tablero::fin_evaluacion still follows.
  virtual void cancelar_evaluacion() {}
};

}  // namespace quorvane
