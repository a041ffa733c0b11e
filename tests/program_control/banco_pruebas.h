#pragma once
// A real board (offscreen), real outcome log and tie evaluator, and a tiny network, wired by
// the real ControlJuego in a temporary resource directory. Lines printed by any thread are
// recorded in order.
#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board/tablero.h"
#include "program_control/control_juego.h"
#include "tests/support/red_diminuta.h"
#include "tie_signal/tester.h"

namespace quorvane::pruebas {

// Lines from every thread, in the order they were printed.
class RegistroLineas {
 public:
  void operator()(const std::string& linea) {
    std::lock_guard<std::mutex> cerrojo(mutex_);
    lineas_.push_back(linea);
    if (observador_) observador_(linea);
  }
  std::vector<std::string> copia() const {
    std::lock_guard<std::mutex> cerrojo(mutex_);
    return lineas_;
  }
  std::size_t veces(const std::string& linea) const;
  void vaciar() {
    std::lock_guard<std::mutex> cerrojo(mutex_);
    lineas_.clear();
  }
  // Called under the recorder's lock for every line; the stress test uses it to watch cycles.
  void observar(std::function<void(const std::string&)> f) { observador_ = std::move(f); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lineas_;
  std::function<void(const std::string&)> observador_;
};

// Writes an outcome log with a header and `resultados`, CR LF.
void escribir_log(const std::filesystem::path& archivo, const std::vector<std::string>& resultados);
// The first fields of every row after the header.
std::vector<std::string> leer_log(const std::filesystem::path& archivo);

class BancoPruebas : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds control and board and shows the window; `con_cargador` also runs the start-up
  // loader to its end.
  void arrancar(bool con_cargador = true);
  // A press on an outcome button as the board's press handler makes it ("player" etc.).
  void pulsar(const std::string& tipo);
  // Runs the event loop until `condicion` holds (fails the test after `limite`).
  void esperar_hasta(const std::function<bool()>& condicion,
                     std::chrono::milliseconds limite = std::chrono::seconds(60));
  // Until no background thread runs and every queued call has been delivered.
  void esperar_calma();
  std::vector<std::string> historial();

  // Replaced by a test that needs a ControlJuego subclass.
  std::function<std::unique_ptr<ControlJuego>(EstadoPrograma&, SalidaDiagnostico)>
      fabrica_control_;
  // The next arrancar() builds a `Control` (a ControlJuego subclass) and points `creado` at it.
  template <class Control>
  void usar_control(Control*& creado) {
    fabrica_control_ = [&creado](EstadoPrograma& e, SalidaDiagnostico s) {
      auto c = std::make_unique<Control>(e, std::move(s));
      creado = c.get();
      return c;
    };
  }

  std::filesystem::path dir_;
  RegistroLineas lineas_;
  std::unique_ptr<EstadoPrograma> estado_;
  std::unique_ptr<ControlJuego> control_;
  std::unique_ptr<Tablero> tablero_;
};

}  // namespace quorvane::pruebas
