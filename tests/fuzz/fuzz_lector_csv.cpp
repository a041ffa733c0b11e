// Fuzz target for the outcome log reader.
//
// Each input is the whole content of an outcome log. It is read three ways and every result
// must equal a second, deliberately naive reading of the same bytes (leer_referencia below):
//   1. LectorResultadosCsv fed in chunks whose sizes come from a hash of the input, with a
//      ring capacity also taken from the hash (0, tiny, the real 200, larger);
//   2. LectorResultadosCsv fed the whole buffer at once, capacity 200;
//   3. (one input in eight) cargar_historial_para_lstm_desde_csv on the bytes written to a
//      file in /dev/shm,
//      which must also print exactly one line, "INFO: Historial cargado. {n} jugadas en
//      memoria.", with the right n.
// The chunked reading guards the reader's promise that where a chunk ends does not matter;
// its fast paths (16-byte rows, word-wise separator search) are exactly where that breaks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "outcome_log/lector_resultados_csv.h"
#include "outcome_log/registro_resultados.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Reference reading: split the whole buffer into rows of fields with the usual CSV rules,
// then judge each row's first field. Written for clarity, not speed. Its branches are left
// out of the coverage feedback (SIN_COBERTURA) so the fuzzer steers by the reader's alone.

#define SIN_COBERTURA __attribute__((no_sanitize("coverage")))

SIN_COBERTURA std::vector<std::vector<std::string>> filas_csv(std::string_view s) {
  std::vector<std::vector<std::string>> filas;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // An empty line (or the LF of a CR LF) holds no row.
    if (s[i] == '\r' || s[i] == '\n') {
      ++i;
      continue;
    }
    std::vector<std::string> campos;
    for (;;) {
      std::string campo;
      if (i < n && s[i] == '"') {
        ++i;
        // Quoted part: up to a quote that is not doubled; line breaks belong to the field.
        while (i < n) {
          if (s[i] == '"') {
            if (i + 1 < n && s[i + 1] == '"') {
              campo += '"';
              i += 2;
            } else {
              ++i;
              break;
            }
          } else {
            campo += s[i++];
          }
        }
      }
      // Unquoted field, or what follows a closing quote: plain text up to a separator.
      while (i < n && s[i] != ',' && s[i] != '\r' && s[i] != '\n') campo += s[i++];
      campos.push_back(campo);
      if (i < n && s[i] == ',') {
        ++i;
        continue;
      }
      break;  // end of line or of input
    }
    filas.push_back(campos);
    if (i < n) {
      // One line break ends the row: CR LF, LF or a lone CR.
      if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ++i;
      ++i;
    }
  }
  return filas;
}

SIN_COBERTURA std::string normalizar(std::string campo) {
  const auto blanco = [](char c) { return c == ' ' || c == '\t'; };
  while (!campo.empty() && blanco(campo.back())) campo.pop_back();
  std::size_t inicio = 0;
  while (inicio < campo.size() && blanco(campo[inicio])) ++inicio;
  campo.erase(0, inicio);
  for (char& c : campo)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return campo;
}

SIN_COBERTURA std::vector<std::string> leer_referencia(std::string_view s) {
  std::vector<std::string> resultados;
  for (const auto& fila : filas_csv(s)) {
    const std::string primero = normalizar(fila.front());
    if (primero == "BANKER" || primero == "PLAYER" || primero == "TIE") resultados.push_back(primero);
  }
  return resultados;
}

std::vector<std::string> ultimos(const std::vector<std::string>& v, std::size_t n) {
  return v.size() <= n ? v : std::vector<std::string>(v.end() - std::ptrdiff_t(n), v.end());
}

// ---------------------------------------------------------------------------------------------

std::uint64_t fnv1a(const std::uint8_t* d, std::size_t n) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ d[i]) * 1099511628211ULL;
  return h;
}

std::uint64_t siguiente(std::uint64_t& x) {  // xorshift64*
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return x * 2685821657736338717ULL;
}

[[noreturn]] void fallo(const char* que, const std::vector<std::string>& esperado,
                        const std::vector<std::string>& hallado) {
  std::fprintf(stderr, "MISMATCH (%s): expected %zu outcomes, found %zu\n", que, esperado.size(), hallado.size());
  for (std::size_t i = 0; i < esperado.size() || i < hallado.size(); ++i) {
    const char* e = i < esperado.size() ? esperado[i].c_str() : "-";
    const char* h = i < hallado.size() ? hallado[i].c_str() : "-";
    if (esperado.size() + hallado.size() < 40 || std::string_view(e) != h)
      std::fprintf(stderr, "  [%zu] expected %s found %s\n", i, e, h);
  }
  std::abort();
}

std::string ruta_temporal() {
  return "/dev/shm/quorvane-fuzz-log-" + std::to_string(::getpid()) + ".csv";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
  const std::vector<std::string> referencia = leer_referencia(texto);

  std::uint64_t estado = fnv1a(datos, tamano) | 1;
  static constexpr std::size_t kCapacidades[] = {0, 1, 2, 3, 7, 200, 257};
  const std::size_t capacidad = kCapacidades[siguiente(estado) % std::size(kCapacidades)];

  // 1. Chunked, chunk sizes 1 to 40 bytes.
  {
    quorvane::LectorResultadosCsv lector(capacidad);
    std::size_t i = 0;
    while (i < tamano) {
      const std::size_t trozo = std::min<std::size_t>(tamano - i, 1 + siguiente(estado) % 40);
      lector.consumir(texto.substr(i, trozo));
      i += trozo;
    }
    lector.terminar();
    const auto hallado = lector.resultados();
    if (hallado != ultimos(referencia, capacidad)) fallo("chunked reader", ultimos(referencia, capacidad), hallado);
  }

  // 2. Whole buffer at once.
  {
    quorvane::LectorResultadosCsv lector(quorvane::MAX_HISTORY_FOR_TRAINING_LSTM);
    lector.consumir(texto);
    lector.terminar();
    const auto hallado = lector.resultados();
    const auto esperado = ultimos(referencia, quorvane::MAX_HISTORY_FOR_TRAINING_LSTM);
    if (hallado != esperado) fallo("whole-buffer reader", esperado, hallado);
  }

  // 3. Through the file, as the program reads it. For one input in eight: the wrapper adds
  // only the file handling and its line, while its 256 KB buffer costs more than the rest.
  if (siguiente(estado) % 8 == 0) {
    static const std::string ruta = ruta_temporal();
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::size_t escritos = 0;
    while (escritos < tamano) {
      const ssize_t r = ::write(fd, datos + escritos, tamano - escritos);
      if (r <= 0) std::abort();
      escritos += std::size_t(r);
    }
    ::close(fd);

    std::vector<std::string> historial{"BANKER"};  // must be replaced, not appended to
    std::vector<std::string> lineas;
    quorvane::cargar_historial_para_lstm_desde_csv(ruta, historial,
                                                  [&lineas](const std::string& l) { lineas.push_back(l); });
    const auto esperado = ultimos(referencia, quorvane::MAX_HISTORY_FOR_TRAINING_LSTM);
    if (historial != esperado) fallo("cargar_historial_para_lstm_desde_csv", esperado, historial);
    const std::string linea = "INFO: Historial cargado. " + std::to_string(esperado.size()) + " jugadas en memoria.";
    if (lineas.size() != 1 || lineas[0] != linea) {
      std::fprintf(stderr, "unexpected lines (%zu), first: %s\n", lineas.size(),
                   lineas.empty() ? "-" : lineas[0].c_str());
      std::abort();
    }
  }
  return 0;
}
