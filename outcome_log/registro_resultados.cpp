#include "outcome_log/registro_resultados.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <system_error>

#include "outcome_log/lector_resultados_csv.h"

namespace quorvane {

namespace {

constexpr std::string_view kCabecera = "WINNER,VALUE\r\n";
constexpr std::string_view kFinDeFila = "\r\n";
// Large enough that a read costs little per byte, small enough to sit in L2.
constexpr std::size_t kTamanoBuffer = 256 * 1024;

// A sink that throws must not turn into an exception out of a function that promises none.
void emitir(const SalidaDiagnostico& salida, const std::string& linea) noexcept {
  if (!salida) return;
  try {
    salida(linea);
  } catch (...) {
  }
}

std::string descripcion_errno(int numero) { return std::generic_category().message(numero); }

std::string descripcion(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "error desconocido";
  }
}

std::string nombre_archivo(const std::filesystem::path& archivo) { return archivo.filename().string(); }

// Closes on scope exit; the result of close() does not matter once fsync has succeeded
// (writing) or the data has been consumed (reading).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int abrir(const std::filesystem::path& archivo, int banderas, mode_t modo = 0) {
  int fd;
  do {
    fd = ::open(archivo.c_str(), banderas | O_CLOEXEC, modo);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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

// Whether the byte before offset `tamano` ends a row. A file whose last row lacks its line
// break (edited by hand, or cut short by a crash of another writer) would otherwise have
// the next play glued onto that row and lost to both. Unknown (unreadable) counts as ended.
bool termina_en_fin_de_fila(int fd, off_t tamano) {
  char ultimo = '\n';
  ssize_t leidos;
  do {
    leidos = ::pread(fd, &ultimo, 1, tamano - 1);
  } while (leidos < 0 && errno == EINTR);
  return leidos != 1 || ultimo == '\n' || ultimo == '\r';
}

// Appends `datos` with one write(2). On a short write the torn tail is cut off again, so
// the file never ends in half a row. Returns an empty text on success, else the reason.
std::string anexar_entero(int fd, off_t tamano_previo, const std::string& datos) {
  ssize_t escritos;
  do {
    escritos = ::write(fd, datos.data(), datos.size());
  } while (escritos < 0 && errno == EINTR);
  if (escritos < 0) return descripcion_errno(errno);
  if (static_cast<std::size_t>(escritos) != datos.size()) {
    std::string razon = "escritura incompleta (" + std::to_string(escritos) + " de " +
                        std::to_string(datos.size()) + " bytes)";
    if (::ftruncate(fd, tamano_previo) != 0) {
      razon += "; no se pudo recortar la fila parcial: " + descripcion_errno(errno);
    }
    return razon;
  }
  if (::fsync(fd) != 0) return descripcion_errno(errno);
  return {};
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
                             std::mt19937_64& generador, const SalidaDiagnostico& salida) {
  std::string razon;
  try {
    std::uniform_real_distribution<double> valor(-5.0, 5.0);
    std::string fila = campo_csv(en_mayusculas(resultado_ganador));
    fila += ',';
    fila += formatear_valor_csv(valor(generador));
    fila += kFinDeFila;

    // Read access only serves the check of the last byte; a write-only file still works.
    bool legible = true;
    int fd = abrir(archivo_csv, O_RDWR | O_APPEND | O_CREAT, 0644);
    if (fd < 0 && errno == EACCES) {
      legible = false;
      fd = abrir(archivo_csv, O_WRONLY | O_APPEND | O_CREAT, 0644);
    }
    if (fd < 0) {
      razon = descripcion_errno(errno);
    } else {
      Descriptor descriptor(fd);
      struct stat estado {};
      if (::fstat(fd, &estado) != 0) {
        razon = descripcion_errno(errno);
      } else {
        // Decided on the open descriptor, not by a separate existence test: a file that
        // exists but is empty (created by hand, or by an earlier append that failed) gets
        // the header too, so its first play is not later taken for the header.
        std::string datos;
        if (estado.st_size == 0) {
          datos.reserve(kCabecera.size() + fila.size());
          datos += kCabecera;
        } else if (legible && !termina_en_fin_de_fila(fd, estado.st_size)) {
          datos += kFinDeFila;
        }
        datos += fila;
        razon = anexar_entero(fd, estado.st_size, datos);
        if (razon.empty()) return true;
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

void cargar_historial_para_lstm_desde_csv(const std::filesystem::path& archivo_csv,
                                          std::vector<std::string>& historial,
                                          const SalidaDiagnostico& salida) {
  historial.clear();
  std::string razon;
  try {
    const int fd = abrir(archivo_csv, O_RDONLY);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        emitir(salida, "INFO: Archivo de datos '" + nombre_archivo(archivo_csv) +
                           "' no encontrado. Se creará uno nuevo.");
        return;
      }
      razon = descripcion_errno(errno);
    } else {
      Descriptor descriptor(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      const auto buffer = std::make_unique<char[]>(kTamanoBuffer);
      LectorResultadosCsv lector(MAX_HISTORY_FOR_TRAINING_LSTM);
      for (;;) {
        const ssize_t leidos = ::read(fd, buffer.get(), kTamanoBuffer);
        if (leidos < 0) {
          if (errno == EINTR) continue;
          razon = descripcion_errno(errno);  // EISDIR for a directory, EIO for a bad disk
          break;
        }
        if (leidos == 0) break;
        lector.consumir(std::string_view(buffer.get(), static_cast<std::size_t>(leidos)));
      }
      if (razon.empty()) {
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
