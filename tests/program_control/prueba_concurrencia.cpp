// Thousands of random presses and resets while cycles of a tiny network train. Run under
// ThreadSanitizer in CI; the invariants below hold in any build.
#include <atomic>
#include <cctype>
#include <random>

#include "banco_pruebas.h"

namespace quorvane::pruebas {
namespace {

class Concurrencia : public BancoPruebas {
 protected:
  // The log lives in memory-backed storage when there is one: every append and every cut
  // is fsync'd. (SetUp picks a fresh folder under the temporary directory, so the folder is
  // moved here rather than made again.)
  void en_memoria() {
    if (!std::filesystem::is_directory("/dev/shm")) return;
    const std::filesystem::path nuevo = std::filesystem::path("/dev/shm") / dir_.filename();
    std::filesystem::create_directories(nuevo);
    std::filesystem::copy_file(dir_ / "FONDO_2.PNG", nuevo / "FONDO_2.PNG");
    std::error_code e;
    std::filesystem::remove_all(dir_, e);
    dir_ = nuevo;
    estado_->ARCHIVO_CSV = dir_ / "GENdataset.csv";
    estado_->MODEL_FILENAME_LSTM = dir_ / "baccarat_predictor_lstm_model.h5";
  }
};

std::string a_mayusculas_prueba(std::string t) {
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

TEST_F(Concurrencia, randomPressesAndResetsKeepLogHistoryAndCyclesConsistent) {
  en_memoria();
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

TEST_F(Concurrencia, randomUndosAmongPressesAndResetsKeepLogHistoryAndBoardInStep) {
  // Undos land while cycles train, while their calls are on the way and after they are
  // shown; each one either takes back exactly the newest play of the log and the board or
  // changes nothing. The test keeps its own copy of what the log must hold.
  en_memoria();
  std::atomic<int> deshechas{0};
  lineas_.observar([&](const std::string& l) {
    if (l.rfind("INFO: Jugada deshecha: ", 0) == 0) ++deshechas;
  });
  std::vector<std::string> esperado(180, "BANKER");
  escribir_log(estado_->ARCHIVO_CSV, esperado);
  arrancar();

  std::mt19937 azar(2025);
  const char* tipos[] = {"player", "banker", "tie"};
  int en_tablero = 0;
  for (int paso = 0; paso < 2000; ++paso) {
    const unsigned tirada = azar() % 100;
    if (tirada < 3) {
      control_->reset();
      en_tablero = 0;
    } else if (tirada < 16) {
      if (tirada < 6) esperar_calma();  // the call is shown: this undo is never refused
      const int antes = deshechas.load();
      control_->deshacer_jugada();
      if (deshechas.load() != antes) {
        ASSERT_GT(en_tablero, 0) << "a play from before this run or the last reset taken back at step " << paso;
        // An undo only goes through with no cycle running and no call on its way.
        ASSERT_NE(tablero_->prediccion_hecha_para_jugada_actual.bp_pred.texto, "Training...")
            << "Training... back on the board with no cycle at step " << paso;
        esperado.pop_back();
        --en_tablero;
      } else if (tirada < 6) {
        ASSERT_EQ(en_tablero, 0) << "an undo after the call was shown was refused at step " << paso;
      }
    } else {
      const std::string tipo = tipos[azar() % 3];
      pulsar(tipo);
      esperado.push_back(a_mayusculas_prueba(tipo));
      ++en_tablero;
    }
    if (tirada % 7 == 0) QCoreApplication::processEvents();
    if (paso % 250 == 249) esperar_calma();
    ASSERT_EQ(tablero_->total_jugadas, en_tablero) << "step " << paso;

    if (paso % 50 == 0) {
      const auto log = leer_log(estado_->ARCHIVO_CSV);
      const auto h = historial();
      ASSERT_EQ(log, esperado) << "step " << paso;
      ASSERT_TRUE(std::equal(h.begin(), h.end(), log.end() - static_cast<std::ptrdiff_t>(h.size())))
          << "history diverged from the log at step " << paso;
      ASSERT_GE(h.size(), std::min<std::size_t>(200, log.size())) << "history lost plays at step " << paso;
    }
  }
  esperar_calma();
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV), esperado);
  EXPECT_GT(deshechas.load(), 50);
  EXPECT_EQ(tablero_->total_jugadas, en_tablero);
  EXPECT_EQ(tablero_->banker_count + tablero_->player_count + tablero_->tie_count, en_tablero);
  std::size_t marcadores = 0;
  for (const auto& columna : tablero_->jugadas) marcadores += columna.size();
  const std::size_t celdas = tablero_->jugadas.size() * static_cast<std::size_t>(tablero_->cuadricula_rows);
  EXPECT_EQ(marcadores, std::min(static_cast<std::size_t>(en_tablero), celdas));
}

}  // namespace
}  // namespace quorvane::pruebas
