// The sink helpers every subsystem shares: a failing sink never escapes, and a caught
// exception of any kind has a text to end its line with.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostico/diagnostico.h"

namespace quorvane {
namespace {

TEST(Diagnostico, emitirHandsTheLineOverAndSwallowsWhatTheSinkThrows) {
  // Callers run in noexcept functions and thread bodies: a throw here would end the process.
  std::vector<std::string> lineas;
  emitir([&](const std::string& l) { lineas.push_back(l); }, "INFO: una");
  EXPECT_EQ(lineas, std::vector<std::string>{"INFO: una"});

  const std::vector<SalidaDiagnostico> rotas = {
      SalidaDiagnostico{},
      [](const std::string&) { throw std::runtime_error("salida cerrada"); },
      [](const std::string&) { throw 7; },
  };
  for (const auto& salida : rotas) EXPECT_NO_THROW(emitir(salida, "INFO: otra"));
}

TEST(Diagnostico, descripcionGivesTheMessageOrSaysTheErrorIsUnknown) {
  struct Caso {
    std::exception_ptr error;
    std::string texto;
  };
  const std::vector<Caso> casos = {
      {std::make_exception_ptr(std::runtime_error("sin memoria para el historial")), "sin memoria para el historial"},
      {std::make_exception_ptr(std::out_of_range("fuera")), "fuera"},
      {std::make_exception_ptr(42), "error desconocido"},
      {std::make_exception_ptr(std::string("texto suelto")), "error desconocido"},
  };
  for (const auto& caso : casos) EXPECT_EQ(descripcion(caso.error), caso.texto);
}

}  // namespace
}  // namespace quorvane
