#pragma once

// The system calls through which the outcome log is opened, locked, appended to and cut
// back. Internal to outcome_log: the library calls them through llamadas_archivo(), which holds
// the real calls; a test swaps single entries to watch the order of the calls or to make
// one of them fail (tests/outcome_log/llamadas_archivo_prueba.h). Swap them only while no
// other thread uses the log.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace quorvane::registro_interno {

struct LlamadasArchivo {
  int (*abrir)(const char* ruta, int banderas, mode_t modo);                 // open(2)
  int (*estado)(int fd, struct stat* estado);                                // fstat(2)
  ssize_t (*leer_en)(int fd, void* datos, std::size_t tamano, off_t desde);  // pread(2)
  ssize_t (*escribir)(int fd, const void* datos, std::size_t tamano);        // write(2)
  off_t (*posicion)(int fd, off_t desplazamiento, int desde);                // lseek(2)
  int (*sincronizar)(int fd);                                                // fsync(2)
  int (*recortar)(int fd, off_t longitud);                                   // ftruncate(2)
  int (*cerrar)(int fd);                                                     // close(2)
  int (*bloquear)(int fd, int operacion);                                    // flock(2)
};

// The real calls.
LlamadasArchivo llamadas_del_sistema();

// The calls in use; starts as llamadas_del_sistema().
LlamadasArchivo& llamadas_archivo();

}  // namespace quorvane::registro_interno
