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
};

}  // namespace quorvane
