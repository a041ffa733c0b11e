/*
 * Replays a stretch of recorded hands once per seed, each seed in its own child process, and sums
 * up how the calls fared. evaluar writes the hands to a scratch file, starts as many children as
 * the processors allow and polls their pipes; tomar_linea checks the lines and collects them as
 * pairs in the Hijo records, from which reunir_resultados makes the figures and the verdict.
 * servir_semilla is the child's end of the pipe: it reads that file, runs repetir_semilla and
 * writes one row per hand, then a closing line. Both ends have to agree on the hands' file, the
 * rows and the two marker lines.
 */
#include "walk_forward/evaluacion.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>

#include "call_record/diario_llamadas.h"
#include "outcome_log/registro_resultados.h"
#include "sequence_model/constantes_lstm.h"
#include "walk_forward/repeticion.h"

extern char** environ;

namespace quorvane {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

// Last line of a complete replay. Without it the parent treats the seed as unfinished, even if the
// rows are all there.
constexpr const char* kFin = "fin";
// Prefix of the line that carries a child's failure; the rest of the line is the message the
// parent throws.
constexpr std::string_view kError = "error\t";
constexpr int kMaximoHilosHijo = 8;  // the network's step has at most 8 tasks per phase
// Serves twice: as the longest wait in poll, which bounds how late a cancellation is noticed, and
// as the shortest gap between two progress reports.
constexpr std::chrono::milliseconds kIntervaloAvance{100};

std::string texto_errno(int numero) { return std::generic_category().message(numero); }

// Prefers the affinity mask, which counts just the processors this process may run on, and falls
// back to the number online when the mask can't be read. The result is at least 1.
int procesadores_disponibles() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) return CPU_COUNT(&cpus);
  const long en_linea = ::sysconf(_SC_NPROCESSORS_ONLN);
  return en_linea > 0 ? int(en_linea) : 1;
}

