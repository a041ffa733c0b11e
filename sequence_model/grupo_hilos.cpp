#include "sequence_model/grupo_hilos.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvane {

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
    {
      std::unique_lock<std::mutex> l(m_);
      // A helper joins a job only when it is one of the first `ayudantes_llamados_`.
      hay_trabajo_.wait(l, [&] { return generacion_ != vista && indice < ayudantes_llamados_; });
      vista = generacion_;
    }
    ejecutar_tareas();
    {
      std::lock_guard<std::mutex> l(m_);
      if (--ayudantes_activos_ == 0) trabajo_hecho_.notify_one();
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
  }
  if (ayudantes > 0) hay_trabajo_.notify_all();
  ejecutar_tareas();
  std::unique_lock<std::mutex> l(m_);
  trabajo_hecho_.wait(l, [&] { return ayudantes_activos_ == 0; });
  tarea_ = nullptr;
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
