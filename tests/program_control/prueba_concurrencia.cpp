// Thousands of random presses and resets while cycles of a tiny network train. Run under
// ThreadSanitizer in CI; the invariants below hold in any build.
#include <atomic>
#include <random>

#include "banco_pruebas.h"

namespace quorvane::pruebas {
namespace {

class Concurrencia : public BancoPruebas {};

TEST_F(Concurrencia, RandomPressesAndResetsKeepLogHistoryAndCyclesConsistent) {
  // The log lives in memory-backed storage when there is one: every append is fsync'd.
  if (std::filesystem::is_directory("/dev/shm")) {
    std::error_code e;
    std::filesystem::remove_all(dir_, e);
    dir_ = std::filesystem::path("/dev/shm") / dir_.filename();
    std::filesystem::create_directories(dir_);
    TearDown();
    SetUp();
  }
  std::atomic<int> ciclos_en_curso{0};
  std::atomic<int> maximo_simultaneo{0};
  lineas_.observar([&](const std::string& l) {
    if (l == "INFO: Iniciando ciclo de re-entrenamiento...") {
      const int n = ++ciclos_en_curso;
      int m = maximo_simultaneo.load();
      while (n > m && !maximo_simultaneo.compare_exchange_weak(m, n)) {
      }
    } else if (l == "INFO: Ciclo de re-entrenamiento finalizado.") {
      --ciclos_en_curso;
    }
  });
  escribir_log(estado_->ARCHIVO_CSV, std::vector<std::string>(180, "BANKER"));
  arrancar();

  std::mt19937 azar(2024);
  const char* tipos[] = {"player", "banker", "tie"};
  int pulsaciones = 0;
  for (int paso = 0; paso < 3000; ++paso) {
    const unsigned tirada = azar() % 100;
    if (tirada < 3) {
      control_->reset();
    } else {
      pulsar(tipos[azar() % 3]);
      ++pulsaciones;
    }
    if (tirada % 7 == 0) QCoreApplication::processEvents();
    // How many presses find the flag lowered depends on how fast cycles run on this machine;
    // letting every cycle end now and then makes the next press an accepted one on any
    // machine, however slow, so the run always has at least a dozen cycles.
    if (paso % 250 == 249) esperar_calma();

    // The history is always the tail of the log: appends go to both, trims and reloads only
    // ever drop from the front.
    if (paso % 50 == 0) {
      const auto log = leer_log(estado_->ARCHIVO_CSV);
      const auto h = historial();
      ASSERT_LE(h.size(), log.size());
      ASSERT_TRUE(std::equal(h.begin(), h.end(), log.end() - static_cast<std::ptrdiff_t>(h.size())))
          << "history diverged from the log at step " << paso;
      ASSERT_GE(h.size(), std::min<std::size_t>(200, log.size())) << "history lost plays at step " << paso;
    }
  }
  esperar_calma();
  // One last accepted play, so the run ends on a prediction.
  pulsar("player");
  ++pulsaciones;
  esperar_calma();

  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV).size(), 180u + static_cast<std::size_t>(pulsaciones));
  EXPECT_EQ(maximo_simultaneo.load(), 1);
  EXPECT_EQ(ciclos_en_curso.load(), 0);
  // Every accepted play showed "Training..." once and, later, exactly one prediction.
  std::size_t entrenando = 0, predicciones = 0;
  for (const auto& l : lineas_.copia()) {
    if (l.rfind("INFO: GUI Actualizada. Predicción: ", 0) != 0) continue;
    (l.find("Training...") != std::string::npos ? entrenando : predicciones) += 1;
  }
  EXPECT_GT(entrenando, 10u);
  EXPECT_EQ(entrenando, predicciones);
  EXPECT_NE(tablero_->prediccion_hecha_para_jugada_actual.bp_pred.texto, "Training...");
  EXPECT_EQ(tablero_->canvas()->buscar_etiqueta("texto_fuerza_principal_tag").size(), 1u);
}

}  // namespace
}  // namespace quorvane::pruebas
