#include "outcome_log/registro_resultados.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "outcome_log/lector_resultados_csv.h"
#include "outcome_log/llamadas_archivo.h"

namespace quorvane {

// --- the file calls -------------------------------------------------------------------------

namespace registro_interno {

archivos::LlamadasArchivo& llamadas_archivo() {
  static archivos::LlamadasArchivo llamadas = archivos::llamadas_del_sistema();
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
constexpr const char* kBloqueado =
    "otro proceso lo tiene bloqueado, quizá otra instancia de Quorvane con la misma carpeta de datos";
// Large enough that a read costs little per byte, small enough to sit in L2.
constexpr std::size_t kTamanoBuffer = 256 * 1024;

std::string descripcion_errno(int numero) { return std::generic_category().message(numero); }

std::string nombre_archivo(const std::filesystem::path& archivo) { return archivo.filename().string(); }

// An open regular file, or why there is none.
struct Abierto {
  int fd = -1;
  int error = 0;           // errno of a failed open, 0 otherwise
  bool bloqueado = false;  // another process held the file's lock too long
  std::string razon;       // set whenever fd < 0
  struct stat estado {};
};

// Takes the file's exclusive lock on `fd`, waiting up to ESPERA_CERROJO_REGISTRO_MS for a
// holder to let go. flock(2) locks belong to the open file, so any two opens exclude each
// other, within one process as between two; the lock goes with the descriptor's close. A
// file system without such locks (ENOLCK, EINVAL) is written unguarded, as before: refusing
// every play there would be worse than the race the lock closes. Returns false only when
// the wait ran out.
bool tomar_cerrojo(int fd) {
  const auto& llamadas = llamadas_archivo();
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ESPERA_CERROJO_REGISTRO_MS);
  auto pausa = std::chrono::microseconds(50);
  for (;;) {
    if (llamadas.bloquear(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= limite) return false;
    // Another append holds it for a write and an fsync: well under a millisecond on most
    // disks, so the first looks come soon.
    std::this_thread::sleep_for(pausa);
    pausa = std::min(pausa * 2, std::chrono::microseconds(2000));
  }
}

// Opens `archivo` only if it is a regular file (or a link to one). O_NONBLOCK keeps a FIFO
// without a writer from blocking the open, and the type is checked on the descriptor, so a
// FIFO or an endless device never reaches read() or write(): the callers hold the history
// lock, and a blocked call would freeze every press. O_NONBLOCK is cleared again for the
// regular file, where it changes nothing today but would mean something on some file
// systems. With `cerrojo` the file's exclusive lock is taken too, and `estado` is what
// fstat says once it is held.
Abierto abrir_regular(const std::filesystem::path& archivo, int banderas, mode_t modo = 0, bool cerrojo = false) {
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
    if (actuales == -1 || ::fcntl(fd, F_SETFL, actuales & ~O_NONBLOCK) != 0) {
      abierto.razon = descripcion_errno(errno);
    } else if (!cerrojo) {
      abierto.fd = fd;
      return abierto;
    } else if (!tomar_cerrojo(fd)) {
      abierto.bloqueado = true;
      abierto.razon = kBloqueado;
    } else if (llamadas.estado(fd, &abierto.estado) != 0) {
      // Looked at again: while we waited, the holder may have appended or cut.
      abierto.razon = descripcion_errno(errno);
    } else {
      abierto.fd = fd;
      return abierto;
    }
  }
  llamadas.cerrar(fd);
  return abierto;
}

// --- where the file ends --------------------------------------------------------------------
//
// An append must know whether the file ends after a whole row, inside a row or inside a
// quoted field, and only a read from the start can tell the last apart in general (one
// quote at the very start can hold the whole file). The full reads at start and reset, and
// every append and undo of ours, leave a note of that state in the caller's NotaRegistro,
// together with the file's identity as fstat gives it: device, inode, size and
// status-change time. The status-change time moves with every write by anyone and cannot
// be set back by a program, so while all four match, the file is the one the note was
// taken of, and an append costs one fstat and a 32-byte pread. When anything differs
// (another process appended, an editor saved a new file), the append judges by the file's
// last byte: the press must not wait for a read of the whole log. A caller that keeps no
// note has the file read through on every append.

using Huella = HuellaRegistro;
constexpr off_t kLargoCola = std::tuple_size_v<decltype(Huella::cola)>;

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

// The coarse change-time clock of some file systems gives two writes within one tick the
// same time, and a file deleted and made again can get the same inode number; that the
// same bytes also end the file makes mistaking one state for another far less likely.
bool misma(const Huella& a, const Huella& b) {
  return a.dispositivo == b.dispositivo && a.inodo == b.inodo && a.tamano == b.tamano &&
         a.cambio.tv_sec == b.cambio.tv_sec && a.cambio.tv_nsec == b.cambio.tv_nsec && a.con_cola && b.con_cola &&
         a.cola == b.cola;
}

void anotar(NotaRegistro* nota, const NotaRegistro& nueva) {
  if (nota != nullptr) *nota = nueva;
}

// The end state told by the file's last byte alone: what every writer of this program
// leaves (a whole row) reads right, and a row left without its line break is ended. A
// quote left open further up is not seen. Empty when the last bytes could not be read.
std::optional<Final> final_por_la_cola(const Huella& huella) {
  if (!huella.con_cola || huella.tamano == 0) return std::nullopt;
  const char ultimo = huella.cola[static_cast<std::size_t>(std::min(kLargoCola, huella.tamano) - 1)];
  return ultimo == '\n' || ultimo == '\r' ? Final::fin_de_fila : Final::fila_abierta;
}

// The end state of the open file `fd` described by `estado`: from `nota` when it matches,
// else from the last byte when there is a note to keep (the caller's press must not read
// the whole log), else by reading the file through. Empty when it cannot be told.
// `filas` gets the file's outcome rows when they are known: from a matching note, or from
// the read through.
std::optional<Final> final_del_archivo(int fd, const struct stat& estado, const NotaRegistro* nota,
                                       std::optional<std::uint64_t>& filas) {
  filas.reset();
  const Huella huella = huella_de(fd, estado);
  if (nota != nullptr) {
    if (nota->valida && misma(nota->huella, huella)) {
      filas = nota->filas;
      return nota->final;
    }
    return final_por_la_cola(huella);
  }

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
  const Final final = lector.final_del_texto();
  lector.terminar();
  filas = lector.total();
  return final;
}

// Whether `fila` (one row as the append writes it) counts as an outcome row for the reader.
bool cuenta_como_resultado(std::string_view fila) {
  LectorResultadosCsv lector(0);
  lector.consumir(fila);
  lector.terminar();
  return lector.total() == 1;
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
// bytes meanwhile: their data is not ours to cut. The caller holds the file's lock, so no
// append of another instance can land between the look and the cut; a program that
// appends without the lock still can. Returns what went wrong, or "".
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
  archivos::sincronizar_carpeta(carpeta.c_str(), llamadas_archivo());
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
                             FilaRegistrada* registrada, NotaRegistro* nota) {
  std::string razon;
  try {
    std::uniform_real_distribution<double> valor(-5.0, 5.0);
    std::string fila = campo_csv(en_mayusculas(resultado_ganador));
    fila += ',';
    fila += formatear_valor_csv(valor(generador));
    fila += kFinDeFila;

    // Read access only serves to learn how the file ends; a write-only file still works,
    // taken as ending after a whole row.
    Abierto abierto = abrir_regular(archivo_csv, O_RDWR | O_APPEND | O_CREAT, 0644, true);
    if (abierto.fd < 0 && abierto.error == EACCES) {
      abierto = abrir_regular(archivo_csv, O_WRONLY | O_APPEND | O_CREAT, 0644, true);
    }
    if (abierto.fd < 0) {
      razon = abierto.razon;
    } else {
      const archivos::Descriptor descriptor(abierto.fd, llamadas_archivo());
      const struct stat& estado = abierto.estado;
      // Decided on the open descriptor, not by a separate existence test: a file that
      // exists but is empty (created by hand, or by an earlier append that failed) gets
      // the header too, so its first play is not later taken for the header.
      std::string datos;
      std::optional<Final> final_previo = Final::fin_de_fila;
      std::optional<std::uint64_t> filas_previas = 0;
      if (estado.st_size == 0) {
        datos = kCabecera;
      } else {
        // A last row without its line break would have the play glued onto it, and a
        // quoted field left open would swallow it and every later row: both lost to the
        // next read.
        final_previo = final_del_archivo(abierto.fd, estado, nota, filas_previas);
        if (final_previo == Final::fila_abierta) datos = kFinDeFila;
        if (final_previo == Final::comillas_abiertas) datos = kCierreDeComillas;
      }
      datos += fila;
      const Anexado anexado = anexar_entero(abierto.fd, estado.st_size, datos);
      razon = anexado.razon;
      const auto& llamadas = llamadas_archivo();
      struct stat despues {};
      const bool visto = llamadas.estado(abierto.fd, &despues) == 0;
      if (razon.empty()) {
        if (estado.st_size == 0) sincronizar_carpeta_de(archivo_csv);
        if (final_previo == Final::comillas_abiertas) {
          emitir(salida, "ADVERTENCIA: La última fila de '" + nombre_archivo(archivo_csv) +
                             "' tenía unas comillas sin cerrar; se cierran antes de añadir la jugada.");
        }
        // The row's ordinal: the rows in front of it, as the reader counts them, plus this
        // one. The closing bytes in front of it end the last row as the reader's end of
        // input does, so they change no count. Only when our bytes went where the look
        // found the end: otherwise some writer without the lock put rows in between.
        const bool cuenta = cuenta_como_resultado(fila);
        std::optional<std::uint64_t> filas_despues;
        if (filas_previas && anexado.inicio == estado.st_size) filas_despues = *filas_previas + (cuenta ? 1 : 0);
        // The file now ends after our row, unless someone appended behind it already.
        if (visto && despues.st_size == anexado.fin) {
          anotar(nota, {true, huella_de(abierto.fd, despues), Final::fin_de_fila, filas_despues});
        } else {
          anotar(nota, {});
        }
        if (registrada != nullptr) {
          registrada->longitud_anterior = static_cast<std::uintmax_t>(anexado.inicio);
          registrada->longitud_posterior = static_cast<std::uintmax_t>(anexado.fin);
          registrada->anadido = std::move(datos);
          registrada->dispositivo = static_cast<std::uintmax_t>(estado.st_dev);
          registrada->inodo = static_cast<std::uintmax_t>(estado.st_ino);
          registrada->final_previo = anexado.inicio == estado.st_size ? final_previo : std::nullopt;
          registrada->jugada = cuenta ? filas_despues : std::nullopt;
          registrada->filas_previas = anexado.inicio == estado.st_size ? filas_previas : std::nullopt;
        }
        return true;
      }
      // Cut back (or never written): the file ends as it did before the append.
      if (visto && despues.st_size == estado.st_size && final_previo) {
        anotar(nota, {true, huella_de(abierto.fd, despues), *final_previo, filas_previas});
      } else {
        anotar(nota, {});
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

ResultadoDeshacer deshacer_jugada_en_csv(const std::filesystem::path& archivo_csv, const FilaRegistrada& registrada,
                                         const SalidaDiagnostico& salida, NotaRegistro* nota) {
  std::string razon;
  ResultadoDeshacer resultado = ResultadoDeshacer::dejada;
  try {
    const auto& llamadas = llamadas_archivo();
    // The lock is held from the look at the file's end to the cut: an append of another
    // instance in between would otherwise be cut off with ours.
    Abierto abierto = abrir_regular(archivo_csv, O_RDWR, 0, true);
    if (abierto.fd < 0) {
      razon = abierto.razon;
      if (abierto.bloqueado) {
        resultado = ResultadoDeshacer::ocupada;
        razon += "; vuelva a deshacer";
      }
    } else {
      const archivos::Descriptor descriptor(abierto.fd, llamadas_archivo());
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
        // The state in front of the append is known when the note still describes this
        // file as the append (or the undo after it) left it: then the next append, and the
        // next undo, need no read. This holds for any number of undos in a row, each row
        // carrying its own state.
        const bool nota_de_este_estado =
            nota != nullptr && nota->valida && misma(nota->huella, huella_de(abierto.fd, estado));
        const off_t anterior = static_cast<off_t>(registrada.longitud_anterior);
        if (llamadas.recortar(abierto.fd, anterior) != 0) {
          razon = descripcion_errno(errno);
        } else {
          struct stat despues {};
          if (nota_de_este_estado && registrada.final_previo && llamadas.estado(abierto.fd, &despues) == 0) {
            anotar(nota, {true, huella_de(abierto.fd, despues), *registrada.final_previo, registrada.filas_previas});
          } else {
            anotar(nota, {});
          }
          if (llamadas.sincronizar(abierto.fd) != 0) {
            // Shorter already for every reader; only the disk may not know yet.
            emitir(salida, "ADVERTENCIA: La jugada se quitó de '" + nombre_archivo(archivo_csv) +
                               "', pero no se pudo asegurar en el disco: " + descripcion_errno(errno));
          }
          return ResultadoDeshacer::quitada;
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
  return resultado;
}

bool cargar_historial_para_lstm_desde_csv(const std::filesystem::path& archivo_csv,
                                          std::vector<std::string>& historial,
                                          const SalidaDiagnostico& salida, NotaRegistro* nota,
                                          const VisorResultados& visor) {
  historial.clear();
  anotar(nota, {});
  std::string razon;
  try {
    const Abierto abierto = abrir_regular(archivo_csv, O_RDONLY);
    if (abierto.fd < 0) {
      if (abierto.error == ENOENT || abierto.error == ENOTDIR) {
        emitir(salida, "INFO: Archivo de datos '" + nombre_archivo(archivo_csv) +
                           "' no encontrado. Se creará uno nuevo.");
        return true;
      }
      razon = abierto.razon;
    } else {
      const archivos::Descriptor descriptor(abierto.fd, llamadas_archivo());
      const int fd = abierto.fd;
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      const auto buffer = std::make_unique_for_overwrite<char[]>(kTamanoBuffer);
      LectorResultadosCsv lector(MAX_HISTORY_FOR_TRAINING_LSTM);
      std::vector<std::uint8_t> codigos;
      if (visor) lector.recoger_codigos(&codigos);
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
        if (visor && !codigos.empty()) {
          visor(codigos);
          codigos.clear();
        }
      }
      if (razon.empty()) {
        // Where the file ends, for the next append; only if nobody wrote while we read.
        struct stat despues {};
        const bool sin_cambios = nota != nullptr && llamadas_archivo().estado(fd, &despues) == 0 &&
                                 misma(huella_de(fd, despues), antes) && leido == antes.tamano;
        const Final final = lector.final_del_texto();
        lector.terminar();
        if (visor && !codigos.empty()) visor(codigos);
        lector.recoger_codigos(nullptr);
        if (sin_cambios) *nota = {true, antes, final, lector.total()};
        // Replaced only after the whole file was read: a failed read leaves it empty.
        historial = lector.resultados();
        emitir(salida, "INFO: Historial cargado. " + std::to_string(historial.size()) + " jugadas en memoria.");
        return true;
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
  return false;
}

}  // namespace quorvane
