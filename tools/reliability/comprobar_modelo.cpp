// comprobar_modelo <model file> [processor seconds]
// Loads the file with the program's own loader, as the start-up load does, and says whether
// it holds a whole network. Exit status: 0 loaded, 1 not loadable (the reason on standard
// error), 2 wrong usage, 3 the file could not be checked at all (no process for the
// isolated read of an unsealed file, or it did not end in time): nothing is known about it.
// Used from outside the program after it was killed, so it judges the file exactly as the
// next start would; the optional second argument lowers the isolated read's limit on
// processor time (the program's is 5 s), so a file that loops is judged sooner.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "sequence_model/archivo_modelo.h"

int main(int argc, char** argv) {
  quorvane::LimitesComprobacion limites;
  bool uso_valido = argc == 2 || argc == 3;
  if (argc == 3) {
    char* fin = nullptr;
    const long segundos = std::strtol(argv[2], &fin, 10);
    uso_valido = *argv[2] != '\0' && *fin == '\0' && segundos >= 1;
    limites.procesador = std::chrono::seconds(segundos);
  }
  if (!uso_valido) {
    std::fprintf(stderr, "usage: %s <model file> [processor seconds]\n", argv[0]);
    return 2;
  }
  try {
    const auto red = quorvane::cargar_modelo(argv[1], limites);
    std::printf("ok: %lld weights, %d outputs, %lld Adam steps\n", static_cast<long long>(red->numero_pesos()),
                red->ancho_salida(), static_cast<long long>(red->pasos_adam()));
    return 0;
  } catch (const quorvane::ErrorComprobacionModelo& e) {
    std::fprintf(stderr, "not checked: %s\n", e.what());
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "not loadable: %s\n", e.what());
    return 1;
  }
}
