#pragma once
// Outcome texts <-> outcome codes. Codes number the texts in ascending text order, so
// "BANKER" = 0, "PLAYER" = 1, "TIE" = 2.
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class CodificadorResultados {
 public:
  // Sorts `textos` ascending and drops repeats; a text's code is its index in that order.
  explicit CodificadorResultados(std::vector<std::string> textos);

  int numero_clases() const { return static_cast<int>(clases_.size()); }
  // The texts in code order.
  const std::vector<std::string>& clases() const { return clases_; }

  // Codes of `textos`, same length and order. All or nothing: a single text that is not
  // exactly one of the classes (case and blanks count) gives std::nullopt.
  std::optional<std::vector<int>> codificar(const std::vector<std::string>& textos) const;
  // The code of one text, or -1.
  int codigo(const std::string& texto) const;

 private:
  std::vector<std::string> clases_;
};

// The program's one coder, built from "BANKER", "PLAYER", "TIE" before any thread starts.
extern const CodificadorResultados label_encoder_lstm;

// Its number of classes as a compile-time constant, for code that may run during static
// initialisation (default network settings in another file's globals), when
// label_encoder_lstm may not have been constructed yet.
inline constexpr int NUMERO_RESULTADOS_LSTM = 3;

}  // namespace quorvane
