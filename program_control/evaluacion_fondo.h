#pragma once
// The walk-forward evaluation the record window asks for, run off the interface thread.
//
// One evaluation at a time. Its thread reads the outcome log (read only), takes the stretch
// to replay and runs `evaluar` (walk_forward/evaluacion.h), whose seeds run as child
// processes of the evaluator executable: the program's own network, its model file and its
// tie signal are never touched. Progress and the end reach the caller through `publicar`,
// the board's queued call, so the caller's callbacks run on the interface thread. The thread,
// and so every seed's process, runs at background priority (nice +10, as the board's training
// does), so that while an evaluation runs a press and its call keep the processors. Nothing
// thrown on the way leaves the thread: a failure ends the evaluation with its line.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "diagnostico/diagnostico.h"
#include "walk_forward/evaluacion.h"

namespace quorvane {

class EvaluacionFondo {
 public:
  // Any thread may call `publicar`; it must run its argument later on the interface thread.
  using Publicar = std::function<void(std::function<void()>)>;
  struct Avisos {
    std::function<void(const Avance&)> avance;
    // The result, or nothing with `mensaje` saying why, for the window (in its language):
    // MENSAJE_EVALUACION_CANCELADA, or PREFIJO_EVALUACION_FALLIDA and the reason as the
    // diagnostic line gives it.
    std::function<void(const std::optional<ResultadoEvaluacion>&, const std::string& mensaje)> fin;
  };

  // `registro`: the outcome log. `evaluador`: the evaluator executable, none when it was
  // not found (every start then ends at once with a line saying so).
  EvaluacionFondo(std::filesystem::path registro, std::optional<std::filesystem::path> evaluador, Publicar publicar,
                  SalidaDiagnostico salida);
  // Cancels a running evaluation and waits for its thread, which ends every child first.
  ~EvaluacionFondo();
  EvaluacionFondo(const EvaluacionFondo&) = delete;
  EvaluacionFondo& operator=(const EvaluacionFondo&) = delete;

  // Interface thread. Starts replaying the log's last `ultimas` hands (0: all of them) with
  // `semillas` seeds; `avisos` are called on the interface thread, `fin` exactly once per
  // start that returned true. Returns false, and calls nothing, while one is running.
  bool iniciar(std::size_t ultimas, int semillas, Avisos avisos);
  // Interface thread. Asks the running evaluation to stop; its `fin` follows with
  // MENSAJE_EVALUACION_CANCELADA.
  void cancelar();
  bool en_marcha() const { return en_marcha_; }

  // Processors for the seeds; 0: those of the process's affinity mask. Tests set it.
  int procesadores = 0;
  // Where the scratch folder goes; empty: the system's. Tests set it.
  std::filesystem::path carpeta_temporal;

 private:
  void esperar_hilo();

  std::filesystem::path registro_;
  std::optional<std::filesystem::path> evaluador_;
  Publicar publicar_;
  SalidaDiagnostico salida_;
  // Shared with the thread and with what it posts: a call posted after this object is gone
  // finds `vivo` false and does nothing.
  struct Compartido {
    std::atomic<bool> cancelar{false};
    std::atomic<bool> vivo{true};
  };
  std::shared_ptr<Compartido> compartido_;
  std::thread hilo_;
  bool en_marcha_ = false;  // interface thread only
};

inline constexpr const char* MENSAJE_EVALUACION_CANCELADA = "Evaluation cancelled.";
inline constexpr const char* PREFIJO_EVALUACION_FALLIDA = "The evaluation could not run: ";

}  // namespace quorvane
