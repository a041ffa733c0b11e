/*
 * Keeps the class texts sorted and without repeats, so a text's position is its code and binary
 * search can find it.
 */
#include "sequence_model/codificador_resultados.h"

#include <algorithm>

namespace quorvane {

const CodificadorResultados label_encoder_lstm({"BANKER", "PLAYER", "TIE"});

CodificadorResultados::CodificadorResultados(std::vector<std::string> textos) : clases_(std::move(textos)) {
  std::sort(clases_.begin(), clases_.end());
  // unique drops only adjacent repeats, so the sort must come first.
  clases_.erase(std::unique(clases_.begin(), clases_.end()), clases_.end());
}

int CodificadorResultados::codigo(const std::string& texto) const {
  auto it = std::lower_bound(clases_.begin(), clases_.end(), texto);
  // lower_bound gives the first class not less than the text: "CAT" lands on "PLAYER", so equality
  // still decides.
  if (it == clases_.end() || *it != texto) return -1;
  return static_cast<int>(it - clases_.begin());
}

std::optional<std::vector<int>> CodificadorResultados::codificar(const std::vector<std::string>& textos) const {
  std::vector<int> codigos;
  codigos.reserve(textos.size());
  for (const auto& t : textos) {
    int c = codigo(t);
    if (c < 0) return std::nullopt;
    codigos.push_back(c);
  }
  return codigos;
}

}  // namespace quorvane
