#pragma once

// A fresh folder per test with the log's path in it, helpers to write and read the file
// behind the library's back, and a sink that records every line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outcome_log/registro_resultados.h"

namespace quorvane::prueba {

class RegistroResultadosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nombre = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : nombre) {
      if (c == '/') c = '_';
    }
    // The process id keeps two suites run at once on one machine out of each other's way.
    carpeta_ = std::filesystem::temp_directory_path() /
               ("quorvane_outcome_log_" + nombre + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(carpeta_);
    std::filesystem::create_directories(carpeta_);
    archivo_ = carpeta_ / "GENdataset.csv";
  }
  void TearDown() override { std::filesystem::remove_all(carpeta_); }

  void escribir(const std::string& contenido) const { escribir_en(archivo_, contenido); }
  static void escribir_en(const std::filesystem::path& archivo, const std::string& contenido) {
    std::ofstream salida(archivo, std::ios::binary);
    salida << contenido;
  }
  // Another program appending to the log.
  void anadir_desde_fuera(const std::string& texto) const {
    std::ofstream salida(archivo_, std::ios::binary | std::ios::app);
    salida << texto;
  }
  std::string contenido() const {
    std::ifstream entrada(archivo_, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
  }
  std::vector<std::string> leer(NotaRegistro* nota = nullptr) {
    std::vector<std::string> historial = {"stale"};
    cargar_historial_para_lstm_desde_csv(archivo_, historial, salida_, nota);
    return historial;
  }

  std::filesystem::path carpeta_;
  std::filesystem::path archivo_;
  std::vector<std::string> lineas_;
  SalidaDiagnostico salida_ = [this](const std::string& linea) { lineas_.push_back(linea); };
};

// Runs `llamada` on a thread of its own and waits up to 10 s for it: a call that blocks must
// fail its test, not hang the suite. A call that never returns is left behind (the process
// ends it), so `llamada` must own everything it touches.
template <class R>
std::optional<R> dentro_de_plazo(std::function<R()> llamada) {
  auto promesa = std::make_shared<std::promise<R>>();
  std::future<R> futuro = promesa->get_future();
  std::thread([promesa, llamada = std::move(llamada)] { promesa->set_value(llamada()); }).detach();
  if (futuro.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
  return futuro.get();
}

}  // namespace quorvane::prueba
