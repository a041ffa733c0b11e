#include "sequence_model/grupo_hilos.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace quorvane {

namespace {

// Spins until hecho() or GIRO_ANTES_DE_DORMIR has passed; says whether hecho() came true.
// A training step is some ten jobs a few hundred microseconds apart: a thread that went to
// sleep on the condition variable after each takes tens of microseconds to be woken (more
// on a busy machine), which on 8 threads was most of the step.
template <typename F>
bool girar_hasta(const F& hecho) {
  const auto fin = std::chrono::steady_clock::now() + GIRO_ANTES_DE_DORMIR;
  for (int i = 0;; ++i) {
    if (hecho()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= fin) return false;
  }
}

}  // namespace

GrupoHilos& GrupoHilos::compartido() {
  static GrupoHilos* grupo = new GrupoHilos();
  return *grupo;
}

void GrupoHilos::ejecutar_tareas() noexcept {
  // Takes task indices until none is left. Called with m_ not held.
  for (;;) {
    int k;
    const std::function<void(int)>* tarea;
    {
      std::lock_guard<std::mutex> l(m_);
      if (siguiente_ >= tareas_) return;
      k = siguiente_++;
      tarea = tarea_;
    }
    try {
      (*tarea)(k);
    } catch (...) {
    }
  }
}

void GrupoHilos::bucle_ayudante(int indice) {
  bajar_a_prioridad_de_fondo();
  std::uint64_t vista = 0;
  for (;;) {
    girar_hasta([&] { return generacion_visible_.load(std::memory_order_acquire) != vista; });
    {
      std::unique_lock<std::mutex> l(m_);
      // A helper joins a job only when it is one of the first `ayudantes_llamados_`.
      hay_trabajo_.wait(l, [&] { return generacion_ != vista && indice < ayudantes_llamados_; });
      vista = generacion_;
    }
    ejecutar_tareas();
    {
      std::lock_guard<std::mutex> l(m_);
      if (ayudantes_activos_.fetch_sub(1) == 1) trabajo_hecho_.notify_one();
    }
  }
}

void GrupoHilos::repartir(int n, int hilos, const std::function<void(int)>& tarea) {
  if (n <= 0) return;
  const int ayudantes = std::clamp(std::min(hilos, n), 1, MAX_HILOS_GRUPO) - 1;
  std::lock_guard<std::mutex> trabajo(un_trabajo_);
  {
    std::lock_guard<std::mutex> l(m_);
    while (int(ayudantes_.size()) < ayudantes) {
      const int indice = int(ayudantes_.size());
      ayudantes_.emplace_back([this, indice] { bucle_ayudante(indice); });
    }
    tarea_ = &tarea;
    tareas_ = n;
    siguiente_ = 0;
    ayudantes_llamados_ = ayudantes;
    ayudantes_activos_ = ayudantes;
    ++generacion_;
    generacion_visible_.store(generacion_, std::memory_order_release);
  }
  if (ayudantes > 0) hay_trabajo_.notify_all();
  ejecutar_tareas();
  girar_hasta([&] { return ayudantes_activos_.load(std::memory_order_acquire) == 0; });
  std::unique_lock<std::mutex> l(m_);
  trabajo_hecho_.wait(l, [&] { return ayudantes_activos_ == 0; });
  tarea_ = nullptr;
}

void EncuentroDos::esperar() noexcept {
  // The round can only move on once both have arrived, so the round read here is the one
  // this call ends. The second thread to arrive opens the next round: it clears the count
  // before it moves the round on, and the first reads the round with acquire, so neither can
  // arrive at the next meeting before the count is clear.
  const std::uint32_t ronda = ronda_.load(std::memory_order_acquire);
  if (llegados_.fetch_add(1, std::memory_order_acq_rel) == 1) {
    llegados_.store(0, std::memory_order_relaxed);
    ronda_.fetch_add(1, std::memory_order_release);
    ronda_.notify_one();
    return;
  }
  if (girar_hasta([&] { return ronda_.load(std::memory_order_acquire) != ronda; })) return;
  while (ronda_.load(std::memory_order_acquire) == ronda) ronda_.wait(ronda, std::memory_order_acquire);
}

void bajar_a_prioridad_de_fondo() noexcept {
  // getpriority may return -1 as a nice value: errno tells a failure apart. Given a thread
  // id, both calls act on that thread alone (on Linux nice is per thread).
  const pid_t hilo = ::gettid();
  errno = 0;
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));  // the main thread's
  if (errno != 0) return;
  const int propia = ::getpriority(PRIO_PROCESS, static_cast<id_t>(hilo));
  if (errno != 0) return;
  const int objetivo = std::min(base + NICE_FONDO, 19);
  if (propia < objetivo) ::setpriority(PRIO_PROCESS, static_cast<id_t>(hilo), objetivo);
}

int hilos_de_la_maquina() {
  int n = 0;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) n = CPU_COUNT(&cpus);
  if (n <= 0) n = int(std::thread::hardware_concurrency());
  return std::clamp(n, 1, MAX_HILOS_RED);
}

}  // namespace quorvane
