// A child process for the tests of the process surroundings: it prepares itself the way the
// program's entry does and then does what its first argument names. Its verdict is its exit
// status (0 = all held), since its standard output is broken or closed on purpose.
//
//   ayudante_proceso salida_rota <log.csv>   standard output is a pipe nobody reads: print
//                                            lines, then append one row to the log.
//   ayudante_proceso descriptores [fd...]    the listed standard descriptors (closed at
//                                            start) must be open on /dev/null, the others
//                                            open on what they were given, and the next
//                                            open() must get 3.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "outcome_log/registro_resultados.h"
#include "program_control/entorno_proceso.h"
#include "program_control/salida_diagnostico.h"

namespace {

int salida_rota(const char* archivo) {
  for (int i = 0; i < 5; ++i) quorvane::escribir_linea("INFO: línea " + std::to_string(i));
  std::mt19937_64 generador(3);
  const bool escrita = quorvane::registrar_jugada_en_csv(archivo, "PLAYER", generador, quorvane::escribir_linea);
  quorvane::escribir_linea("INFO: después de la fila");
  return escrita ? 0 : 2;
}

int descriptores(int argc, char** argv) {
  struct stat nulo {};
  if (::stat("/dev/null", &nulo) != 0) return 2;
  for (int fd = 0; fd <= 2; ++fd) {
    bool cerrado = false;
    for (int i = 2; i < argc; ++i) cerrado = cerrado || std::atoi(argv[i]) == fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 10 + fd;  // still closed
    const bool es_nulo = st.st_rdev == nulo.st_rdev && st.st_ino == nulo.st_ino;
    if (cerrado && !es_nulo) return 20 + fd;
    if (!cerrado && es_nulo) return 40 + fd;  // an open descriptor was replaced
  }
  const int siguiente = ::open("/dev/null", O_RDONLY);
  return siguiente == 3 ? 0 : 30;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane::asegurar_descriptores_estandar();
  quorvane::ignorar_sigpipe();
  if (argc == 3 && std::strcmp(argv[1], "salida_rota") == 0) return salida_rota(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "descriptores") == 0) return descriptores(argc, argv);
  return 64;
}
