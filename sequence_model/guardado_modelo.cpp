#include "sequence_model/guardado_modelo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "sequence_model/biblioteca_hdf5.h"
#include "sequence_model/formato_modelo.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace modelo_interno {

archivos::LlamadasArchivo& llamadas_archivo() {
  static archivos::LlamadasArchivo llamadas = archivos::llamadas_del_sistema();
  return llamadas;
}

}  // namespace modelo_interno

namespace {

using modelo_interno::llamadas_archivo;

// Writes all of `bytes`, retrying short writes. Returns 0 or the errno of the failure.
int escribir_todo(int fd, const std::vector<char>& bytes) {
  std::size_t hecho = 0;
  while (hecho < bytes.size()) {
    const ssize_t n = llamadas_archivo().escribir(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    hecho += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string texto_errno(int e) { return std::generic_category().message(e); }

// ---------------------------------------------------------------------------------------------
// Temporaries. A save holds an open-file-description lock (F_OFD_SETLK) on its temporary
// from creating it until the rename. Such a lock belongs to our descriptor alone: unlike a
// classic fcntl lock it is not dropped when the same process closes another descriptor of
// the file, and it conflicts with other descriptors even within one process. It ends with
// its holder, whatever the reason, and it is not fooled by a pid used again by an unrelated
// process, which a test on the pid in the name would be. Where a file system has no such
// locks, the pid in the name decides: only a writer that no longer exists (ESRCH) loses
// its temporary.

bool bloquear(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

bool cerrojo_ocupado(int e) { return e == EAGAIN || e == EACCES; }

// The pid a temporary's name carries ("<name>.tmp-<pid>" or "<name>.tmp-<pid>-<n>"), or -1.
pid_t pid_de_temporal(const std::string& nombre, const std::string& prefijo) {
  const std::string resto = nombre.substr(prefijo.size());
  char* fin = nullptr;
  const long v = std::strtol(resto.c_str(), &fin, 10);
  if (fin == resto.c_str() || (*fin != '\0' && *fin != '-') || v <= 0) return -1;
  return static_cast<pid_t>(v);
}

void borrar_si_abandonado(const fs::path& ruta, const std::string& prefijo) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  bool abandonado = false;
  if (bloquear(fd)) {
    abandonado = true;  // removed while we hold the lock; see abrir_temporal for the writer's side
  } else if (!cerrojo_ocupado(errno)) {
    const pid_t pid = pid_de_temporal(ruta.filename().string(), prefijo);
    abandonado = pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
  }
  if (abandonado) ::unlink(ruta.c_str());
  ::close(fd);
}

// Creates and locks this save's temporary beside `objetivo`. A cleaner may have removed the
// name between our open and our lock, so the name must still lead to the file we locked;
// a name locked by someone else (a writer with our pid in another pid namespace) is
// skipped. The file is emptied only once it is ours. Returns -1 with errno set on failure.
int abrir_temporal(const fs::path& objetivo, fs::path& temporal) {
  for (int intento = 0; intento < 20; ++intento) {
    // Appended piece by piece: GCC 12 misjudges `"literal" + std::string&&` (-Wrestrict).
    std::string sufijo = ".tmp-";
    sufijo += std::to_string(::getpid());
    if (intento > 0) {
      sufijo += '-';
      sufijo += std::to_string(intento);
    }
    temporal = objetivo;
    temporal += sufijo;
    const int fd = llamadas_archivo().abrir(temporal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (!bloquear(fd)) {
      const int e = errno;
      if (cerrojo_ocupado(e)) {
        ::close(fd);
        continue;
      }
      // No such locks here: cleaners judge by the pid in the name instead.
    }
    struct stat nuestro {}, nombrado {};
    if (::fstat(fd, &nuestro) == 0 && ::stat(temporal.c_str(), &nombrado) == 0 && nuestro.st_dev == nombrado.st_dev &&
        nuestro.st_ino == nombrado.st_ino) {
      if (::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(temporal.c_str());
        errno = e;
        return -1;
      }
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Refused files. The start-up load records what it refused; the first save acts on it, but
// only while the file on disk is still the one refused (same inode, size and modification
// time): a file another instance has saved since is replaced as usual.

struct Rechazo {
  dev_t dispositivo;
  ino_t nodo;
  off_t tamano;
  timespec modificado;
};

std::mutex cerrojo_rechazos;
std::map<std::string, Rechazo> rechazos;  // by absolute, resolved path

std::string clave_rechazo(const fs::path& objetivo) {
  std::error_code ec;
  fs::path absoluta = fs::absolute(objetivo, ec);
  return (ec ? objetivo : absoluta).lexically_normal().string();
}

bool mismo_archivo(const Rechazo& r, const struct stat& st) {
  return r.dispositivo == st.st_dev && r.nodo == st.st_ino && r.tamano == st.st_size &&
         r.modificado.tv_sec == st.st_mtim.tv_sec && r.modificado.tv_nsec == st.st_mtim.tv_nsec;
}

// Whether the file at `objetivo` is still the one the start-up load refused.
bool sigue_rechazado(const fs::path& objetivo) {
  struct stat st {};
  if (::stat(objetivo.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> cerrojo(cerrojo_rechazos);
  auto it = rechazos.find(clave_rechazo(objetivo));
  return it != rechazos.end() && mismo_archivo(it->second, st);
}

void olvidar_rechazo(const fs::path& objetivo) {
  std::lock_guard<std::mutex> cerrojo(cerrojo_rechazos);
  rechazos.erase(clave_rechazo(objetivo));
}

std::string prefijo_apartado(const fs::path& objetivo) { return objetivo.filename().string() + ".rechazado-"; }

fs::path carpeta_de(const fs::path& p) {
  fs::path c = p.parent_path();
  return c.empty() ? fs::path(".") : c;
}

// Moves the refused file aside as "<name>.rechazado-<UTC yyyymmdd-hhmmss>[-n]".
fs::path apartar(const fs::path& objetivo, const std::string& nombre) {
  const std::time_t ahora = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&ahora, &utc);
  char sello[32];
  std::strftime(sello, sizeof sello, "%Y%m%d-%H%M%S", &utc);
  fs::path apartado;
  for (int n = 1;; ++n) {
    std::string copia = prefijo_apartado(objetivo);
    copia += sello;
    if (n > 1) {
      copia += '-';
      copia += std::to_string(n);
    }
    apartado = carpeta_de(objetivo) / copia;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(apartado, ec)) || n > 99) break;
  }
  if (llamadas_archivo().renombrar(objetivo.c_str(), apartado.c_str()) != 0)
    throw std::runtime_error("no se pudo apartar el archivo rechazado " + nombre + ": " + texto_errno(errno));
  return apartado;
}

// Keeps only the newest COPIAS_RECHAZADAS_MODELO refused copies; the names sort by time.
void podar_apartados(const fs::path& objetivo) {
  const std::string prefijo = prefijo_apartado(objetivo);
  std::vector<fs::path> copias;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta_de(objetivo), ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code ec2;
    if (it->path().filename().string().rfind(prefijo, 0) == 0 && it->is_regular_file(ec2)) copias.push_back(it->path());
  }
  if (copias.size() <= std::size_t(COPIAS_RECHAZADAS_MODELO)) return;
  // "...-203012" before "...-203012-2": a longer name with the same stem is the later one.
  std::sort(copias.begin(), copias.end(), [](const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().string(), y = b.filename().string();
    return x.size() != y.size() && x.compare(0, std::min(x.size(), y.size()), y, 0, std::min(x.size(), y.size())) == 0
               ? x.size() < y.size()
               : x < y;
  });
  for (std::size_t i = 0; i + COPIAS_RECHAZADAS_MODELO < copias.size(); ++i) fs::remove(copias[i], ec);
}

}  // namespace

fs::path resolver_destino_modelo(const fs::path& destino) {
  fs::path p = destino;
  // As many links as the kernel follows; a longer chain or a loop is left to the save's own
  // calls, which report it (ELOOP).
  for (int i = 0; i < 40; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    const fs::path enlace = fs::read_symlink(p, ec);
    if (ec) return p;
    p = enlace.is_absolute() ? enlace : carpeta_de(p) / enlace;
  }
  return p;
}

void marcar_modelo_rechazado(const fs::path& archivo) noexcept {
  try {
    const fs::path objetivo = resolver_destino_modelo(archivo);
    struct stat st {};
    // Only a regular file with something in it is worth keeping (a directory at the path
    // cannot be replaced anyway).
    if (::stat(objetivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
    std::lock_guard<std::mutex> cerrojo(cerrojo_rechazos);
    rechazos[clave_rechazo(objetivo)] = Rechazo{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  } catch (...) {
    // Out of memory: the file is then replaced like any other, as before this record existed.
  }
}

void borrar_temporales_modelo(const fs::path& destino) {
  const fs::path objetivo = resolver_destino_modelo(destino);
  const std::string prefijo = objetivo.filename().string() + ".tmp-";
  std::error_code ec;
  fs::directory_iterator it(carpeta_de(objetivo), ec), fin;
  for (; !ec && it != fin; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    std::error_code ec2;
    if (n.rfind(prefijo, 0) == 0 && it->is_regular_file(ec2)) borrar_si_abandonado(it->path(), prefijo);
  }
}

ResultadoGuardado guardar_modelo(const RedLstm& red, const fs::path& destino) {
  const std::string nombre = nombre_modelo(destino);
  if (std::string e = preparar_hdf5(); !e.empty()) throw std::runtime_error("no se pudo guardar " + nombre + ": " + e);
  const fs::path objetivo = resolver_destino_modelo(destino);
  struct stat st {};
  if (::stat(objetivo.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw std::runtime_error("no se pudo reemplazar " + nombre + ": " + texto_errno(EISDIR));
    if (!S_ISREG(st.st_mode))
      throw std::runtime_error("no se pudo reemplazar " + nombre + ": no es un archivo regular");
  } else if (errno != ENOENT) {
    throw std::runtime_error("no se pudo reemplazar " + nombre + ": " + texto_errno(errno));
  }
  const bool rechazado = sigue_rechazado(objetivo);

  borrar_temporales_modelo(objetivo);
  const std::vector<char> bytes = bytes_modelo(red, nombre);
  const archivos::LlamadasArchivo& llamadas = llamadas_archivo();

  ResultadoGuardado resultado;
  {
    fs::path temporal;
    // The descriptor, and with it the lock, stays open until the rename: a cleaner must not
    // take the temporary away between the sync and the rename.
    const archivos::Descriptor fd(abrir_temporal(objetivo, temporal), llamadas);
    if (fd.fd() < 0) throw std::runtime_error("no se pudo escribir " + nombre + ": " + texto_errno(errno));
    // Removed while the lock is still ours; the descriptor closes after.
    const auto abandonar = [&](const std::string& mensaje) {
      ::unlink(temporal.c_str());
      throw std::runtime_error(mensaje);
    };
    if (const int e = escribir_todo(fd.fd(), bytes); e != 0)
      abandonar("no se pudo escribir " + nombre + ": " + texto_errno(e));
    if (llamadas.sincronizar(fd.fd()) != 0) abandonar("no se pudo escribir " + nombre + ": " + texto_errno(errno));

    if (rechazado) {
      try {
        resultado.apartado = apartar(objetivo, nombre);
      } catch (const std::exception& e) {
        abandonar(e.what());
      }
      olvidar_rechazo(objetivo);
    }
    if (llamadas.renombrar(temporal.c_str(), objetivo.c_str()) != 0)
      abandonar("no se pudo reemplazar " + nombre + ": " + texto_errno(errno));
  }
  // The rename is durable only once the folder itself is on disk. The new file is whole
  // either way, so a folder that cannot be synced (some file systems) is not a failure.
  archivos::sincronizar_carpeta(carpeta_de(objetivo).c_str(), llamadas);
  if (!resultado.apartado.empty()) podar_apartados(objetivo);
  return resultado;
}

}  // namespace quorvane
