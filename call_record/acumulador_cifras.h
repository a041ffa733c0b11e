#pragma once
// The figures of a record kept up to date one play at a time: a play added, or the last one
// taken back, costs the same whatever the record's length, so program control can keep the
// figures of every run in the log beside each press. calcular_cifras is this object fed
// every play of a record, so the two can never disagree.
#include <array>
#include <string_view>

#include "call_record/cifras.h"
#include "call_record/llamada.h"

namespace quorvane {

class AcumuladorCifras {
 public:
  // One more play, with its call in force, or none when no call was recorded for it.
  void anadir(std::string_view resultado, const Llamada* llamada);
  void anadir(const ParJugada& par) { anadir(par.resultado, par.llamada ? &*par.llamada : nullptr); }
  // Takes back the play added last, given as it was added (the undo of a play). A pair that
  // was not the last one added gives figures of no record.
  void quitar_ultima(std::string_view resultado, const Llamada* llamada);
  void quitar_ultima(const ParJugada& par) { quitar_ultima(par.resultado, par.llamada ? &*par.llamada : nullptr); }

  // The figures so far; the rates, intervals and verdicts are worked out when asked for.
  const Cifras& cifras() const;

 private:
  // Counts for one kind of call on hands that were not a tie.
  struct Suma {
    long llamadas = 0, aciertos = 0, banker_gana = 0, de_banker = 0;
    void cambiar(Lado lado, bool acierto, bool gano_banker, long paso);
    TasaAciertos cerrar() const;
  };
  void cambiar(std::string_view resultado, const Llamada* llamada, long paso);

  Suma lados_, banker_, player_;
  std::array<Suma, NIVEL_MAXIMO + 1> niveles_{};
  // The counts and the running series are kept here as they change; the rest is closed
  // from the sums on the next cifras().
  mutable Cifras cifras_;
  mutable bool cerradas_ = false;
};

}  // namespace quorvane
