#include "program_control/recursos.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "archivos/archivos.h"

namespace quorvane {

namespace fs = std::filesystem;
using archivos::Descriptor;

namespace {

// A file every installed data folder holds; its presence tells an installed program from a
// build tree that merely has a share/ folder next to it.
constexpr const char* kArchivoTestigo = "FONDO_2.PNG";

fs::path directorio_personal() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/tmp";
}

// "'name': reason", the file named by its last component as every diagnostic line does.
std::string fallo_archivo(const fs::path& archivo, int error) {
  std::string texto = "'";
  texto.append(archivo.filename().string()).append("': ").append(std::generic_category().message(error));
  return texto;
}

// "'/full/path': reason", for a folder: its last component alone ("'quorvane'") would not
// tell the user which one.
std::string fallo_carpeta(const fs::path& carpeta, const std::error_code& error) {
  std::string texto = "'";
  texto.append(carpeta.string()).append("': ").append(error.message());
  return texto;
}

// --- the copy of one packaged file ----------------------------------------------------------

// Writes all of `datos`. A write cut short (a disk filling up) is followed by another, whose
// failure gives the reason: 0, or that errno.
int escribir_todo(int fd, const char* datos, std::size_t n) {
  while (n > 0) {
    const ssize_t escritos = ::write(fd, datos, n);
    if (escritos < 0 && errno == EINTR) continue;
    if (escritos < 0) return errno;
    if (escritos == 0) return EIO;  // not for a regular file; it would loop for ever
    datos += escritos;
    n -= static_cast<std::size_t>(escritos);
  }
  return 0;
}

constexpr int kTemporalOcupado = -2;

// Opens, locks and empties the copy's temporary. The lock (F_OFD_SETLK, released with the
// descriptor, whatever ends the process) keeps two starts from writing one temporary at
// once; a temporary nobody holds is what an interrupted copy left, and is reused. Returns
// the descriptor, kTemporalOcupado when another start is copying the same file, or -1 with
// errno set.
int abrir_temporal(const fs::path& temporal) {
  for (int intento = 0; intento < 20; ++intento) {
    const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct flock cerrojo {};
    cerrojo.l_type = F_WRLCK;
    cerrojo.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &cerrojo) != 0 && (errno == EAGAIN || errno == EACCES)) {
      ::close(fd);
      return kTemporalOcupado;
    }
    // (A file system without such locks: the copy goes on unguarded.)
    // The other start may have renamed the file away between our open and our lock, and
    // the lock is then on its finished copy: the name must still lead to what we locked.
    struct stat nuestro {}, nombrado {};
    if (::fstat(fd, &nuestro) == 0 && ::stat(temporal.c_str(), &nombrado) == 0 && nuestro.st_dev == nombrado.st_dev &&
        nuestro.st_ino == nombrado.st_ino) {
      if (nuestro.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
      }
      return fd;
    }
    ::close(fd);
  }
  return kTemporalOcupado;
}

// Puts a copy of `origen` under `destino` unless a file appears there meanwhile: written to
// a temporary beside it, synced, then renamed without replacing, so the name only ever
// holds a whole file. Returns 0 or the errno of the call that failed, the temporary gone;
// `copiado` tells whether the file was put in place.
int copiar_sin_reemplazar(const fs::path& origen, const fs::path& destino, bool& copiado) {
  copiado = false;
  Descriptor fuente(::open(origen.c_str(), O_RDONLY | O_CLOEXEC));
  if (fuente.fd() < 0) return errno;
  fs::path temporal = destino.parent_path();
  temporal /= std::string(".").append(destino.filename().string()).append(".copiando");
  const int fd = abrir_temporal(temporal);
  if (fd == kTemporalOcupado) return 0;  // another start is putting it there
  if (fd < 0) return errno;
  Descriptor escritura(fd);
  // Removed while we still hold the lock, so nobody else's copy is taken away.
  const auto abandonar = [&temporal](int error) {
    ::unlink(temporal.c_str());
    return error;
  };

  std::vector<char> bufer(1 << 16);
  for (;;) {
    const ssize_t leidos = ::read(fuente.fd(), bufer.data(), bufer.size());
    if (leidos < 0 && errno == EINTR) continue;
    if (leidos < 0) return abandonar(errno);
    if (leidos == 0) break;
    if (const int e = escribir_todo(fd, bufer.data(), static_cast<std::size_t>(leidos)); e != 0) return abandonar(e);
  }
  if (::fsync(fd) != 0) return abandonar(errno);

  if (::renameat2(AT_FDCWD, temporal.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) != 0) {
    const int e = errno;
    if (e == EEXIST) return abandonar(0);  // the user's file (or another start's copy) came first
    if (e != EINVAL && e != ENOSYS) return abandonar(e);
    // A file system that cannot rename without replacing (NFS, say): checked, then replaced,
    // which leaves a moment for a file to appear in between.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destino, ec))) return abandonar(0);
    if (::rename(temporal.c_str(), destino.c_str()) != 0) return abandonar(errno);
  }
  copiado = true;
  return 0;
}

}  // namespace

std::optional<fs::path> directorio_datos_instalados() {
  std::error_code error;
  const fs::path ejecutable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const fs::path datos = ejecutable.parent_path().parent_path() / "share" / "quorvane";
  if (ejecutable.parent_path().filename() != "bin") return std::nullopt;
  if (!fs::is_regular_file(datos / kArchivoTestigo, error)) return std::nullopt;
  return datos;
}

fs::path directorio_datos_usuario() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
  const fs::path base = (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg) : directorio_personal() / ".local" / "share";
  return base / "quorvane";
}

std::string preparar_directorio_usuario(const fs::path& instalados, const fs::path& usuario) {
  std::error_code error;
  const bool creada = fs::create_directories(usuario, error);
  if (error) return fallo_carpeta(usuario, error);
  // Best effort, as every folder sync: a new folder, or a rename, is durable only once the
  // folder holding it is on disk. The files themselves are whole either way.
  if (creada) archivos::sincronizar_carpeta(usuario.parent_path().c_str());
  std::string fallos;
  bool alguno_copiado = false;
  fs::directory_iterator entrada(instalados, error), fin;
  for (; !error && entrada != fin; entrada.increment(error)) {
    std::error_code e;
    if (!entrada->is_regular_file(e)) continue;
    const fs::path destino = usuario / entrada->path().filename();
    if (fs::exists(fs::symlink_status(destino, e))) continue;  // never overwrite the user's file
    bool copiado = false;
    if (const int fallo = copiar_sin_reemplazar(entrada->path(), destino, copiado); fallo != 0) {
      if (!fallos.empty()) fallos.append("; ");
      fallos.append(fallo_archivo(entrada->path(), fallo));
    }
    alguno_copiado = alguno_copiado || copiado;
  }
  if (alguno_copiado) archivos::sincronizar_carpeta(usuario.c_str());
  if (error) return fallo_carpeta(instalados, error);
  return fallos;
}

fs::path directorio_recursos() {
  if (directorio_datos_instalados()) return directorio_datos_usuario();
  std::error_code error;
  fs::path actual = fs::current_path(error);
  if (error) return fs::path(".");
  return actual;
}

fs::path resource_path(const std::string& nombre) { return directorio_recursos() / nombre; }

fs::path ruta_imagen(const std::string& nombre) {
  const auto instalados = directorio_datos_instalados();
  if (!instalados) return resource_path(nombre);
  fs::path propia = directorio_datos_usuario() / nombre;
  std::error_code error;
  if (fs::exists(fs::symlink_status(propia, error))) return propia;
  return *instalados / nombre;
}

}  // namespace quorvane
