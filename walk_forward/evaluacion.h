#pragma once
// The walk-forward evaluation: the program's loop replayed over a stretch of the outcome log
// for several seeds, each from a fresh network, and the record of each seed's calls. The
// spread between seeds shows how much of one record is the seed's luck.
//
// Every seed runs in a child process of its own, the evaluator executable started again in
// its one-seed mode (servir_semilla), side by side on the processors:
//  - the network's thread pool is one per process and runs one step at a time, so replays in
//    threads of one process would wait for each other's steps;
//  - the tie evaluator's warm-up counter and signal are process-wide and owned by the
//    program's interface thread (repeticion.h), so no replay may run in the program itself;
//  - a child that goes wrong takes nothing of the caller's with it.
// A child never reads the log: the caller hands it the hands in a file of the scratch folder,
// so every seed replays the same hands even while the log grows. A child writes one journal
// row per replayed hand on its standard output (call_record/diario_llamadas.h), then "fin";
// or "error\t{line}" and ends with status 1. It dies with SIGPIPE on its next row if the
// caller goes away.
//
// evaluar may run on any thread, one call at a time per caller: a program with a window runs
// it on a background thread (ejecutable_evaluador finds the executable) and posts the
// progress it reports to its interface thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "call_record/cifras.h"
#include "call_record/llamada.h"
#include "walk_forward/registro_entrada.h"

namespace quorvane {

inline constexpr int SEMILLAS_POR_DEFECTO = 4;
inline constexpr int MAX_SEMILLAS = 64;

struct OpcionesEvaluacion {
  std::filesystem::path ejecutable;  // quorvane-evaluar, started once per seed
  int semillas = SEMILLAS_POR_DEFECTO;
  std::uint64_t semilla_inicial = 1;  // seeds semilla_inicial, +1, ..., +semillas-1
  // Processors shared out among the children; 0: those of the caller's affinity mask. At
  // most one child per processor runs at a time, and each gets an equal share of threads
  // (at least one, at most the network's 8).
  int procesadores = 0;
  std::filesystem::path carpeta_temporal;  // where the scratch folder goes; empty: the system's
};

struct Avance {
  long manos_hechas = 0;  // over every seed
  long manos_total = 0;
  int semillas_terminadas = 0;
  int semillas = 0;
  double segundos = 0;             // since the start
  double segundos_restantes = -1;  // estimate; -1 until there is one
};

struct ResultadoSemilla {
  std::uint64_t semilla = 0;
  std::vector<ParJugada> pares;  // one per replayed hand
  Cifras cifras;
};

struct Dispersion {
  double minimo = 0, mediana = 0, maximo = 0;
};

struct ResultadoEvaluacion {
  std::vector<ResultadoSemilla> semillas;  // in seed order
  Dispersion tasa;                         // of the BANKER and PLAYER calls' hit rate
  Dispersion inferior;                     // of its interval's lower bound
  std::string veredicto;                   // over every seed
};

// Runs the seeds. `progreso`, if given, is called on the calling thread as hands are done
// (at most some ten times a second, and once at the end); `cancelar`, if given, is looked at
// as often: set, every child is ended and nullopt returned. Throws ErrorEvaluacion when a
// child cannot be started or fails (its line is in the message); the other children are
// ended first. The scratch folder is removed in every case.
std::optional<ResultadoEvaluacion> evaluar(const TramoRegistro& tramo, const OpcionesEvaluacion& opciones,
                                           const std::function<void(const Avance&)>& progreso = {},
                                           const std::atomic<bool>* cancelar = nullptr);

// The figures of each seed's pairs, the spread and the overall verdict.
ResultadoEvaluacion reunir_resultados(std::vector<ResultadoSemilla> semillas);

// The verdict over several seeds' records of the same hands: "No edge shown" unless every
// seed's interval lies above break-even, since the seeds share the hands and a seed that
// does not is the same record read with other luck.
std::string veredicto_semillas(const std::vector<ResultadoSemilla>& semillas);

// The one-seed mode of the evaluator executable: reads the hands from `manos` (the file
// evaluar writes), replays them with `semilla` on `hilos` threads and writes the protocol
// above on standard output. Returns the process's exit status.
int servir_semilla(const std::filesystem::path& manos, std::uint64_t semilla, int hilos);

// The option that selects the one-seed mode (first argument), and those that follow it.
inline constexpr const char* OPCION_SEMILLA_HIJO = "--servir-semilla";

// Where the evaluator executable is for a program whose own executable is `programa`: beside
// it (installed: /usr/bin/quorvane-evaluar), else in the build folder's walk_forward/ next to
// it (a build tree's quorvane). Nothing when neither is an executable file.
std::optional<std::filesystem::path> ejecutable_evaluador(const std::filesystem::path& programa);

}  // namespace quorvane
