#pragma once
// The writer of the journal of calls: one thread that carries out, in the order they were
// asked for, the appends of rows and the undos' removals, each with its fsync, so that no
// press waits for the journal's disk. The interface thread and the start-up loader hand it
// requests (under the history lock, which orders them with the log's own appends and cuts);
// it never takes that lock itself.
//
// A request is lost only if the process ends before it is carried out: the journal then
// lacks the newest plays' calls, never holds part of a row, and a removal never runs ahead
// of the append it takes back.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "call_record/diario_llamadas.h"
#include "diagnostico/diagnostico.h"

namespace quorvane {

class EscritorLlamadas {
 public:
  EscritorLlamadas(std::filesystem::path archivo, SalidaDiagnostico salida);
  // Carries out what is queued, then ends the thread.
  ~EscritorLlamadas();
  EscritorLlamadas(const EscritorLlamadas&) = delete;
  EscritorLlamadas& operator=(const EscritorLlamadas&) = delete;

  const std::filesystem::path& archivo() const { return archivo_; }

  // Appends `fila` (anotar_llamada, synced).
  void anotar(LlamadaAnotada fila);
  // Takes back the newest row when it is play `jugada`'s with outcome `resultado`
  // (quitar_ultima_llamada, synced).
  void quitar(std::uint64_t jugada, std::string resultado);

  // Blocks until every request made before the call has been carried out.
  void esperar();
  // The same for at most `limite`; returns whether everything was carried out.
  bool esperar_durante(std::chrono::milliseconds limite);

 private:
  struct Peticion {
    bool quitar = false;
    LlamadaAnotada fila;  // for a removal only its play and outcome
  };
  void poner(Peticion peticion);
  void bucle();
  void cumplir(const Peticion& peticion);

  const std::filesystem::path archivo_;
  const SalidaDiagnostico salida_;

  std::mutex mutex_;
  std::condition_variable hay_trabajo_;
  std::condition_variable hecho_;
  std::deque<Peticion> cola_;
  std::uint64_t pedidas_ = 0;  // requests queued so far
  std::uint64_t hechas_ = 0;   // of those, carried out
  bool parar_ = false;
  // Started with the first request: a run without presses has no writer thread.
  std::thread hilo_;
};

}  // namespace quorvane
