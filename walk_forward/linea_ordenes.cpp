/*
 * Runs the evaluator from its command line: options are read and checked, the log is loaded, the
 * seeds are replayed and the results printed and written. Started with OPCION_SEMILLA_HIJO as
 * first argument, it instead replays one seed for a parent process and skips the rest. The normal
 * mode has two stages with their own exit status: a failure before the replay gives 2, one from
 * there on gives 1. An interrupt travels through g_interrumpida, set by the signal handler and
 * watched by evaluar. The report goes to standard output, errors and progress to standard error.
 */
#include "walk_forward/linea_ordenes.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>

#include "walk_forward/evaluacion.h"
#include "walk_forward/grafico.h"
#include "walk_forward/informe.h"
#include "walk_forward/registro_entrada.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr int kSalidaFallo = 1;
constexpr int kSalidaUso = 2;
constexpr int kSalidaInterrumpida = 130;

// Global because a signal handler receives no pointer of ours. A lock-free atomic is one of the
// few things a handler may touch, hence the assertion below.
std::atomic<bool> g_interrumpida{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Does nothing but set the flag: the process goes on until evaluar sees it, ends the children and
// returns without a result.
extern "C" void al_interrumpir(int) { g_interrumpida.store(true); }

// The line is built first and sent in one write, without a buffer that would need flushing. The
// result is dropped because there is nowhere left to report a failure.
void linea_error(const std::string& texto) {
  const std::string linea = "ERROR: " + texto + "\n";
  (void)!::write(STDERR_FILENO, linea.data(), linea.size());
}

// Accepts a whole number and nothing else. std::from_chars takes no leading space or plus sign and
// reports overflow, and comparing `fin` with the end refuses trailing text: "12x" stops at the x
// and is rejected.
template <typename Entero>
Entero leer_numero(const std::string& opcion, const std::string& texto, Entero minimo, Entero maximo) {
  Entero valor{};
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (texto.empty() || error != std::errc() || fin != texto.data() + texto.size() || valor < minimo || valor > maximo)
    throw ErrorEvaluacion(opcion + " '" + texto + "': debe ser un número entero entre " + std::to_string(minimo) +
                          " y " + std::to_string(maximo) + ".");
  return valor;
}

// An output file must be creatable before hours of replay are spent on it.
void comprobar_salida(const std::string& opcion, const fs::path& archivo) {
  std::error_code error;
  if (fs::is_directory(archivo, error))
    throw ErrorEvaluacion(opcion + " '" + archivo.string() + "': es una carpeta.");
  // A bare name such as "out.csv" has an empty parent path, which means the working folder.
  const fs::path carpeta = archivo.parent_path().empty() ? fs::path(".") : archivo.parent_path();
  if (!fs::is_directory(carpeta, error))
    throw ErrorEvaluacion(opcion + " '" + archivo.string() + "': no existe la carpeta '" + carpeta.string() + "'.");
  // The files are written as a temporary in this folder and renamed, so what counts is the right
  // to create entries in it: write and search permission together.
  if (::access(carpeta.c_str(), W_OK | X_OK) != 0)
    throw ErrorEvaluacion(opcion + " '" + archivo.string() + "': no se puede escribir en '" + carpeta.string() + "'.");
}

// The outcome log and the model file beside it are the program's: an output that names
// either, by any path, is refused.
void comprobar_ajeno(const std::string& opcion, const fs::path& archivo, const fs::path& registro) {
  std::error_code error;
  // weakly_canonical resolves links and ".." in the part of the path that exists and accepts a
  // missing rest, so an output not yet created can be compared too.
  const fs::path salida = fs::weakly_canonical(fs::absolute(archivo, error), error);
  for (const fs::path& propio : {registro, registro.parent_path() / "baccarat_predictor_lstm_model.h5"}) {
    std::error_code otro;
    if (!error && salida == fs::weakly_canonical(fs::absolute(propio, otro), otro) && !otro)
      throw ErrorEvaluacion(opcion + " '" + archivo.string() + "': es el archivo '" + propio.filename().string() +
                            "' del programa, que la evaluación nunca escribe.");
  }
}

// Rounded to whole seconds before it is split, so 59.7 reads "1 min 0 s" and never "60 s". 3,725
// seconds give "1 h 2 min".
std::string duracion(double segundos) {
  const long s = long(std::lround(segundos));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

// The progress line, rewritten in place on a terminal.
class LineaProgreso {
 public:
  void mostrar(const Avance& a) {
    std::string texto = "  replaying: " + std::to_string(a.manos_hechas) + " of " + std::to_string(a.manos_total) +
                        " hands (" + std::to_string(a.semillas_terminadas) + " of " + std::to_string(a.semillas) +
                        " seeds done)";
    if (a.segundos_restantes >= 0) texto += ", " + duracion(a.segundos_restantes) + " left";
    const std::size_t largo = texto.size();
    // A shorter text is padded with spaces to cover the end of the one before it. The length kept
    // is the unpadded one, because the columns beyond it are already blank.
    if (texto.size() < ancho_) texto.append(ancho_ - texto.size(), ' ');
    ancho_ = largo;
    escribir("\r" + texto);
  }
  void borrar() {
    // Nothing is written if no line was shown, so this may be called without a terminal too.
    if (ancho_ > 0) escribir("\r" + std::string(ancho_, ' ') + "\r");
    ancho_ = 0;
  }

 private:
  static void escribir(const std::string& t) { (void)!::write(STDERR_FILENO, t.data(), t.size()); }
  std::size_t ancho_ = 0;
};

}  // namespace

// Reads the arguments from left to right; a repeated option overwrites its earlier value, but a
// second log is an error. Files are not looked at here.
OpcionesLinea leer_opciones(const std::vector<std::string>& argumentos) {
  OpcionesLinea o;
  bool solo_archivos = false;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    std::string a = argumentos[i];
    if (!solo_archivos && a == "--") {
      solo_archivos = true;
      continue;
    }
    // A lone "-" counts as a file name, as does whatever follows "--", which is how a log whose
    // name begins with a dash can be given.
    if (solo_archivos || a.empty() || a[0] != '-' || a == "-") {
      if (o.registro) throw ErrorEvaluacion("Sobra el argumento '" + a + "': ya se dio el registro '" + o.registro->string() + "'.");
      o.registro = fs::path(a);
      continue;
    }
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a bad option later in the line is still reported instead of
      // the help.
      o.ayuda = true;
      continue;
    }
    std::optional<std::string> valor;
    // Splits at the first equals sign, so "--csv=a=b.csv" names the file "a=b.csv".
    if (const std::size_t igual = a.find('='); igual != std::string::npos && a.rfind("--", 0) == 0) {
      valor = a.substr(igual + 1);
      a.resize(igual);
    }
    // Moves `i` past a value given as the next argument, so it must be called just once per
    // option.
    const auto tomar_valor = [&]() -> std::string {
      if (valor) return *valor;
      if (i + 1 >= argumentos.size()) throw ErrorEvaluacion(a + ": falta su valor.");
      return argumentos[++i];
    };
    if (a == "--ultimas") {
      o.ultimas = leer_numero<std::size_t>(a, tomar_valor(), 1, std::size_t(1) << 40);
    } else if (a == "--semillas") {
      o.semillas = leer_numero<int>(a, tomar_valor(), 1, MAX_SEMILLAS);
    } else if (a == "--semilla-inicial") {
      // The upper limit leaves room to add up to MAX_SEMILLAS to the first seed without wrapping
      // round to zero.
      o.semilla_inicial = leer_numero<std::uint64_t>(a, tomar_valor(), 0, UINT64_MAX - MAX_SEMILLAS);
    } else if (a == "--csv" || a == "--json" || a == "--png") {
      const std::string archivo = tomar_valor();
      // Catches "--csv=", where a value is present but empty.
      if (archivo.empty()) throw ErrorEvaluacion(a + ": falta su valor.");
      (a == "--csv" ? o.csv : a == "--json" ? o.json : o.png) = fs::path(archivo);
    } else {
      // Quotes the argument as typed, since `a` may have lost its "=value" part by now.
      throw ErrorEvaluacion("Opción desconocida '" + argumentos[i] + "'. Véase 'quorvane-evaluar --help'.");
    }
  }
  return o;
}

