#pragma once

#include <stdexcept>
#include <string>

namespace quorvane {

// Building a shoe failed: the list of cards already dealt names a value more often than
// the shoe holds it. Not caught in the tie evaluator; the play intake reports it.
class ErrorRemocionCarta : public std::runtime_error {
 public:
  explicit ErrorRemocionCarta(int valor)
      : std::runtime_error("no queda ninguna carta de valor " + std::to_string(valor) +
                           " en el zapato para retirar"),
        valor_(valor) {}
  int valor() const { return valor_; }

 private:
  int valor_;
};

}  // namespace quorvane
