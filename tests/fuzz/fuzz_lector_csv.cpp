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
//      memoria.", with the right n;
//   4. (the same inputs) registrar_jugada_en_csv of one play on that file, then a read that
//      must give the reference's outcomes plus that play: whatever the file ended with
//      (a row without its line break, an open quote), the row must be seen, unless the
//      note no longer matches the file and a quote was left open (see below).
// The chunked reading guards the reader's promise that where a chunk ends does not matter;
// its row path (a whole row from one 16-byte load) is exactly where that breaks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "outcome_log/lector_resultados_csv.h"
#include "outcome_log/registro_resultados.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Reference reading: split the whole buffer into rows of fields with the usual CSV rules,
// then judge each row's first field as Python would once the file is decoded as UTF-8
// (str.strip().upper()), except that text which does not decode spoils only the field it
// is in rather than the whole file. Written for clarity, not speed. Its branches are left
// out of the coverage feedback (SIN_COBERTURA) so the fuzzer steers by the reader's alone.

#define SIN_COBERTURA __attribute__((no_sanitize("coverage")))

// One row: its fields' values, and the raw bytes its first field took in the file (quotes
// included), which is what a UTF-8 decoder of the whole file would have seen.
struct Fila {
  std::vector<std::string> campos;
  std::string_view crudo_primero;
};

SIN_COBERTURA std::vector<Fila> filas_csv(std::string_view s) {
  std::vector<Fila> filas;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // An empty line (or the LF of a CR LF) holds no row.
    if (s[i] == '\r' || s[i] == '\n') {
      ++i;
      continue;
    }
    Fila fila;
    for (;;) {
      const std::size_t inicio_campo = i;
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
      if (fila.campos.empty()) fila.crudo_primero = s.substr(inicio_campo, i - inicio_campo);
      fila.campos.push_back(campo);
      if (i < n && s[i] == ',') {
        ++i;
        continue;
      }
      break;  // end of line or of input
    }
    filas.push_back(fila);
    if (i < n) {
      // One line break ends the row: CR LF, LF or a lone CR.
      if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ++i;
      ++i;
    }
  }
  return filas;
}

// Strict UTF-8 as Python decodes it: no overlong forms, no surrogates, nothing past
// U+10FFFF. Returns false for text that does not decode; fills `puntos` otherwise.
SIN_COBERTURA bool decodificar_utf8(std::string_view s, std::vector<char32_t>& puntos) {
  puntos.clear();
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int largo;
    char32_t punto, minimo;
    if (b0 < 0x80) {
      largo = 1, punto = b0, minimo = 0;
    } else if ((b0 & 0xE0) == 0xC0) {
      largo = 2, punto = b0 & 0x1F, minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      largo = 3, punto = b0 & 0x0F, minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      largo = 4, punto = b0 & 0x07, minimo = 0x10000;
    } else {
      return false;
    }
    if (i + std::size_t(largo) > s.size()) return false;
    for (int k = 1; k < largo; ++k) {
      const auto b = static_cast<unsigned char>(s[i + std::size_t(k)]);
      if ((b & 0xC0) != 0x80) return false;
      punto = (punto << 6) | (b & 0x3F);
    }
    if (punto < minimo || punto > 0x10FFFF || (punto >= 0xD800 && punto <= 0xDFFF)) return false;
    puntos.push_back(punto);
    i += std::size_t(largo);
  }
  return true;
}

// Python's str.isspace(), listed from `[c for c in range(0x110000) if chr(c).isspace()]`.
SIN_COBERTURA bool es_espacio_python(char32_t c) {
  static constexpr char32_t kEspacios[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                           0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                           0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                           0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t e : kEspacios)
    if (c == e) return true;
  return false;
}

// str.strip().upper(), as far as it can end in an outcome: ASCII letters upper-case, and of
// the non-ASCII characters only U+0131 upper-cases to a letter of one (I); any other that
// is left makes the text no outcome, so it is kept as a marker.
SIN_COBERTURA std::string normalizar(std::string_view crudo, const std::string& campo) {
  std::vector<char32_t> puntos;
  if (!decodificar_utf8(crudo, puntos) || !decodificar_utf8(campo, puntos)) return "?";
  std::size_t inicio = 0, fin = puntos.size();
  while (inicio < fin && es_espacio_python(puntos[inicio])) ++inicio;
  while (fin > inicio && es_espacio_python(puntos[fin - 1])) --fin;
  std::string salida;
  for (std::size_t k = inicio; k < fin; ++k) {
    char32_t c = puntos[k];
    if (c == 0x131) c = 'I';
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    salida += c < 0x80 ? char(c) : '?';
  }
  return salida;
}

