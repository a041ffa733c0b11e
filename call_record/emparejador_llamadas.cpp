/*
 * Merges two sequences by ordinal: the rows, sorted once on construction, and the plays, handed in
 * one at a time through siguiente. The cursor over the rows moves only forward, so plays must come
 * in log order from the first. The counts are final once the last play is in.
 */
#include "call_record/emparejador_llamadas.h"

#include <algorithm>
#include <string>

namespace quorvane {

EmparejadorLlamadas::EmparejadorLlamadas(const std::vector<LlamadaAnotada>& filas) : filas_(filas) {
  orden_.reserve(filas.size());
  for (std::size_t i = 0; i < filas.size(); ++i) orden_.emplace_back(filas[i].jugada, i);
  // By ordinal, and within one ordinal newest last: the newest is the one kept.
  std::stable_sort(orden_.begin(), orden_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Rows for ordinals 5, 6, 5 leave two entries, the third row and the second, and reemplazadas_
  // at 1.
  std::vector<std::pair<std::uint64_t, std::size_t>> unicas;
  unicas.reserve(orden_.size());
  for (const auto& par : orden_) {
    if (!unicas.empty() && unicas.back().first == par.first) {
      ++reemplazadas_;
      unicas.back() = par;
    } else {
      unicas.push_back(par);
    }
  }
  orden_ = std::move(unicas);
  // Ordinal 0 is never written; such a row would otherwise block the cursor.
  while (cursor_ < orden_.size() && orden_[cursor_].first == 0) ++cursor_;
}

const Llamada* EmparejadorLlamadas::siguiente(std::string_view resultado) {
  ++jugadas_;
  const Llamada* llamada = nullptr;
  // Ordinals are unique and ascending here, so a larger one at the cursor waits for its play.
  if (cursor_ < orden_.size() && orden_[cursor_].first == jugadas_) {
    const LlamadaAnotada& fila = filas_[orden_[cursor_].second];
    if (fila.resultado == resultado) {
      llamada = &fila.llamada;
    } else {
      ++no_coinciden_;
    }
    // Advances on a mismatch too, or this row would block all later ones.
    ++cursor_;
  }
  if (llamada == nullptr) ++sin_llamada_;
  return llamada;
}

void EmparejadorLlamadas::informar(const SalidaDiagnostico& salida) const {
  const long fuera = fuera_del_registro();
  if (no_coinciden_ == 0 && fuera == 0) return;
  emitir(salida, "ADVERTENCIA: " + std::to_string(no_coinciden_ + fuera) +
                     " llamadas anotadas no se emparejan con el registro de resultados (" +
                     std::to_string(no_coinciden_) + " con otro resultado, " + std::to_string(fuera) +
                     " después de su última jugada); no se usan.");
}

}  // namespace quorvane
