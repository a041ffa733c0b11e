#pragma once
// The diagnostic sink every subsystem writes to, and the two helpers that go with it.
//
// A sink takes one whole line without its '\n' (program control adds the newline and hands
// the line to the kernel in one write). Header-only and standard library only, so every
// subsystem may include it without linking any other.
#include <exception>
#include <functional>
#include <string>

namespace quorvane {

// One whole diagnostic line, without its newline.
using SalidaDiagnostico = std::function<void(const std::string&)>;

// Hands `linea` to `salida`, if there is one. A sink that throws must not turn into an
// exception out of a function that promises none, so its failure drops the line.
inline void emitir(const SalidaDiagnostico& salida, const std::string& linea) noexcept {
  if (!salida) return;
  try {
    salida(linea);
  } catch (...) {
  }
}

// The message of a caught exception, for the end of a diagnostic line.
inline std::string descripcion(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "error desconocido";
  }
}

}  // namespace quorvane