SIN_COBERTURA std::vector<std::string> leer_referencia(std::string_view s) {
  std::vector<std::string> resultados;
  for (const auto& fila : filas_csv(s)) {
    const std::string primero = normalizar(fila.crudo_primero, fila.campos.front());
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
  // Each input is a new file put in place by rename, as an editor saves one.
  const std::uint64_t sorteo = siguiente(estado);
  if (sorteo % 8 == 0) {
    static const std::string ruta = ruta_temporal();
    static const std::string nueva = ruta + ".nueva";
    const int fd = ::open(nueva.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::size_t escritos = 0;
    while (escritos < tamano) {
      const ssize_t r = ::write(fd, datos + escritos, tamano - escritos);
      if (r <= 0) std::abort();
      escritos += std::size_t(r);
    }
    ::close(fd);
    if (::rename(nueva.c_str(), ruta.c_str()) != 0) std::abort();

    std::vector<std::string> historial{"BANKER"};  // must be replaced, not appended to
    std::vector<std::string> lineas;
    quorvane::NotaRegistro nota;
    quorvane::cargar_historial_para_lstm_desde_csv(ruta, historial,
                                                  [&lineas](const std::string& l) { lineas.push_back(l); }, &nota);
    const auto esperado = ultimos(referencia, quorvane::MAX_HISTORY_FOR_TRAINING_LSTM);
    if (historial != esperado) fallo("cargar_historial_para_lstm_desde_csv", esperado, historial);
    const std::string linea = "INFO: Historial cargado. " + std::to_string(esperado.size()) + " jugadas en memoria.";
    if (lineas.size() != 1 || lineas[0] != linea) {
      std::fprintf(stderr, "unexpected lines (%zu), first: %s\n", lineas.size(),
                   lineas.empty() ? "-" : lineas[0].c_str());
      std::abort();
    }

    // 4. An appended row is seen by the next read whatever the file ended with, and the
    // earlier outcomes stay as they were. Half the time the log is put in place anew first,
    // so the note the read left no longer matches and the append judges the end by the
    // file's last byte alone: a row then follows a line break, but a quote left open
    // further up swallows it, as the next read from the start will say.
    bool nota_vale = true;
    if ((sorteo >> 8) % 2 == 0) {
      nota_vale = false;
      const int otra = ::open(nueva.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (otra < 0 || (tamano > 0 && ::write(otra, datos, tamano) != ssize_t(tamano))) std::abort();
      ::close(otra);
      if (::rename(nueva.c_str(), ruta.c_str()) != 0) std::abort();
    }
    static constexpr const char* kJugadas[] = {"BANKER", "PLAYER", "TIE"};
    const char* jugada = kJugadas[(sorteo >> 16) % 3];
    std::mt19937_64 generador(sorteo);
    lineas.clear();
    if (!quorvane::registrar_jugada_en_csv(ruta, jugada, generador,
                                           [&lineas](const std::string& l) { lineas.push_back(l); }, nullptr,
                                           &nota)) {
      std::fprintf(stderr, "append failed: %s\n", lineas.empty() ? "-" : lineas[0].c_str());
      std::abort();
    }
    std::vector<std::string> con_jugada = referencia;
    quorvane::LectorResultadosCsv final_original(0);
    final_original.consumir(std::string_view(reinterpret_cast<const char*>(datos), tamano));
    if (nota_vale || final_original.final_del_texto() != quorvane::LectorResultadosCsv::Final::comillas_abiertas) {
      con_jugada.push_back(jugada);
    } else {
      // The open field swallows the row, and the row can change what that field said (a
      // field reading "PLAYER" no longer does): the file now reads as its bytes say.
      std::string despues;
      const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      char bloque[65536];
      for (ssize_t r; (r = ::read(fd, bloque, sizeof bloque)) != 0;) {
        if (r < 0) std::abort();
        despues.append(bloque, std::size_t(r));
      }
      ::close(fd);
      // The append only adds: every byte that was there stays.
      if (despues.size() <= tamano || despues.compare(0, tamano, reinterpret_cast<const char*>(datos), tamano) != 0) {
        std::fprintf(stderr, "the append changed the bytes before it\n");
        std::abort();
      }
      con_jugada = leer_referencia(despues);
    }
    const auto esperado_despues = ultimos(con_jugada, quorvane::MAX_HISTORY_FOR_TRAINING_LSTM);
    lineas.clear();
    quorvane::cargar_historial_para_lstm_desde_csv(ruta, historial,
                                                  [&lineas](const std::string& l) { lineas.push_back(l); });
    if (historial != esperado_despues) fallo("read after an append", esperado_despues, historial);
  }
  return 0;
}