// The default log's path is worked out at run time, so the help shows the one that applies to this
// run.
std::string texto_ayuda() {
  return "Usage: quorvane-evaluar [OPTION]... [LOG]\n"
         "Replays Quorvane's own loop over an outcome log, to show whether its calls are worth\n"
         "following. After each hand it runs a training cycle on the last 200 outcomes, asks for\n"
         "the call for the next hand and runs the tie evaluator, as the program does, and judges\n"
         "each hand against the call in force as the board does.\n"
         "\n"
         "Each seed starts from a fresh network, never from the stored model file: that network has\n"
         "already trained on this log, so its record over the same hands would not be out of\n"
         "sample. The log is only read; the model file is neither read nor written.\n"
         "\n"
         "LOG defaults to the program's own GENdataset.csv (in the user's data folder for an\n"
         "installed program, else in the working folder), here:\n  " +
         registro_por_defecto().string() +
         "\n"
         "\n"
         "Options:\n"
         "  --ultimas N          replay only the last N hands; up to 200 hands before them are the\n"
         "                       history the first cycles train on\n"
         "  --semillas K         replay with K seeds, side by side on the processors (default 4,\n"
         "                       at most 64); their spread shows how much of a record is luck\n"
         "  --semilla-inicial S  the first seed; the seeds are S, S+1, ... (default 1)\n"
         "  --csv FILE           write the figures as CSV\n"
         "  --json FILE          write the figures and each seed's running record as JSON\n"
         "  --png FILE           draw the running hit rate, its 95 % interval, always BANKER and\n"
         "                       break-even over the calls made, as a PNG picture\n"
         "  --help               show this text and exit\n"
         "\n"
         "The verdict says \"No edge shown\" unless the 95 % interval of the calls' hit rate lies\n"
         "above break-even (51.28 % for BANKER with its 5 % commission, 50 % for PLAYER) for every\n"
         "seed. Each replayed hand is a full training cycle (about 0.06 s on 8 cores, 0.13 s on 2),\n"
         "so 1,000 hands take minutes; on a terminal a progress line shows the time left.\n"
         "\n"
         "Exit status: 0 when the evaluation ran, 1 when it failed, 2 for a bad option or log,\n"
         "130 when interrupted.\n";
}

