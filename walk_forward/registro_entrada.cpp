/*
 * Reads an outcome log in full into a list of outcomes, picks the log's path when none is given,
 * and cuts the list into the hands to replay and the history before them. The cut works on
 * positions counted over the full list, so the reader must be big enough to drop no row. Failures
 * to read the log or to cut it leave as ErrorEvaluacion with the text to show.
 */
#include "walk_forward/registro_entrada.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "outcome_log/lector_resultados_csv.h"
#include "outcome_log/registro_resultados.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBloque = 256 * 1024;

std::string motivo_errno(int numero) { return std::generic_category().message(numero); }

// HOME counts only when it is an absolute path; otherwise the user database entry of the real user
// id decides, and /tmp is the last resort.
fs::path directorio_personal() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::vector<std::string> leer_resultados_registro(const fs::path& archivo) {
  const std::string citado = "'" + archivo.string() + "'";
  // O_NONBLOCK: a FIFO without a writer must not hold the open; its type is refused below.
  const int fd = ::open(archivo.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Copied at once, because building the message strings may change errno.
    const int e = errno;
    if (e == ENOENT) throw ErrorEvaluacion("No existe el registro de resultados " + citado + ".");
    throw ErrorEvaluacion("No se pudo abrir el registro de resultados " + citado + ": " + motivo_errno(e) + ".");
  }
  // Closes the descriptor on every way out, the throws below included.
  struct Cierre {
    int fd;
    ~Cierre() { ::close(fd); }
  } cierre{fd};
  struct stat estado {};
  if (::fstat(fd, &estado) != 0)
    throw ErrorEvaluacion("No se pudo leer el registro de resultados " + citado + ": " + motivo_errno(errno) + ".");
  if (!S_ISREG(estado.st_mode))
    throw ErrorEvaluacion("El registro de resultados " + citado + " no es un archivo regular.");
  // Every outcome row takes at least four bytes ("TIE" and a line break; the last may lack
  // the break), so the reader's ring holds them all.
  LectorResultadosCsv lector(std::size_t(estado.st_size) / 4 + 2);
  // Blocks are cut by byte count, not by row, so one row can reach consumir in two pieces;
  // terminar is therefore called only after the end of the file.
  std::string bloque(kBloque, '\0');
  for (;;) {
    const ssize_t leidos = ::read(fd, bloque.data(), bloque.size());
    // A signal that arrives before any byte is read is not a failure; the read is tried again.
    if (leidos < 0 && errno == EINTR) continue;
    if (leidos < 0)
      throw ErrorEvaluacion("No se pudo leer el registro de resultados " + citado + ": " + motivo_errno(errno) + ".");
    if (leidos == 0) break;
    lector.consumir(std::string_view(bloque.data(), std::size_t(leidos)));
  }
  lector.terminar();
  return lector.resultados();
}

fs::path registro_por_defecto() {
  std::error_code error;
  const fs::path ejecutable = fs::read_symlink("/proc/self/exe", error);
  // The same test as program control's: a bin/ folder beside a share/quorvane that holds
  // the packaged background picture.
  const bool instalado = !error && ejecutable.parent_path().filename() == "bin" &&
                         fs::is_regular_file(ejecutable.parent_path().parent_path() / "share" / "quorvane" / "FONDO_2.PNG", error);
  if (instalado) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const fs::path base = (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg) : directorio_personal() / ".local" / "share";
    return base / "quorvane" / "GENdataset.csv";
  }
  fs::path actual = fs::current_path(error);
  if (error) actual = ".";
  return actual / "GENdataset.csv";
}

TramoRegistro tramo_a_repetir(const std::vector<std::string>& resultados, std::size_t ultimas) {
  if (resultados.empty()) throw ErrorEvaluacion("El registro de resultados no tiene ninguna mano.");
  // This check must come before the subtraction below, which is unsigned and would wrap to a huge
  // start.
  if (ultimas > resultados.size())
    throw ErrorEvaluacion("--ultimas " + std::to_string(ultimas) + ": el registro solo tiene " +
                          std::to_string(resultados.size()) + (resultados.size() == 1 ? " mano." : " manos."));
  TramoRegistro tramo;
  tramo.total = resultados.size();
  const std::size_t inicio = ultimas == 0 ? 0 : resultados.size() - ultimas;
  // With a limit of 200, 1000 outcomes and ultimas 300 give inicio 700 and desde 500: previas
  // holds positions 500 to 699 and manos 700 to 999. With ultimas 0, inicio is 0 and previas stays
  // empty.
  const std::size_t desde = inicio > MAX_HISTORY_FOR_TRAINING_LSTM ? inicio - MAX_HISTORY_FOR_TRAINING_LSTM : 0;
  tramo.previas.assign(resultados.begin() + std::ptrdiff_t(desde), resultados.begin() + std::ptrdiff_t(inicio));
  tramo.manos.assign(resultados.begin() + std::ptrdiff_t(inicio), resultados.end());
  return tramo;
}

}  // namespace quorvane
