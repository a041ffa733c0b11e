#include "outcome_log/registro_resultados.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "outcome_log/lector_resultados_csv.h"
#include "outcome_log/llamadas_archivo.h"

namespace quorvane {

// --- the file calls -------------------------------------------------------------------------

namespace registro_interno {

LlamadasArchivo llamadas_del_sistema() {
  return {
      [](const char* ruta, int banderas, mode_t modo) { return ::open(ruta, banderas, modo); },
      [](int fd, struct stat* estado) { return ::fstat(fd, estado); },
      [](int fd, void* datos, std::size_t tamano, off_t desde) { return ::pread(fd, datos, tamano, desde); },
      [](int fd, const void* datos, std::size_t tamano) { return ::write(fd, datos, tamano); },
      [](int fd, off_t desplazamiento, int desde) { return ::lseek(fd, desplazamiento, desde); },
      [](int fd) { return ::fsync(fd); },
      [](int fd, off_t longitud) { return ::ftruncate(fd, longitud); },
      [](int fd) { return ::close(fd); },
  };
}

LlamadasArchivo& llamadas_archivo() {
  static LlamadasArchivo llamadas = llamadas_del_sistema();
  return llamadas;
}

}  // namespace registro_interno

namespace {

using registro_interno::llamadas_archivo;
using Final = LectorResultadosCsv::Final;

constexpr std::string_view kCabecera = "WINNER,VALUE\r\n";
constexpr std::string_view kFinDeFila = "\r\n";
constexpr std::string_view kCierreDeComillas = "\"\r\n";
constexpr const char* kNoRegular = "no es un archivo regular";
constexpr const char* kArchivoCambiado = "el archivo cambió desde que se escribió la jugada";
// Large enough that a read costs little per byte, small enough to sit in L2.
constexpr std::size_t kTamanoBuffer = 256 * 1024;

std::string descripcion_errno(int numero) { return std::generic_category().message(numero); }

std::string nombre_archivo(const std::filesystem::path& archivo) { return archivo.filename().string(); }

// Closes on scope exit; the result of close() does not matter once fsync has succeeded
// (writing) or the data has been consumed (reading).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) llamadas_archivo().cerrar(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// An open regular file, or why there is none.
struct Abierto {
  int fd = -1;
  int error = 0;       // errno of a failed open, 0 otherwise
  std::string razon;   // set whenever fd < 0
  struct stat estado {};
};

// Opens `archivo` only if it is a regular file (or a link to one). O_NONBLOCK keeps a FIFO
// without a writer from blocking the open, and the type is checked on the descriptor, so a
// FIFO or an endless device never reaches read() or write(): the callers hold the history
// lock, and a blocked call would freeze every press. O_NONBLOCK is cleared again for the
// regular file, where it changes nothing today but would mean something on some file
// systems.
Abierto abrir_regular(const std::filesystem::path& archivo, int banderas, mode_t modo = 0) {
  Abierto abierto;
  const auto& llamadas = llamadas_archivo();
  int fd;
  do {
    fd = llamadas.abrir(archivo.c_str(), banderas | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, modo);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    abierto.error = errno;
    // EISDIR: a directory opened for writing; ENXIO: a FIFO without a reader opened
    // write-only, or a device that is not there.
    abierto.razon = abierto.error == EISDIR || abierto.error == ENXIO ? kNoRegular : descripcion_errno(abierto.error);
    return abierto;
  }
  if (llamadas.estado(fd, &abierto.estado) != 0) {
    abierto.razon = descripcion_errno(errno);
  } else if (!S_ISREG(abierto.estado.st_mode)) {
    abierto.razon = kNoRegular;
  } else {
    const int actuales = ::fcntl(fd, F_GETFL);
    if (actuales != -1 && ::fcntl(fd, F_SETFL, actuales & ~O_NONBLOCK) == 0) {
      abierto.fd = fd;
      return abierto;
    }
    abierto.razon = descripcion_errno(errno);
  }
  llamadas.cerrar(fd);
  return abierto;
}

// --- where the file ends --------------------------------------------------------------------
//
// An append must know whether the file ends after a whole row, inside a row or inside a
// quoted field, and only a read from the start can tell the last apart in general (one
// quote at the very start can hold the whole file). The full reads at start and reset, and
// every append of ours, leave a note of that state together with the file's identity as
// fstat gives it: device, inode, size and status-change time. The status-change time moves
// with every write by anyone and cannot be set back by a program, so while all four match,
// the file is the one the note was taken of, and an append costs one fstat. When anything
// differs (another process appended, an editor saved a new file, the program just started
// on a file it has not read), the append reads the file once more and takes a new note.

constexpr off_t kLargoCola = 32;

struct Huella {
  dev_t dispositivo = 0;
  ino_t inodo = 0;
  off_t tamano = 0;
  struct timespec cambio {};
  // The file's last bytes: a coarse change-time clock gives two writes within one tick the
  // same time, and a file deleted and made again can get the same inode number; that the
  // same bytes also end the file makes mistaking one state for another far less likely.
  std::array<char, kLargoCola> cola{};
  bool con_cola = false;  // false when they could not be read: the note is then not used
};

Huella huella_de(int fd, const struct stat& estado) {
  Huella huella;
  huella.dispositivo = estado.st_dev;
  huella.inodo = estado.st_ino;
  huella.tamano = estado.st_size;
  huella.cambio = estado.st_ctim;
  const off_t largo = std::min(kLargoCola, estado.st_size);
  ssize_t leidos = 0;
  if (largo > 0) {
    do {
      leidos = llamadas_archivo().leer_en(fd, huella.cola.data(), static_cast<std::size_t>(largo), estado.st_size - largo);
    } while (leidos < 0 && errno == EINTR);
  }
  huella.con_cola = leidos == largo;
  return huella;
}

bool misma(const Huella& a, const Huella& b) {
  return a.dispositivo == b.dispositivo && a.inodo == b.inodo && a.tamano == b.tamano &&
         a.cambio.tv_sec == b.cambio.tv_sec && a.cambio.tv_nsec == b.cambio.tv_nsec && a.con_cola && b.con_cola &&
         a.cola == b.cola;
}

struct Nota {
  bool valida = false;
  Huella huella;
  Final final = Final::fin_de_fila;
  // The state just before our last append, for when that append is taken back.
  std::optional<Final> final_previo;
  off_t tamano_previo = 0;
};

// One note per file (device and inode), for the few logs a process writes in turn: one
// log's append must not throw away another's note and make its next append read the whole
// file again. A file beyond kNotas takes the place of the note used longest ago.
constexpr std::size_t kNotas = 4;

struct NotaDeArchivo {
  dev_t dispositivo = 0;
  ino_t inodo = 0;
  std::uint64_t uso = 0;  // when it was last written or read; 0 for a free place
  Nota nota;
};

std::mutex g_cerrojo_nota;  // a leaf: nothing else is taken while it is held
std::array<NotaDeArchivo, kNotas> g_notas;
std::uint64_t g_reloj_notas = 0;

// Stores `nota` as the note of the file (st_dev, st_ino) of `estado`; an invalid one
// forgets what was known of that file.
void anotar(const struct stat& estado, const Nota& nota) {
  std::lock_guard<std::mutex> cerrojo(g_cerrojo_nota);
  NotaDeArchivo* sitio = &g_notas[0];
  for (NotaDeArchivo& n : g_notas) {
    if (n.uso != 0 && n.dispositivo == estado.st_dev && n.inodo == estado.st_ino) {
      sitio = &n;
      break;
    }
    if (n.uso < sitio->uso) sitio = &n;
  }
  *sitio = {estado.st_dev, estado.st_ino, ++g_reloj_notas, nota};
}

// The note of the file of `estado`, or an invalid one.
Nota nota_actual(const struct stat& estado) {
  std::lock_guard<std::mutex> cerrojo(g_cerrojo_nota);
  for (NotaDeArchivo& n : g_notas) {
    if (n.uso != 0 && n.dispositivo == estado.st_dev && n.inodo == estado.st_ino) {
      n.uso = ++g_reloj_notas;
      return n.nota;
    }
  }
  return {};
}

// The end state of the open file `fd` described by `estado`: from the note when it matches,
// else by reading the file through (and noting the result). Empty when it cannot be read.
std::optional<Final> final_del_archivo(int fd, const struct stat& estado) {
  const Huella huella = huella_de(fd, estado);
  const Nota nota = nota_actual(estado);
  if (nota.valida && misma(nota.huella, huella)) return nota.final;

  const auto& llamadas = llamadas_archivo();
  // Not zero-filled: only what a read put there is looked at.
  const auto buffer = std::make_unique_for_overwrite<char[]>(
      static_cast<std::size_t>(std::min<off_t>(estado.st_size, kTamanoBuffer)));
  LectorResultadosCsv lector(0);
  off_t leido = 0;
  while (leido < estado.st_size) {
    const std::size_t pedido = static_cast<std::size_t>(std::min<off_t>(estado.st_size - leido, kTamanoBuffer));
    const ssize_t n = llamadas.leer_en(fd, buffer.get(), pedido, leido);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    lector.consumir(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    leido += n;
  }
  struct stat despues {};
  if (llamadas.estado(fd, &despues) == 0 && misma(huella_de(fd, despues), huella)) {
    anotar(estado, {true, huella, lector.final_del_texto(), std::nullopt, 0});
  }
  return lector.final_del_texto();
}

// --- appending ------------------------------------------------------------------------------

std::string en_mayusculas(std::string_view texto) {
  std::string salida(texto);
  for (char& c : salida) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return salida;
}

// RFC 4180: quote only a field holding a comma, a quote or a line break; double the quotes.
std::string campo_csv(std::string_view texto) {
  if (texto.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(texto);
  std::string salida = "\"";
  for (char c : texto) {
    if (c == '"') salida += '"';
    salida += c;
  }
  salida += '"';
  return salida;
}

// Where one write put its bytes: [inicio, fin). Empty razon on success.
struct Anexado {
  std::string razon;
  off_t inicio = 0;
  off_t fin = 0;
};

// Cuts the file back to `inicio` after a failed append, unless someone wrote behind our
// bytes meanwhile: their data is not ours to cut. Returns what went wrong, or "".
std::string quitar_lo_anexado(int fd, off_t inicio, off_t fin) {
  const auto& llamadas = llamadas_archivo();
  struct stat estado {};
  if (llamadas.estado(fd, &estado) != 0) return "; no se pudo quitar lo escrito: " + descripcion_errno(errno);
  if (estado.st_size != fin) return "; no se quitó lo escrito: el archivo siguió creciendo";
  if (llamadas.recortar(fd, inicio) != 0) return "; no se pudo quitar lo escrito: " + descripcion_errno(errno);
  return {};
}

// Appends `datos` with one write(2) and fsyncs it. The bytes land at the end of the file
// as it is at the moment of the write (O_APPEND), which the offset after the write tells
// exactly, even if another process appended since our fstat. On a short write or a failed
// fsync the addition is cut off again: the caller is told "no row", and the file must not
// show one either (after a failed fsync the row may or may not reach the disk; a later
// fsync could even report success for it). `tamano_previo` only serves when lseek fails.
Anexado anexar_entero(int fd, off_t tamano_previo, const std::string& datos) {
  const auto& llamadas = llamadas_archivo();
  Anexado anexado;
  ssize_t escritos;
  do {
    escritos = llamadas.escribir(fd, datos.data(), datos.size());
  } while (escritos < 0 && errno == EINTR);
  if (escritos < 0) {
    anexado.razon = descripcion_errno(errno);
    return anexado;
  }
  const off_t posicion = llamadas.posicion(fd, 0, SEEK_CUR);
  anexado.fin = posicion >= 0 ? posicion : tamano_previo + escritos;
  anexado.inicio = anexado.fin - escritos;
  if (static_cast<std::size_t>(escritos) != datos.size()) {
    anexado.razon = "escritura incompleta (" + std::to_string(escritos) + " de " + std::to_string(datos.size()) +
                    " bytes)" + quitar_lo_anexado(fd, anexado.inicio, anexado.fin);
    return anexado;
  }
  if (llamadas.sincronizar(fd) != 0) {
    anexado.razon = descripcion_errno(errno);
    anexado.razon += quitar_lo_anexado(fd, anexado.inicio, anexado.fin);
  }
  return anexado;
}

// A log the append has just created (or found empty) is only there for good once its folder
// is synced too: until then a crash can lose the name, and with it the file and every row
// fsync'd into it. Best effort: some file systems cannot sync a folder, and the row itself is
// already on the disk.
void sincronizar_carpeta_de(const std::filesystem::path& archivo) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(archivo, ec);
  std::filesystem::path carpeta = (ec ? archivo : real).parent_path();
  if (carpeta.empty()) carpeta = ".";
  const auto& llamadas = llamadas_archivo();
  int fd;
  do {
    fd = llamadas.abrir(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  llamadas.sincronizar(fd);
  llamadas.cerrar(fd);
}

}  // namespace

std::string formatear_valor_csv(double valor) {
  // Rounding through the integer count of ten-thousandths: for |valor| <= 5 the count is
  // exact, and dividing two exact integers gives the double nearest to the 4-place decimal,
  // whose shortest round-trip form therefore has at most 4 decimals. std::round keeps the
  // sign of a value that rounds to zero from below, which prints as "-0.0".
  const double redondeado = std::round(valor * 10000.0) / 10000.0;
  char texto[400];  // fixed notation of the largest double: 309 digits plus sign
  const auto [fin, error] = std::to_chars(texto, texto + sizeof texto, redondeado, std::chars_format::fixed);
  if (error != std::errc()) return "0.0";  // unreachable: the buffer fits any double
  std::string salida(texto, fin);
  if (std::isfinite(redondeado) && salida.find('.') == std::string::npos) salida += ".0";
  return salida;
}

bool registrar_jugada_en_csv(const std::filesystem::path& archivo_csv, std::string_view resultado_ganador,
                             std::mt19937_64& generador, const SalidaDiagnostico& salida,
                             FilaRegistrada* registrada) {
  std::string razon;
  try {
    std::uniform_real_distribution<double> valor(-5.0, 5.0);
    std::string fila = campo_csv(en_mayusculas(resultado_ganador));
    fila += ',';
    fila += formatear_valor_csv(valor(generador));
    fila += kFinDeFila;

    // Read access only serves to learn how the file ends; a write-only file still works,
    // taken as ending after a whole row.
    Abierto abierto = abrir_regular(archivo_csv, O_RDWR | O_APPEND | O_CREAT, 0644);
    if (abierto.fd < 0 && abierto.error == EACCES) abierto = abrir_regular(archivo_csv, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (abierto.fd < 0) {
      razon = abierto.razon;
    } else {
      Descriptor descriptor(abierto.fd);
      const struct stat& estado = abierto.estado;
      // Decided on the open descriptor, not by a separate existence test: a file that
      // exists but is empty (created by hand, or by an earlier append that failed) gets
      // the header too, so its first play is not later taken for the header.
      std::string datos;
      std::optional<Final> final_previo = Final::fin_de_fila;
      if (estado.st_size == 0) {
        datos = kCabecera;
      } else {
        // A last row without its line break would have the play glued onto it, and a
        // quoted field left open would swallow it and every later row: both lost to the
        // next read.
        final_previo = final_del_archivo(abierto.fd, estado);
        if (final_previo == Final::fila_abierta) datos = kFinDeFila;
        if (final_previo == Final::comillas_abiertas) datos = kCierreDeComillas;
      }
      datos += fila;
      const Anexado anexado = anexar_entero(abierto.fd, estado.st_size, datos);
      razon = anexado.razon;
      if (razon.empty()) {
        if (estado.st_size == 0) sincronizar_carpeta_de(archivo_csv);
        if (final_previo == Final::comillas_abiertas) {
          emitir(salida, "ADVERTENCIA: La última fila de '" + nombre_archivo(archivo_csv) +
                             "' tenía unas comillas sin cerrar; se cierran antes de añadir la jugada.");
        }
        // The file now ends after our row, unless someone appended behind it already.
        struct stat despues {};
        Nota nota;
        if (llamadas_archivo().estado(abierto.fd, &despues) == 0 && despues.st_size == anexado.fin) {
          nota = {true, huella_de(abierto.fd, despues), Final::fin_de_fila, std::nullopt, anexado.inicio};
          if (anexado.inicio == estado.st_size) nota.final_previo = final_previo;
        }
        anotar(estado, nota);
        if (registrada != nullptr) {
          registrada->longitud_anterior = static_cast<std::uintmax_t>(anexado.inicio);
          registrada->longitud_posterior = static_cast<std::uintmax_t>(anexado.fin);
          registrada->anadido = std::move(datos);
          registrada->dispositivo = static_cast<std::uintmax_t>(estado.st_dev);
          registrada->inodo = static_cast<std::uintmax_t>(estado.st_ino);
        }
        return true;
      }
    }
  } catch (...) {
    razon = descripcion(std::current_exception());
  }
  try {
    emitir(salida, "ERROR: No se pudo escribir en el archivo CSV: " + razon);
  } catch (...) {
  }
  return false;
}

bool deshacer_jugada_en_csv(const std::filesystem::path& archivo_csv, const FilaRegistrada& registrada,
                            const SalidaDiagnostico& salida) {
  std::string razon;
  try {
    const auto& llamadas = llamadas_archivo();
    Abierto abierto = abrir_regular(archivo_csv, O_RDWR);
    if (abierto.fd < 0) {
      razon = abierto.razon;
    } else {
      Descriptor descriptor(abierto.fd);
      const struct stat& estado = abierto.estado;
      const std::size_t largo = registrada.anadido.size();
      const bool mismo_archivo = static_cast<std::uintmax_t>(estado.st_dev) == registrada.dispositivo &&
                                 static_cast<std::uintmax_t>(estado.st_ino) == registrada.inodo;
      if (!mismo_archivo || static_cast<std::uintmax_t>(estado.st_size) != registrada.longitud_posterior ||
          registrada.longitud_anterior > registrada.longitud_posterior ||
          registrada.longitud_posterior - registrada.longitud_anterior != largo) {
        razon = kArchivoCambiado;
      } else {
        // The bytes must still be ours: a file rewritten to the same length is not.
        std::string actuales(largo, '\0');
        std::size_t leidos = 0;
        while (razon.empty() && leidos < largo) {
          const ssize_t n = llamadas.leer_en(abierto.fd, actuales.data() + leidos, largo - leidos,
                                             static_cast<off_t>(registrada.longitud_anterior + leidos));
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) razon = descripcion_errno(errno);
          else if (n == 0) razon = kArchivoCambiado;
          else leidos += static_cast<std::size_t>(n);
        }
        if (razon.empty() && actuales != registrada.anadido) razon = kArchivoCambiado;
      }
      if (razon.empty()) {
        const Nota nota = nota_actual(estado);
        const bool nota_de_este_estado = nota.valida && misma(nota.huella, huella_de(abierto.fd, estado));
        const off_t anterior = static_cast<off_t>(registrada.longitud_anterior);
        if (llamadas.recortar(abierto.fd, anterior) != 0) {
          razon = descripcion_errno(errno);
        } else {
          // The state before the append is known when the note still describes this file
          // right after it; then the next append needs no read.
          Nota restaurada;
          struct stat despues {};
          if (nota_de_este_estado && nota.final_previo &&
              nota.tamano_previo == anterior && llamadas.estado(abierto.fd, &despues) == 0) {
            restaurada = {true, huella_de(abierto.fd, despues), *nota.final_previo, std::nullopt, 0};
          }
          anotar(estado, restaurada);
          if (llamadas.sincronizar(abierto.fd) != 0) {
            // Shorter already for every reader; only the disk may not know yet.
            emitir(salida, "ADVERTENCIA: La jugada se quitó de '" + nombre_archivo(archivo_csv) +
                               "', pero no se pudo asegurar en el disco: " + descripcion_errno(errno));
          }
          return true;
        }
      }
    }
  } catch (...) {
    razon = descripcion(std::current_exception());
  }
  try {
    emitir(salida, "ADVERTENCIA: No se quitó la jugada de '" + nombre_archivo(archivo_csv) + "': " + razon);
  } catch (...) {
  }
  return false;
}

void cargar_historial_para_lstm_desde_csv(const std::filesystem::path& archivo_csv,
                                          std::vector<std::string>& historial,
                                          const SalidaDiagnostico& salida) {
  historial.clear();
  std::string razon;
  try {
    const Abierto abierto = abrir_regular(archivo_csv, O_RDONLY);
    if (abierto.fd < 0) {
      if (abierto.error == ENOENT || abierto.error == ENOTDIR) {
        emitir(salida, "INFO: Archivo de datos '" + nombre_archivo(archivo_csv) +
                           "' no encontrado. Se creará uno nuevo.");
        return;
      }
      razon = abierto.razon;
    } else {
      Descriptor descriptor(abierto.fd);
      const int fd = abierto.fd;
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      const auto buffer = std::make_unique_for_overwrite<char[]>(kTamanoBuffer);
      LectorResultadosCsv lector(MAX_HISTORY_FOR_TRAINING_LSTM);
      const Huella antes = huella_de(fd, abierto.estado);
      off_t leido = 0;
      for (;;) {
        const ssize_t n = llamadas_archivo().leer_en(fd, buffer.get(), kTamanoBuffer, leido);
        if (n < 0) {
          if (errno == EINTR) continue;
          razon = descripcion_errno(errno);  // EIO for a bad disk
          break;
        }
        if (n == 0) break;
        lector.consumir(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        leido += n;
      }
      if (razon.empty()) {
        // Where the file ends, for the next append; only if nobody wrote while we read.
        struct stat despues {};
        if (llamadas_archivo().estado(fd, &despues) == 0 && misma(huella_de(fd, despues), antes) && leido == antes.tamano) {
          anotar(abierto.estado, {true, antes, lector.final_del_texto(), std::nullopt, 0});
        }
        lector.terminar();
        // Replaced only after the whole file was read: a failed read leaves it empty.
        historial = lector.resultados();
        emitir(salida, "INFO: Historial cargado. " + std::to_string(historial.size()) + " jugadas en memoria.");
        return;
      }
    }
  } catch (...) {
    historial.clear();
    razon = descripcion(std::current_exception());
  }
  try {
    emitir(salida, "ERROR: No se pudo leer el archivo CSV '" + nombre_archivo(archivo_csv) + "': " + razon);
  } catch (...) {
  }
}

}  // namespace quorvane
