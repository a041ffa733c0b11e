#pragma once
// A persistent pool of helper threads for the training cycle's batches.
//
// The calling thread always takes part, so a job with `hilos` = 1 runs inline and starts
// nothing. Helpers are created the first time a job asks for them and then live for the
// rest of the process, spinning for up to GIRO_ANTES_DE_DORMIR after a job and then blocked
// on a condition variable: no thread is created per batch, and the jobs of a training step,
// microseconds apart, seldom have to wake one. One job runs at a time; a second caller
// waits for the first job to end.
//
// Which thread runs which task is not fixed, so a task must write only to buffers of its
// own index: that is what keeps the results independent of the number of threads. Tasks
// are handed out in index order, which the training step's tasks meeting in pairs rely on
// (RedLstm::paso).
//
// The helpers run at background priority (bajar_a_prioridad_de_fondo) from their start: the
// pool only ever trains, and training must never keep the interface thread waiting for a
// processor.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

class GrupoHilos {
 public:
  // The process-wide pool. Never destroyed: a detached training worker may still be in a
  // job while the process ends, and must not find the pool's mutexes gone.
  static GrupoHilos& compartido();

  // Runs tarea(0) .. tarea(n − 1) on up to `hilos` threads, the caller included, and returns
  // when all have ended. An exception a task throws is caught in its thread and dropped;
  // callers that need it keep it themselves (see RedLstm::paso), so none ever escapes a
  // helper.
  void repartir(int n, int hilos, const std::function<void(int)>& tarea);

  GrupoHilos(const GrupoHilos&) = delete;
  GrupoHilos& operator=(const GrupoHilos&) = delete;

 private:
  GrupoHilos() = default;
  void bucle_ayudante(int indice);
  void ejecutar_tareas() noexcept;

  std::mutex un_trabajo_;  // held by the caller for a whole job
  std::mutex m_;
  std::condition_variable hay_trabajo_, trabajo_hecho_;
  std::vector<std::thread> ayudantes_;
  // The job being run, guarded by m_ (the task counter too).
  const std::function<void(int)>* tarea_ = nullptr;
  int tareas_ = 0, siguiente_ = 0;
  int ayudantes_llamados_ = 0;
  // Written under m_; read without it too, by threads spinning before they wait.
  std::atomic<int> ayudantes_activos_{0};
  std::uint64_t generacion_ = 0;
  std::atomic<std::uint64_t> generacion_visible_{0};  // generacion_'s copy for the spinning helpers
};

// Where the two threads of one chunk of a training step meet between its phases: esperar()
// returns once both have called it as often. Reusable, so the n-th call of one thread meets
// the n-th of the other. Spins for up to GIRO_ANTES_DE_DORMIR, then sleeps until the other
// thread arrives.
class EncuentroDos {
 public:
  void esperar() noexcept;

 private:
  std::atomic<std::uint32_t> llegados_{0};  // threads arrived in this round, 0 or 1
  std::atomic<std::uint32_t> ronda_{0};
};

// Threads the cycle may use on this machine: the CPUs of the process's affinity mask (so
// `taskset -c 0,1` gives 2), else std::thread::hardware_concurrency, capped at
// MAX_HILOS_RED and at least 1.
int hilos_de_la_maquina();

// Puts the calling thread at background priority: nice NICE_FONDO above the process's main
// thread (at most 19), same scheduling policy. Only ever lowers: a thread already at that
// nice or above keeps its own. Never throws; when the system refuses, the thread runs on as
// it was. The training worker calls it at its start, the pool's helpers at theirs.
void bajar_a_prioridad_de_fondo() noexcept;

// On two cores, a press on the busy path while a cycle trained reached the screen in 3.0-3.7
// ms (median) at the interface thread's nice, 2.2 ms at +10; beside two other busy
// threads the cycle then takes 2.7-3.0 s instead of 0.5 s (docs/program_control.md).
inline constexpr int NICE_FONDO = 10;

// How long a helper spins for the next job, and the caller for its helpers to end, before
// sleeping on the condition variable.
inline constexpr std::chrono::microseconds GIRO_ANTES_DE_DORMIR{200};

inline constexpr int MAX_HILOS_RED = 8;   // a batch of 32: 4 chunks of 8 windows, 2 directions each (red_lstm.h)
inline constexpr int MAX_HILOS_GRUPO = 64;

}  // namespace quorvane
