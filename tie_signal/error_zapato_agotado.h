#pragma once

#include <stdexcept>

namespace quorvane {

// A hand needed a card and the shoe was empty. The cards already taken for that hand are
// gone and the hand is not scored; the tie evaluator stops dealing when it sees this.
class ErrorZapatoAgotado : public std::runtime_error {
 public:
  ErrorZapatoAgotado() : std::runtime_error("el zapato está agotado: no quedan cartas para repartir") {}
};

}  // namespace quorvane
