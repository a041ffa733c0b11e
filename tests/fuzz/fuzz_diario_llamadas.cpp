// Fuzz target for the journal of calls' reader.
//
// Each input is the whole content of a journal file. It is written to a file in /dev/shm and
//   1. read by leer_llamadas, whose rows and damaged count must equal a second, naive
//      reading of the same bytes (leer_referencia below: split at every line break, each
//      line through leer_fila_llamada);
//   2. every row read must write back (fila_llamada) as a line that reads as the same row;
//   3. (one input in four) a row is appended with anotar_llamada, after which the file must
//      read as the same rows plus that one: a last line cut short is cut off first, a whole
//      last row without its line break is kept and ended.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_record/diario_llamadas.h"

namespace {

using quorvane::LlamadaAnotada;

constexpr std::string_view kCabecera = "PLAY,WINNER,CALL,CONFIDENCE,LEVEL,TIE,TIE_SIGNAL,CRC32";

bool es_cabecera(std::string_view linea) {
  if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
  return linea == kCabecera;
}

struct Referencia {
  std::vector<LlamadaAnotada> filas;
  long danadas = 0;
  bool ultima_danada = false;  // the last line, without its line break, is no row
};

Referencia leer_referencia(std::string_view datos) {
  Referencia r;
  std::size_t desde = 0;
  for (;;) {
    const std::size_t salto = datos.find('\n', desde);
    const bool terminada = salto != std::string_view::npos;
    const std::string_view linea = datos.substr(desde, terminada ? salto - desde : std::string_view::npos);
    if (!linea.empty() && !es_cabecera(linea)) {
      std::string motivo;
      if (std::optional<LlamadaAnotada> fila = quorvane::leer_fila_llamada(linea, motivo)) {
        r.filas.push_back(std::move(*fila));
      } else {
        ++r.danadas;
        if (!terminada) r.ultima_danada = true;
      }
    }
    if (!terminada) break;
    desde = salto + 1;
  }
  return r;
}

std::string archivo_temporal() {
  return "/dev/shm/quorvane_fuzz_diario_" + std::to_string(::getpid()) + ".csv";
}

void escribir(const std::string& ruta, const std::uint8_t* datos, std::size_t n) {
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::size_t hecho = 0;
  while (hecho < n) {
    const ssize_t escritos = ::write(fd, datos + hecho, n - hecho);
    if (escritos <= 0) std::abort();
    hecho += std::size_t(escritos);
  }
  ::close(fd);
}

void comprobar(bool condicion, const char* que) {
  if (!condicion) {
    std::fprintf(stderr, "fuzz_diario_llamadas: %s\n", que);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), n);
  const Referencia referencia = leer_referencia(texto);
  const std::string ruta = archivo_temporal();
  escribir(ruta, datos, n);
  const quorvane::SalidaDiagnostico callada = [](const std::string&) {};

  const quorvane::LecturaLlamadas lectura = quorvane::leer_llamadas(ruta, callada);
  comprobar(lectura.existe, "the file was not found");
  comprobar(lectura.filas == referencia.filas, "rows differ from the naive reading");
  comprobar(lectura.danadas == referencia.danadas, "damaged count differs from the naive reading");

  for (const LlamadaAnotada& fila : lectura.filas) {
    std::string linea = quorvane::fila_llamada(fila);
    comprobar(!linea.empty() && linea.back() == '\n', "a written row lacks its line break");
    linea.pop_back();
    std::string motivo;
    const std::optional<LlamadaAnotada> otra = quorvane::leer_fila_llamada(linea, motivo);
    comprobar(otra && *otra == fila, "a row read does not write back as itself");
  }

  if (quorvane::crc32_llamadas(texto) % 4 == 0) {
    const LlamadaAnotada nueva{9, "TIE", quorvane::Llamada{"BANKER", 0.75, 5, "TIE", 3}};
    comprobar(quorvane::anotar_llamada(ruta, nueva, false, callada), "the append failed");
    const quorvane::LecturaLlamadas despues = quorvane::leer_llamadas(ruta, callada);
    std::vector<LlamadaAnotada> esperadas = referencia.filas;
    esperadas.push_back(nueva);
    comprobar(despues.filas == esperadas, "after an append the rows are not the old ones and the new one");
    comprobar(despues.danadas == referencia.danadas - (referencia.ultima_danada ? 1 : 0),
              "after an append a cut-off last line still counts as damaged, or another line does");
  }
  ::unlink(ruta.c_str());
  return 0;
}
