// Calls posted to the interface thread from other threads. Run under the thread
// sanitizer with the concurrency tests.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// Waits for posted events to be delivered; bounded, not timed.
void entregar_pendientes() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
}

TEST(Publicar, callsPostedFromAnotherThreadRunOnTheInterfaceThread) {
  EntornoTablero e;
  e.construir();
  std::thread::id hilo_llamada;
  int llamadas = 0;
  std::thread trabajador([&] {
    e.tablero->publicar_en_interfaz([&] {
      hilo_llamada = std::this_thread::get_id();
      ++llamadas;
      e.tablero->actualizar_gui_con_prediccion("BANKER", 0.9);
    });
  });
  trabajador.join();
  EXPECT_EQ(llamadas, 0);  // queued, not run on the posting thread
  entregar_pendientes();
  EXPECT_EQ(llamadas, 1);
  EXPECT_EQ(hilo_llamada, std::this_thread::get_id());
  EXPECT_EQ(e.tablero->prediccion_hecha_para_jugada_actual.bp_pred.texto, "BANKER");
}

TEST(Publicar, callsAreDroppedOnceTheWindowIsClosedOrGone) {
  int llamadas = 0;
  {
    // Posted before the close, run after it: dropped.
    EntornoTablero e;
    e.construir();
    std::thread([&] { e.tablero->publicar_en_interfaz([&] { ++llamadas; }); }).join();
    e.tablero->ventana()->close();
    EXPECT_FALSE(e.tablero->ventana_abierta());
    // Posted after the close: dropped.
    std::thread([&] { e.tablero->publicar_en_interfaz([&] { ++llamadas; }); }).join();
    entregar_pendientes();
    EXPECT_EQ(llamadas, 0);
  }
  {
    // Posted, then the board and its window destroyed before the event loop runs.
    auto e = std::make_unique<EntornoTablero>();
    e->construir();
    std::thread([&] { e->tablero->publicar_en_interfaz([&] { ++llamadas; }); }).join();
    e.reset();
    entregar_pendientes();
    EXPECT_EQ(llamadas, 0);
  }
}

// Workers keep posting while the window closes: every call that runs, runs on the
// interface thread and before the close; none runs after it.
TEST(Publicar, postingRacingTheCloseNeverRunsACallAfterIt) {
  EntornoTablero e;
  e.construir();
  const std::thread::id interfaz = std::this_thread::get_id();
  bool cerrada = false;
  int antes = 0, despues = 0, fuera_de_hilo = 0;
  std::atomic<int> publicadas{0};
  std::vector<std::thread> trabajadores;
  for (int t = 0; t < 4; ++t) {
    trabajadores.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        e.tablero->publicar_en_interfaz([&] {
          if (std::this_thread::get_id() != interfaz) ++fuera_de_hilo;
          ++(cerrada ? despues : antes);
        });
        ++publicadas;
      }
    });
  }
  // Deliver some calls while the window is open, the first ones for certain.
  while (publicadas.load() < 100) std::this_thread::yield();
  QCoreApplication::sendPostedEvents();
  while (publicadas.load() < 400) QCoreApplication::processEvents();
  e.tablero->ventana()->close();
  cerrada = true;
  for (std::thread& t : trabajadores) t.join();
  entregar_pendientes();
  EXPECT_GT(antes, 0);
  EXPECT_EQ(despues, 0);
  EXPECT_EQ(fuera_de_hilo, 0);
  EXPECT_FALSE(e.tablero->ventana_abierta());
}

}  // namespace
}  // namespace quorvane::prueba
