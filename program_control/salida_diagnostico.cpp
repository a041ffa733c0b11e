#include "program_control/salida_diagnostico.h"

#include <cerrno>
#include <unistd.h>

namespace quorvane {

void escribir_linea_en(int descriptor, const std::string& linea) noexcept {
  try {
    std::string completa;
    completa.reserve(linea.size() + 1);
    completa.append(linea).push_back('\n');
    const char* p = completa.data();
    std::size_t resto = completa.size();
    // Lines are far below PIPE_BUF, so the first write normally takes all of it; the loop
    // only matters for a regular file on a nearly full disk or a signal mid-write.
    while (resto > 0) {
      const ssize_t n = ::write(descriptor, p, resto);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      p += n;
      resto -= static_cast<std::size_t>(n);
    }
  } catch (...) {
    // Out of memory while building the line: drop it rather than throw into a caller that
    // promised never to fail.
  }
}

void escribir_linea(const std::string& linea) noexcept { escribir_linea_en(STDOUT_FILENO, linea); }

}  // namespace quorvane
