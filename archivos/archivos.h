#pragma once
// What the outcome log, the model file's save and the copy of the packaged data share of
// their file handling: the table of file calls a library makes through, the descriptor that
// closes itself, and the sync of a folder.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace quorvane::archivos {

// The file calls of a library whose calls a test watches or fails. Each such library keeps
// one table, which starts as llamadas_del_sistema() and which its code reads at every call:
// registro_interno::llamadas_archivo() (the outcome log) and modelo_interno::llamadas_archivo()
// (the model file's save). A test swaps single entries, and puts the table back, only while
// no other thread uses that library's files; the program never writes it. Every entry
// returns what its system call returns and leaves errno set on failure.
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
  int (*renombrar)(const char* de, const char* a);                           // rename(2)
};

// The real calls.
inline const LlamadasArchivo& llamadas_del_sistema() {
  static constexpr LlamadasArchivo llamadas{
      [](const char* ruta, int banderas, mode_t modo) { return ::open(ruta, banderas, modo); },
      [](int fd, struct stat* estado) { return ::fstat(fd, estado); },
      [](int fd, void* datos, std::size_t tamano, off_t desde) { return ::pread(fd, datos, tamano, desde); },
      [](int fd, const void* datos, std::size_t tamano) { return ::write(fd, datos, tamano); },
      [](int fd, off_t desplazamiento, int desde) { return ::lseek(fd, desplazamiento, desde); },
      [](int fd) { return ::fsync(fd); },
      [](int fd, off_t longitud) { return ::ftruncate(fd, longitud); },
      [](int fd) { return ::close(fd); },
      [](int fd, int operacion) { return ::flock(fd, operacion); },
      [](const char* de, const char* a) { return std::rename(de, a); },
  };
  return llamadas;
}

// Closes `fd` (when it is one) on scope exit through `llamadas`, leaving errno as it was: the
// reason of a failure the caller is about to report is never the close's. The result of the
// close does not matter to any caller: the data was synced before, or consumed, or is given up.
class Descriptor {
 public:
  explicit Descriptor(int fd, const LlamadasArchivo& llamadas = llamadas_del_sistema())
      : fd_(fd), llamadas_(llamadas) {}
  ~Descriptor() {
    if (fd_ < 0) return;
    const int error = errno;
    llamadas_.cerrar(fd_);
    errno = error;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  const LlamadasArchivo& llamadas_;
};

// Syncs the folder `carpeta` (open O_DIRECTORY, fsync, close): a file created, renamed or
// removed in it is there for good only once the folder is on the disk. Returns 0, or -1 with
// errno set by the open or the fsync that failed; callers take it as best effort, since some
// file systems cannot sync a folder.
inline int sincronizar_carpeta(const char* carpeta, const LlamadasArchivo& llamadas = llamadas_del_sistema()) {
  int fd;
  do {
    fd = llamadas.abrir(carpeta, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const Descriptor carpeta_abierta(fd, llamadas);
  return llamadas.sincronizar(fd);
}

}  // namespace quorvane::archivos