// The evaluation's scratch folder, for the hands' file the children read.
class CarpetaEvaluacion {
 public:
  explicit CarpetaEvaluacion(const fs::path& dentro_de) {
    std::error_code error;
    const fs::path base = dentro_de.empty() ? fs::temp_directory_path(error) : dentro_de;
    if (error) throw ErrorEvaluacion("No hay carpeta temporal: " + error.message() + ".");
    // mkdtemp replaces the X's in place, so the template has to be a writable string; afterwards
    // it holds the real path.
    std::string plantilla = (base / "quorvane-evaluacion-XXXXXX").string();
    if (::mkdtemp(plantilla.data()) == nullptr)
      throw ErrorEvaluacion("No se pudo crear una carpeta temporal en '" + base.string() + "': " + texto_errno(errno) + ".");
    ruta_ = plantilla;
  }
  ~CarpetaEvaluacion() {
    // The error_code form doesn't throw on a failed removal, so leaving evaluar with an exception
    // in flight doesn't end the program here.
    std::error_code error;
    fs::remove_all(ruta_, error);
  }
  CarpetaEvaluacion(const CarpetaEvaluacion&) = delete;
  CarpetaEvaluacion& operator=(const CarpetaEvaluacion&) = delete;
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

// --- the hands' file ------------------------------------------------------------------------
//
//   previas <m>        then m outcomes, one per line
//   manos <n>          then n outcomes, one per line

void escribir_manos(const fs::path& archivo, const TramoRegistro& tramo) {
  std::ofstream salida(archivo, std::ios::binary | std::ios::trunc);
  salida << "previas " << tramo.previas.size() << '\n';
  for (const std::string& r : tramo.previas) salida << r << '\n';
  salida << "manos " << tramo.manos.size() << '\n';
  for (const std::string& r : tramo.manos) salida << r << '\n';
  // Flushed before the check because a failed write, on a full disk for example, may show only
  // when the buffer goes out.
  salida.flush();
  if (!salida) throw ErrorEvaluacion("No se pudieron escribir las manos en '" + archivo.string() + "'.");
}

TramoRegistro leer_manos(const fs::path& archivo) {
  std::ifstream entrada(archivo, std::ios::binary);
  TramoRegistro tramo;
  // Reads one labelled list: the label, its count, then that many outcomes. A wrong label, an
  // early end of the file or a word other than the three outcomes throws.
  const auto leer_lista = [&](const char* etiqueta, std::vector<std::string>& lista) {
    std::string palabra;
    std::size_t n = 0;
    if (!(entrada >> palabra >> n) || palabra != etiqueta)
      throw ErrorEvaluacion("El archivo de manos '" + archivo.string() + "' no se puede leer.");
    lista.resize(n);
    for (std::string& r : lista) {
      if (!(entrada >> r) || (r != "BANKER" && r != "PLAYER" && r != "TIE"))
        throw ErrorEvaluacion("El archivo de manos '" + archivo.string() + "' tiene un resultado desconocido.");
    }
  };
  leer_lista("previas", tramo.previas);
  leer_lista("manos", tramo.manos);
  tramo.total = tramo.previas.size() + tramo.manos.size();
  return tramo;
}

// Writes one whole line on `fd`.
bool escribir_linea(int fd, std::string linea) {
  linea += '\n';
  std::size_t hecho = 0;
  // A pipe may take just part of the line, so the loop goes on from what was written until the
  // whole line is out.
  while (hecho < linea.size()) {
    const ssize_t n = ::write(fd, linea.data() + hecho, linea.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hecho += std::size_t(n);
  }
  return true;
}

// How much of a seed's time hand k (0-based) takes, in windows trained on: a cycle's work
// grows with the history until it reaches 200 outcomes. Only the estimate of the time left
// uses it.
double costo_mano(const TramoRegistro& tramo, std::size_t k) {
  // The history for hand k is the earlier outcomes plus the k + 1 hands up to and including it.
  // With 150 earlier outcomes, hand 0 counts 151, and from hand 49 on the cap of 200 holds and the
  // cost stays level.
  const std::size_t historia = std::min(tramo.previas.size() + k + 1, MAX_HISTORY_FOR_TRAINING_LSTM);
  const double ventanas = historia > std::size_t(SEQUENCE_LENGTH_LSTM) ? double(historia - SEQUENCE_LENGTH_LSTM) : 0.0;
  return ventanas + 8.0;  // the prediction, the tie evaluation and the save's image cost a few windows' worth
}

// --- the children ---------------------------------------------------------------------------

struct Hijo {
  std::uint64_t semilla = 0;
  pid_t pid = -1;
  // -1 before the start and after the end of output; evaluar polls only children whose descriptor
  // is open.
  int fd = -1;  // read end of its standard output
  // Bytes received after the last line break, kept until the rest of their line arrives.
  std::string pendiente;
  // One entry per hand answered, in order, so its size is also the child's progress.
  std::vector<ParJugada> pares;
  bool fin = false;
  // First failure reported by the child or found in its output; empty means none.
  std::string error;
};

std::string describir_estado(int estado) {
  if (WIFEXITED(estado)) return "salió con el estado " + std::to_string(WEXITSTATUS(estado));
  if (WIFSIGNALED(estado)) return std::string("terminó por la señal ") + ::strsignal(WTERMSIG(estado));
  return "terminó";
}

// Starts `ejecutable` in its one-seed mode with its standard output on a new pipe.
void iniciar_hijo(Hijo& hijo, const fs::path& ejecutable, int hilos, const fs::path& manos) {
  int tubo[2];
  // Close-on-exec keeps these ends out of programs started elsewhere in the process. The parent
  // must also close its own write end after the spawn: while a copy stays open, the read end never
  // reports the end of output.
  if (::pipe2(tubo, O_CLOEXEC) != 0) throw ErrorEvaluacion("No se pudo crear una tubería: " + texto_errno(errno) + ".");
  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  posix_spawn_file_actions_init(&acciones);
  posix_spawnattr_init(&atributos);
  // Standard output on the pipe, standard input from /dev/null, standard error the caller's,
  // and nothing else of the caller's descriptors (the program's own files among them).
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they were added, so the pipe is already copied onto standard
  // output when everything from 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  // No signal blocked or ignored because the calling thread had it so: a child must die of
  // SIGPIPE when the caller goes, and of SIGINT with the terminal.
  sigset_t vacio, por_defecto;
  sigemptyset(&vacio);
  sigemptyset(&por_defecto);
  // Ignored signals stay ignored across an exec, so they have to be put back to their default
  // explicitly.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&por_defecto, s);
  posix_spawnattr_setsigmask(&atributos, &vacio);
  posix_spawnattr_setsigdefault(&atributos, &por_defecto);
  // The mask and the default set take effect only with these flags.
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // These strings own the characters that argumentos points to, so they must live until
  // posix_spawn returns. The order of the arguments is the option, the seed, the threads and the
  // hands' file.
  const std::string semilla = std::to_string(hijo.semilla), texto_hilos = std::to_string(hilos);
  const std::string ruta = ejecutable.string(), texto_manos = manos.string();
  std::vector<char*> argumentos = {const_cast<char*>(ruta.c_str()),    const_cast<char*>(OPCION_SEMILLA_HIJO),
                                   const_cast<char*>(semilla.c_str()), const_cast<char*>(texto_hilos.c_str()),
                                   const_cast<char*>(texto_manos.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why error and not errno goes into the
  // message.
  const int error = ::posix_spawn(&pid, ruta.c_str(), &acciones, &atributos, argumentos.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  ::close(tubo[1]);
  if (error != 0) {
    ::close(tubo[0]);
    throw ErrorEvaluacion("No se pudo iniciar '" + ruta + "': " + texto_errno(error) + ".");
  }
  // Set only after a successful start, so a failed one leaves the -1 values and Hijos has nothing
  // to close or kill for it.
  hijo.pid = pid;
  hijo.fd = tubo[0];
}

// Ends and reaps every child still running, whatever way evaluar leaves.
class Hijos {
 public:
  explicit Hijos(std::vector<Hijo>& hijos) : hijos_(hijos) {}
  ~Hijos() {
    for (Hijo& h : hijos_) {
      if (h.fd >= 0) ::close(h.fd);
      if (h.pid > 0) {
        ::kill(h.pid, SIGKILL);
        // The wait after SIGKILL collects the exit status, so no zombie is left, and means the
        // child has ended before the scratch folder is removed.
        int estado;
        while (::waitpid(h.pid, &estado, 0) < 0 && errno == EINTR) {
        }
      }
    }
  }
  Hijos(const Hijos&) = delete;
  Hijos& operator=(const Hijos&) = delete;

 private:
  std::vector<Hijo>& hijos_;
};

// One line of a child's output.
void tomar_linea(Hijo& hijo, std::string_view linea, const TramoRegistro& tramo) {
  if (!hijo.error.empty() || hijo.fin) return;
  if (linea == kFin) {
    hijo.fin = true;
    return;
  }
  if (linea.substr(0, kError.size()) == kError) {
    hijo.error = std::string(linea.substr(kError.size()));
    return;
  }
  std::string motivo;
  const std::optional<LlamadaAnotada> fila = leer_fila_llamada(linea, motivo);
  // Rows must come numbered from 1 without gaps and repeat the recorded outcome. With 3 pairs
  // held, the next row must be hand 4 with the outcome in tramo.manos[3]; a lost, repeated or
  // foreign row becomes an error instead of shifting the later pairs.
  const std::size_t siguiente = hijo.pares.size() + 1;
  if (!fila || fila->jugada != siguiente || fila->resultado != tramo.manos[siguiente - 1]) {
    hijo.error = "La semilla " + std::to_string(hijo.semilla) + " dio una respuesta inesperada para la mano " +
                 std::to_string(siguiente) + (fila ? "." : " (" + motivo + ").");
    return;
  }
  hijo.pares.push_back({fila->resultado, fila->llamada});
}

}  // namespace

// Claims a result above break-even only if the 95 % interval of every seed lies wholly above it: 4
// seeds out of 5 still give "No edge shown". A single seed keeps the verdict of its own figures.
std::string veredicto_semillas(const std::vector<ResultadoSemilla>& semillas) {
  if (semillas.empty()) return "No edge shown: no seed was run.";
  if (semillas.size() == 1) return semillas.front().cifras.veredicto;
  const std::size_t n = semillas.size();
  std::size_t por_encima = 0;
  // The lows start at 1 and the highs at 0, the ends of the range of a rate, so the first seed
  // with calls replaces them.
  double minimo = 1.0, maximo = 0.0, peor_inferior = 1.0, equilibrio = 0.0;
  long sin_llamadas = 0;
  for (const ResultadoSemilla& s : semillas) {
    const TasaAciertos& l = s.cifras.lados;
    // A seed without side calls has no rate to compare and is left out of the extremes, but it
    // still counts in n, so it rules out the final, favourable verdict.
    if (l.llamadas == 0) {
      ++sin_llamadas;
      continue;
    }
    if (l.intervalo.inferior > l.equilibrio) ++por_encima;
    minimo = std::min(minimo, l.tasa);
    maximo = std::max(maximo, l.tasa);
    // The break-even is kept together with the lowest bound, so the two numbers quoted come from
    // the same seed.
    if (l.intervalo.inferior < peor_inferior) {
      peor_inferior = l.intervalo.inferior;
      equilibrio = l.equilibrio;
    }
  }
  const std::string todas = std::to_string(n);
  if (sin_llamadas == long(n)) return "No edge shown: no seed made a BANKER or PLAYER call on a hand that was not a tie.";
  if (por_encima == 0)
    return "No edge shown: no seed's calls have a 95 % interval above break-even; their hit rates run from " +
           porcentaje(minimo) + " to " + porcentaje(maximo) + " over the " + todas + " seeds.";
  if (por_encima < n)
    return "No edge shown: only " + std::to_string(por_encima) + " of the " + todas +
           " seeds have calls with a 95 % interval above break-even, so what they show is the seed's luck "
           "(hit rates from " + porcentaje(minimo) + " to " + porcentaje(maximo) + ").";
  return "Above break-even on this record for all " + todas + " seeds: the lowest lower bound is " +
         porcentaje(peor_inferior) + " against a break-even of " + porcentaje(equilibrio) +
         "; the seeds share these hands, which are close to independent, so this may not hold for the next ones.";
}

// Computes the figures of each seed from its pairs, then the spread across seeds. The verdict
// reads those figures, so it has to come after the loop and before the vector is moved into the
// result.
ResultadoEvaluacion reunir_resultados(std::vector<ResultadoSemilla> semillas) {
  ResultadoEvaluacion r;
  std::vector<double> tasas, inferiores;
  for (ResultadoSemilla& s : semillas) {
    s.cifras = calcular_cifras(s.pares);
    tasas.push_back(s.cifras.lados.tasa);
    inferiores.push_back(s.cifras.lados.intervalo.inferior);
  }
  const auto dispersion = [](std::vector<double> v) {
    Dispersion d;
    if (v.empty()) return d;
    std::sort(v.begin(), v.end());
    d.minimo = v.front();
    d.maximo = v.back();
    const std::size_t m = v.size() / 2;
    // An odd count takes the middle value and an even one the mean of the middle two: 0.48, 0.50,
    // 0.52 and 0.54 give m = 2 and a median of 0.51.
    d.mediana = v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2.0;
    return d;
  };
  r.tasa = dispersion(tasas);
  r.inferior = dispersion(inferiores);
  r.veredicto = veredicto_semillas(semillas);
  r.semillas = std::move(semillas);
  return r;
}

// Returns the results in seed order, or nullopt when cancelled. A failure in one child throws and
// ends the whole evaluation, since Hijos then kills the others.
std::optional<ResultadoEvaluacion> evaluar(const TramoRegistro& tramo, const OpcionesEvaluacion& opciones,
                                           const std::function<void(const Avance&)>& progreso,
                                           const std::atomic<bool>* cancelar) {
  if (opciones.semillas < 1 || opciones.semillas > MAX_SEMILLAS)
    throw ErrorEvaluacion("El número de semillas debe estar entre 1 y " + std::to_string(MAX_SEMILLAS) + ".");
  if (tramo.manos.empty()) throw ErrorEvaluacion("No hay ninguna mano que repetir.");
  const Reloj::time_point inicio = Reloj::now();

  CarpetaEvaluacion carpeta(opciones.carpeta_temporal);  // removed after the children are reaped
  const fs::path archivo_manos = carpeta.ruta() / "manos.txt";
  escribir_manos(archivo_manos, tramo);

  const int procesadores = opciones.procesadores > 0 ? opciones.procesadores : procesadores_disponibles();
  // Processors go first to running seeds side by side, and what is left over to threads inside
  // each. With 16 processors, 5 seeds run at once with 3 threads each; with 4 processors, 10 seeds
  // run 4 at a time with one thread; a single seed on 16 gets the limit of 8.
  const int a_la_vez = std::min(opciones.semillas, std::max(1, procesadores));
  const int hilos = std::clamp(procesadores / a_la_vez, 1, kMaximoHilosHijo);

  std::vector<Hijo> hijos(std::size_t(opciones.semillas));
  // Seeds are consecutive: a first seed of 7 and three seeds give 7, 8 and 9.
  for (std::size_t i = 0; i < hijos.size(); ++i) hijos[i].semilla = opciones.semilla_inicial + i;
  // Declared after the folder and the vector, so it is destroyed before them. The vector must not
  // be resized from here on, as references and pointers to its elements are in use.
  Hijos vigilados(hijos);

  // Entry k is the cost of a seed's first k hands; the extra entry lets a finished seed look up
  // its whole cost.
  std::vector<double> costo_acumulado(tramo.manos.size() + 1, 0.0);
  for (std::size_t k = 0; k < tramo.manos.size(); ++k) costo_acumulado[k + 1] = costo_acumulado[k] + costo_mano(tramo, k);
  const double costo_total = costo_acumulado.back() * double(hijos.size());

  Avance avance;
  avance.semillas = opciones.semillas;
  avance.manos_total = long(tramo.manos.size()) * opciones.semillas;
  Reloj::time_point ultimo_avance = inicio;
  // Rebuilds the totals from the pairs held. The time left assumes a steady pace per unit of cost:
  // 60 s for a quarter of the cost gives 60 * 0.75 / 0.25 = 180 s. It is -1 during the first
  // second or before any hand is done.
  const auto informar = [&](bool siempre) {
    const Reloj::time_point ahora = Reloj::now();
    if (!progreso || (!siempre && ahora - ultimo_avance < kIntervaloAvance)) return;
    ultimo_avance = ahora;
    avance.manos_hechas = 0;
    double costo_hecho = 0;
    for (const Hijo& h : hijos) {
      avance.manos_hechas += long(h.pares.size());
      costo_hecho += costo_acumulado[h.pares.size()];
    }
    avance.segundos = std::chrono::duration<double>(ahora - inicio).count();
    avance.segundos_restantes =
        costo_hecho > 0 && avance.segundos >= 1.0 ? avance.segundos * (costo_total - costo_hecho) / costo_hecho : -1.0;
    progreso(avance);
  };

  std::size_t siguiente = 0;  // the next child to start
  int corriendo = 0;
  std::string bloque(64 * 1024, '\0');
  for (;;) {
    while (corriendo < a_la_vez && siguiente < hijos.size()) {
      Hijo& h = hijos[siguiente++];
      iniciar_hijo(h, opciones.ejecutable, hilos, archivo_manos);
      ++corriendo;
    }
    // Free places were just refilled, so none running means that no child is left to start either.
    if (corriendo == 0) break;

    // Rebuilt on each round because descriptors come and go as children start and end.
    std::vector<pollfd> esperas;
    std::vector<Hijo*> de_quien;
    for (Hijo& h : hijos) {
      if (h.fd < 0) continue;
      esperas.push_back({h.fd, POLLIN, 0});
      de_quien.push_back(&h);
    }
    if (cancelar != nullptr && cancelar->load()) return std::nullopt;  // the guard ends them
    // The timeout lets progress and cancellation go on while the children are silent. An
    // interrupted poll returns -1, which skips the loop below, and the next round tries again.
    const int listos = ::poll(esperas.data(), nfds_t(esperas.size()), int(kIntervaloAvance.count()));
    if (listos < 0 && errno != EINTR) throw ErrorEvaluacion("poll: " + texto_errno(errno) + ".");
    for (std::size_t i = 0; listos > 0 && i < esperas.size(); ++i) {
      // A closed write end is reported here even though only POLLIN was asked for; the read then
      // returns 0 and leads to the reaping below.
      if (esperas[i].revents == 0) continue;
      Hijo& h = *de_quien[i];
      const ssize_t leidos = ::read(h.fd, bloque.data(), bloque.size());
      if (leidos < 0 && errno == EINTR) continue;
      if (leidos > 0) {
        h.pendiente.append(bloque.data(), std::size_t(leidos));
        std::size_t desde = 0;
        // Handles the whole lines and keeps the rest: from "a\nb\nc" it takes a and b, and c waits
        // for the next read.
        for (std::size_t salto; (salto = h.pendiente.find('\n', desde)) != std::string::npos; desde = salto + 1)
          tomar_linea(h, std::string_view(h.pendiente).substr(desde, salto - desde), tramo);
        h.pendiente.erase(0, desde);
        if (!h.error.empty()) throw ErrorEvaluacion(h.error);
        continue;
      }
      // End of its output: reap it and see that it finished its replay.
      ::close(h.fd);
      h.fd = -1;
      int estado = 0;
      while (::waitpid(h.pid, &estado, 0) < 0 && errno == EINTR) {
      }
      // Cleared once reaped, because the system may give the number to another process and Hijos
      // would kill that one.
      h.pid = -1;
      --corriendo;
      ++avance.semillas_terminadas;
      if (!h.error.empty()) throw ErrorEvaluacion(h.error);
      // A seed counts only with the closing line, a pair for each hand and a normal exit with
      // status 0; rows alone don't show that the replay ended well.
      if (!h.fin || h.pares.size() != tramo.manos.size() || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        // An interrupt from the terminal reaches the children too, so with the cancel flag set a
        // broken replay is a cancellation and not an error.
        if (cancelar != nullptr && cancelar->load()) return std::nullopt;  // ended with the terminal
        throw ErrorEvaluacion("La repetición de la semilla " + std::to_string(h.semilla) + " no terminó: " +
                              describir_estado(estado) + " tras " + std::to_string(h.pares.size()) + " de " +
                              std::to_string(tramo.manos.size()) + " manos.");
      }
    }
    informar(false);
  }
  // Not held back by the interval, so the caller gets a last report with the final counts.
  informar(true);

  std::vector<ResultadoSemilla> semillas;
  for (Hijo& h : hijos) semillas.push_back({h.semilla, std::move(h.pares), {}});
  return reunir_resultados(std::move(semillas));
}

std::optional<fs::path> ejecutable_evaluador(const fs::path& programa) {
  const fs::path carpeta = programa.parent_path();
  // Looks beside the program first, then in its walk_forward subfolder, and takes the first
  // regular file it may execute.
  for (const fs::path& candidato : {carpeta / "quorvane-evaluar", carpeta / "walk_forward" / "quorvane-evaluar"}) {
    std::error_code error;
    if (fs::is_regular_file(candidato, error) && ::access(candidato.c_str(), X_OK) == 0) return candidato;
  }
  return std::nullopt;
}

// Returns the child's exit status: 0 only once the closing line is written. Exceptions become an
// error line on the pipe, where the parent can read the message; an empty result gives 1 with no
// line at all.
int servir_semilla(const fs::path& manos, std::uint64_t semilla, int hilos) {
  try {
    const TramoRegistro tramo = leer_manos(manos);
    OpcionesRepeticion opciones;
    opciones.hilos = hilos;
    const auto resultado = repetir_semilla(tramo.previas, tramo.manos, semilla, opciones,
                                           [](std::size_t k, const ParJugada& par) {
                                             const LlamadaAnotada fila{k, par.resultado, par.llamada.value_or(Llamada{})};
                                             std::string texto = fila_llamada(fila);
                                             texto.pop_back();  // its line break: escribir_linea adds one
                                             // With nobody to take the rows the rest of the replay
                                             // is useless, so the process ends at once.
                                             if (!escribir_linea(STDOUT_FILENO, std::move(texto))) std::_Exit(1);
                                           });
    if (!resultado) return 1;
    return escribir_linea(STDOUT_FILENO, kFin) ? 0 : 1;
  } catch (...) {
    escribir_linea(STDOUT_FILENO, std::string(kError) + descripcion(std::current_exception()));
    return 1;
  }
}

}  // namespace quorvane
