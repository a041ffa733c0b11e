#pragma once
// The journal's rows paired with the outcome log's plays as the log is read, one play at a
// time: nothing of the log is kept, so a log of any length costs only the journal's rows.
// emparejar_llamadas is this object fed a whole log.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "call_record/diario_llamadas.h"
#include "call_record/llamada.h"
#include "diagnostico/diagnostico.h"

namespace quorvane {

class EmparejadorLlamadas {
 public:
  // `filas` in file order, as leer_llamadas gives them; they must outlive this object.
  explicit EmparejadorLlamadas(const std::vector<LlamadaAnotada>& filas);

  // The log's next play (ordinal: plays so far + 1) with outcome `resultado`: the call of
  // the newest row of its ordinal when that row's outcome is the play's, else nullptr.
  const Llamada* siguiente(std::string_view resultado);

  std::uint64_t jugadas() const { return jugadas_; }
  long sin_llamada() const { return sin_llamada_; }
  long no_coinciden() const { return no_coinciden_; }
  long reemplazadas() const { return reemplazadas_; }
  // Rows past the last play given so far.
  long fuera_del_registro() const { return long(orden_.size() - cursor_); }

  // Once the whole log is given: one ADVERTENCIA line for the rows that could not be paired,
  // if any.
  void informar(const SalidaDiagnostico& salida) const;

 private:
  const std::vector<LlamadaAnotada>& filas_;
  // (ordinal, index in filas_) of each ordinal's newest row, by ordinal.
  std::vector<std::pair<std::uint64_t, std::size_t>> orden_;
  std::size_t cursor_ = 0;
  std::uint64_t jugadas_ = 0;
  long sin_llamada_ = 0;
  long no_coinciden_ = 0;
  long reemplazadas_ = 0;
};

}  // namespace quorvane