int ejecutar_evaluador(int argc, char** argv) {
  // With argc at 0 the range is empty, instead of starting beyond its own end.
  std::vector<std::string> argumentos(argv + std::min(argc, 1), argv + argc);
  // The one-seed mode evaluar starts: SEED THREADS HANDS.
  if (!argumentos.empty() && argumentos[0] == OPCION_SEMILLA_HIJO) {
    // This mode is handled before leer_opciones, which does not know the option and would refuse
    // it.
    try {
      if (argumentos.size() != 4) throw ErrorEvaluacion(std::string(OPCION_SEMILLA_HIJO) + ": faltan argumentos.");
      const auto semilla = leer_numero<std::uint64_t>("semilla", argumentos[1], 0, UINT64_MAX);
      const int hilos = leer_numero<int>("hilos", argumentos[2], 1, 64);
      return servir_semilla(argumentos[3], semilla, hilos);
    } catch (const std::exception& e) {
      linea_error(e.what());
      return kSalidaUso;
    }
  }

  // Declared outside the first try because the second stage uses all three.
  OpcionesLinea opciones;
  TramoRegistro tramo;
  DescripcionEntrada entrada;
  try {
    opciones = leer_opciones(argumentos);
    if (opciones.ayuda) {
      const std::string ayuda = texto_ayuda();
      std::fwrite(ayuda.data(), 1, ayuda.size(), stdout);
      return 0;
    }
    entrada.registro = opciones.registro.value_or(registro_por_defecto());
    std::error_code absoluto;
    // An absolute path gives the report a full name and gives comprobar_ajeno a folder in which to
    // look for the model file. If it cannot be worked out, the path stays as given.
    if (fs::path a = fs::absolute(entrada.registro, absoluto); !absoluto) entrada.registro = a;
    // The outputs are checked before the log is read, so a mistyped folder is reported at once.
    for (const auto& [opcion, archivo] : {std::pair{"--csv", opciones.csv}, {"--json", opciones.json}, {"--png", opciones.png}}) {
      if (!archivo) continue;
      comprobar_salida(opcion, *archivo);
      comprobar_ajeno(opcion, *archivo, entrada.registro);
    }
    tramo = tramo_a_repetir(leer_resultados_registro(entrada.registro), opciones.ultimas);
    entrada.total = tramo.total;
    entrada.previas = tramo.previas.size();
    entrada.manos = tramo.manos.size();
  } catch (const std::exception& e) {
    linea_error(e.what());
    return kSalidaUso;
  }

  try {
    // The empty braces zero sa_flags, so SA_RESTART is off and a blocking wait can return early on
    // a signal. The handlers are set after the one-seed branch has returned, so a child does not
    // install them.
    struct sigaction accion {};
    accion.sa_handler = al_interrumpir;
    sigemptyset(&accion.sa_mask);
    ::sigaction(SIGINT, &accion, nullptr);
    ::sigaction(SIGTERM, &accion, nullptr);

    OpcionesEvaluacion evaluacion;
    std::error_code error;
    // On Linux this link names the running executable however it was started, and evaluar starts
    // that same file once per seed.
    evaluacion.ejecutable = fs::read_symlink("/proc/self/exe", error);
    if (error) throw ErrorEvaluacion("No se encuentra el ejecutable propio: " + error.message() + ".");
    evaluacion.semillas = opciones.semillas;
    evaluacion.semilla_inicial = opciones.semilla_inicial;

    LineaProgreso linea;
    // Carriage returns would only clutter a redirected error stream, so without a terminal evaluar
    // gets no progress function.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::optional<ResultadoEvaluacion> resultado;
    // The inner try exists to wipe the progress line before the outer handler prints its message
    // on it.
    try {
      resultado = evaluar(tramo, evaluacion, terminal ? std::function<void(const Avance&)>([&](const Avance& a) { linea.mostrar(a); }) : nullptr,
                          &g_interrumpida);
    } catch (...) {
      linea.borrar();
      throw;
    }
    linea.borrar();
    // No result means the run was cancelled. SIGTERM ends here as well as SIGINT, with the same
    // status.
    if (!resultado) {
      linea_error("Evaluación interrumpida.");
      return kSalidaInterrumpida;
    }
    const std::string texto = informe_texto(*resultado, entrada);
    // The report is printed and flushed before any file is written, so a failed write does not
    // lose the figures of a long replay. It does skip the files after it and ends with status 1.
    std::fwrite(texto.data(), 1, texto.size(), stdout);
    std::fflush(stdout);
    if (opciones.csv) escribir_archivo(*opciones.csv, informe_csv(*resultado));
    if (opciones.json) escribir_archivo(*opciones.json, informe_json(*resultado, entrada));
    if (opciones.png) escribir_grafico_png(*resultado, *opciones.png);
    return 0;
  } catch (const std::exception& e) {
    linea_error(e.what());
    return kSalidaFallo;
  }
}

}  // namespace quorvane
