#pragma once
// A model context over a temporary folder, with a sink that records every line, and the
// helpers that seal a file or take its seal away.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "sequence_model/operaciones_modelo.h"
#include "sequence_model/sello_modelo.h"
#include "tests/support/red_diminuta.h"

namespace quorvane::pruebas {

// `n` outcomes cycling through BANKER, PLAYER, TIE.
inline std::vector<std::string> historial_ciclico(std::size_t n) {
  static const char* const textos[] = {"BANKER", "PLAYER", "TIE"};
  std::vector<std::string> h;
  for (std::size_t i = 0; i < n; ++i) h.emplace_back(textos[i % 3]);
  return h;
}

// The whole content of a file (empty when it cannot be read).
inline std::string contenido(const std::filesystem::path& archivo) {
  std::ifstream f(archivo, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The names of a folder's entries, sorted.
inline std::vector<std::string> nombres_en(const std::filesystem::path& carpeta) {
  std::vector<std::string> nombres;
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

// Seals the HDF5 file at `archivo` (made with a 512-byte user block) as the saver would, so
// that the load's own checks, not the seal, judge what was edited in it.
inline void sellar_archivo(const std::filesystem::path& archivo) {
  std::vector<char> bytes;
  {
    std::ifstream f(archivo, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  sellar_imagen(bytes);
  std::ofstream(archivo, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// The user block zeroed: the same HDF5 file as another tool would leave it, without our seal.
inline void quitar_sello(const std::filesystem::path& archivo) {
  std::fstream f(archivo, std::ios::in | std::ios::out | std::ios::binary);
  const std::string ceros(BLOQUE_SELLO_MODELO, '\0');
  f.write(ceros.data(), static_cast<std::streamsize>(ceros.size()));
}

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "quorvane-seq-XXXXXX").string();
    ruta_ = ::mkdtemp(plantilla.data());
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

struct EntornoModelo {
  CarpetaTemporal carpeta;
  std::mutex cerrojo_historial;
  std::vector<std::string> historial;
  std::unique_ptr<RedLstm> modelo;
  std::atomic<bool> ocupado{false};
  std::mt19937_64 generador{11};
  std::vector<std::string> lineas;
  ContextoModelo contexto{cerrojo_historial,
                          historial,
                          modelo,
                          ocupado,
                          carpeta.ruta() / "baccarat_predictor_lstm_model.h5",
                          generador,
                          [this](const std::string& l) { lineas.push_back(l); },
                          red_diminuta()};

  const std::filesystem::path& archivo() const { return contexto.MODEL_FILENAME_LSTM; }
};

}  // namespace quorvane::pruebas
