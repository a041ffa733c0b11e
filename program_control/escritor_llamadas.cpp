#include "program_control/escritor_llamadas.h"

#include <exception>
#include <utility>

namespace quorvane {

EscritorLlamadas::EscritorLlamadas(std::filesystem::path archivo, SalidaDiagnostico salida)
    : archivo_(std::move(archivo)), salida_(std::move(salida)) {}

EscritorLlamadas::~EscritorLlamadas() {
  {
    std::lock_guard<std::mutex> cerrojo(mutex_);
    parar_ = true;
  }
  hay_trabajo_.notify_all();
  if (hilo_.joinable()) hilo_.join();
}

void EscritorLlamadas::anotar(LlamadaAnotada fila) { poner(Peticion{false, std::move(fila)}); }

void EscritorLlamadas::quitar(std::uint64_t jugada, std::string resultado) {
  Peticion peticion;
  peticion.quitar = true;
  peticion.fila.jugada = jugada;
  peticion.fila.resultado = std::move(resultado);
  poner(std::move(peticion));
}

void EscritorLlamadas::poner(Peticion peticion) {
  std::unique_lock<std::mutex> cerrojo(mutex_);
  if (!hilo_.joinable()) {
    try {
      hilo_ = std::thread([this] {
        try {
          bucle();
        } catch (...) {
          emitir(salida_, "ERROR CRÍTICO: Falló el hilo del archivo de llamadas: " + descripcion(std::current_exception()));
        }
      });
    } catch (...) {
      // Without its thread the request is dropped, not carried out here: the caller is a
      // press, and an fsync is what it must not wait for. The next request tries again.
      cerrojo.unlock();
      emitir(salida_, "ERROR: No se pudo iniciar el hilo del archivo de llamadas; la llamada de la jugada " +
                          std::to_string(peticion.fila.jugada) + " no se anota ni se quita: " +
                          descripcion(std::current_exception()));
      return;
    }
  }
  cola_.push_back(std::move(peticion));
  // Counted once it is queued: a push that failed (memory) is nothing esperar() must wait for.
  ++pedidas_;
  cerrojo.unlock();
  hay_trabajo_.notify_one();
}

void EscritorLlamadas::cumplir(const Peticion& peticion) {
  try {
    if (peticion.quitar) {
      quitar_ultima_llamada(archivo_, peticion.fila.jugada, peticion.fila.resultado, true, salida_);
    } else {
      anotar_llamada(archivo_, peticion.fila, true, salida_);
    }
  } catch (...) {
    // Both calls catch their own failures; this guards the thread against anything else.
    emitir(salida_, "ERROR: Falló el archivo de llamadas '" + archivo_.filename().string() +
                        "': " + descripcion(std::current_exception()));
  }
}

void EscritorLlamadas::bucle() {
  std::unique_lock<std::mutex> cerrojo(mutex_);
  for (;;) {
    hay_trabajo_.wait(cerrojo, [this] { return parar_ || !cola_.empty(); });
    if (cola_.empty()) return;  // asked to stop, nothing left
    Peticion peticion = std::move(cola_.front());
    cola_.pop_front();
    // The file is written without the queue's lock: a press only waits for the push.
    cerrojo.unlock();
    cumplir(peticion);
    cerrojo.lock();
    ++hechas_;
    hecho_.notify_all();
  }
}

void EscritorLlamadas::esperar() {
  std::unique_lock<std::mutex> cerrojo(mutex_);
  const std::uint64_t objetivo = pedidas_;
  hecho_.wait(cerrojo, [&] { return hechas_ >= objetivo; });
}

bool EscritorLlamadas::esperar_durante(std::chrono::milliseconds limite) {
  std::unique_lock<std::mutex> cerrojo(mutex_);
  const std::uint64_t objetivo = pedidas_;
  return hecho_.wait_for(cerrojo, limite, [&] { return hechas_ >= objetivo; });
}

}  // namespace quorvane
