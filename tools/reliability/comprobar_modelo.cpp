// comprobar_modelo <model file>
// Loads the file with the program's own loader, as the start-up load does, and says whether
// it holds a whole network. Exit status: 0 loaded, 1 not loadable (the reason on standard
// error), 2 wrong usage, 3 the file could not be checked at all (the HDF5 library could not
// be loaded): nothing is known about it. Used from outside the program after it was killed,
// so it judges the file exactly as the next start would.
#include <cstdio>
#include <exception>

#include "sequence_model/archivo_modelo.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <model file>\n", argv[0]);
    return 2;
  }
  try {
    const auto red = quorvane::cargar_modelo(argv[1]);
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
