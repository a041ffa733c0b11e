// The press path as the user feels it: from the press handler's start to its return on the
// interface thread (pressed image drawn and flushed, play counted and its marker drawn, row
// appended to the log with fsync, the history updated, and on an accepted play "Training...",
// a worker started and the tie evaluation run). The reference is what a press cannot do
// without: one fsync'd append of the same row to a log in the same folder.
//
//   bench_pulsacion [--repeticiones=N] [--carpeta=DIR] [--red=defecto|diminuta] [--desglose]
//
// Real board on the offscreen platform with the pictures of assets/, the shipped log and
// model file in a fresh folder under DIR (default: the temp folder). Two press kinds:
//   accepted: every timed press is an accepted play; between presses (untimed) the bench
//             waits until its training cycle and prediction are done, so the cycle never
//             shares the processor with the timed press.
//   busy:     every timed press takes the busy path, while a cycle is held back; the
//             event loop paints what the accepted press before it left, as between two
//             presses of a person.
// Each press is timed next to one reference append, alternating which goes first, so drifts
// and the journal's state hit both alike.
// Prints the medians and the ratios; --desglose also times the three steps of both press
// kinds apart (pressed image flushed, marker drawn, intake).
#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "board/tablero.h"
#include "outcome_log/registro_resultados.h"
#include "program_control/control_juego.h"
#include "tie_signal/tester.h"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;
using quorvane::ControlJuego;
using quorvane::EstadoPrograma;
using quorvane::Tablero;

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

struct Banco {
  fs::path dir;
  std::unique_ptr<EstadoPrograma> estado;
  std::unique_ptr<ControlJuego> control;
  std::unique_ptr<Tablero> tablero;
  std::size_t lineas = 0;

  // Lets the event loop paint what the last press left to paint (its marker, "Training...")
  // and run what was posted, as it does between two presses of a person.
  static void dejar_pintar() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  void esperar_calma() {
    control->esperar_hilos();
    dejar_pintar();
  }

  // Duration of one press on the button of `tipo`, on_click to return.
  double pulsar(const std::string& tipo) {
    for (const auto& b : tablero->botones()) {
      if (b.tipo != tipo) continue;
      const auto t0 = Reloj::now();
      tablero->on_click(b.tipo, b.imagen_id, b.pulsado);
      const auto t1 = Reloj::now();
      tablero->canvas()->cambiar_imagen(b.imagen_id, b.reposo);
      return std::chrono::duration<double, std::micro>(t1 - t0).count();
    }
    std::fprintf(stderr, "no button %s\n", tipo.c_str());
    std::exit(1);
  }

  // The same press in its three steps, each timed: pressed image drawn and flushed, play
  // counted and marked, intake. Adds the three durations to `partes`.
  void pulsar_por_partes(const std::string& tipo, std::vector<double> (&partes)[3]) {
    for (const auto& b : tablero->botones()) {
      if (b.tipo != tipo) continue;
      std::string resultado = tipo;
      std::transform(resultado.begin(), resultado.end(), resultado.begin(), ::toupper);
      const auto t0 = Reloj::now();
      tablero->canvas()->cambiar_imagen(b.imagen_id, b.pulsado);
      tablero->canvas()->dibujar_ya();
      const auto t1 = Reloj::now();
      tablero->agregar_jugada(b.tipo);
      const auto t2 = Reloj::now();
      control->ingresar_jugada(resultado);
      const auto t3 = Reloj::now();
      tablero->canvas()->cambiar_imagen(b.imagen_id, b.reposo);
      partes[0].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      partes[1].push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      partes[2].push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
      return;
    }
  }
};

double anexar_referencia(const fs::path& archivo, const std::string& resultado, std::mt19937_64& generador) {
  const quorvane::SalidaDiagnostico nada = [](const std::string&) {};
  const auto t0 = Reloj::now();
  quorvane::registrar_jugada_en_csv(archivo, resultado, generador, nada);
  const auto t1 = Reloj::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int repeticiones = 200;
  fs::path carpeta = fs::temp_directory_path();
  bool red_diminuta = false;
  bool desglose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--repeticiones=", 15) == 0) repeticiones = std::atoi(argv[i] + 15);
    else if (std::strncmp(argv[i], "--carpeta=", 10) == 0) carpeta = argv[i] + 10;
    else if (std::strcmp(argv[i], "--red=diminuta") == 0) red_diminuta = true;
    else if (std::strcmp(argv[i], "--red=defecto") == 0) red_diminuta = false;
    else if (std::strcmp(argv[i], "--desglose") == 0) desglose = true;
    else {
      std::fprintf(stderr, "usage: %s [--repeticiones=N] [--carpeta=DIR] [--red=defecto|diminuta] [--desglose]\n", argv[0]);
      return 2;
    }
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  Banco b;
  b.dir = carpeta / ("quorvane-bench-pulsacion-" + std::to_string(std::random_device{}()));
  fs::create_directories(b.dir);
  for (const auto& entrada : fs::directory_iterator(fs::path(QUORVANE_SOURCE_DIR) / "assets")) {
    if (entrada.is_regular_file()) fs::copy_file(entrada.path(), b.dir / entrada.path().filename());
  }

  b.estado = std::make_unique<EstadoPrograma>();
  b.estado->ARCHIVO_CSV = b.dir / "GENdataset.csv";
  b.estado->MODEL_FILENAME_LSTM = b.dir / "baccarat_predictor_lstm_model.h5";
  b.estado->generador_interfaz.seed(1);
  b.estado->generador_modelo.seed(2);
  if (red_diminuta) {
    auto& c = b.estado->configuracion_red;
    c.embedding_dim = 2;
    c.unidades_capa_1 = 3;
    c.unidades_capa_2 = 3;
    c.unidades_densa = 4;
    fs::remove(b.estado->MODEL_FILENAME_LSTM);  // the shipped network has the default shape
  }
  const auto salida = [&b](const std::string&) { ++b.lineas; };
  b.control = std::make_unique<ControlJuego>(*b.estado, salida);
  const fs::path dir = b.dir;
  b.tablero = std::make_unique<Tablero>(*b.control, [dir](const std::string& n) { return dir / n; }, salida);
  b.control->conectar_tablero(*b.tablero);
  b.tablero->crear_interfaz_grafica();
  b.control->iniciar_cargador();
  b.esperar_calma();

  const fs::path referencia = b.dir / "referencia.csv";
  std::mt19937_64 generador_referencia(3);
  const char* tipos[] = {"player", "banker", "tie"};
  std::vector<double> aceptadas, ocupadas, anexos;

  // A warm-up press of each path, so first-use costs (page cache, fonts) are not timed.
  b.pulsar("banker");
  b.esperar_calma();
  anexar_referencia(referencia, "BANKER", generador_referencia);

  for (int i = 0; i < repeticiones; ++i) {
    // The grid holds 114 markers; a reset now and then keeps it from filling up.
    if (i % 100 == 99) {
      b.control->reset();
      b.esperar_calma();
    }
    const std::string tipo = tipos[i % 3];
    std::string resultado = tipo;
    std::transform(resultado.begin(), resultado.end(), resultado.begin(), ::toupper);

    // Which of the two goes first alternates: an fsync right after another one on the same
    // disk waits for a different journal state than one after a quiet spell.
    const bool referencia_primero = i % 2 == 1;
    if (referencia_primero) anexos.push_back(anexar_referencia(referencia, resultado, generador_referencia));
    aceptadas.push_back(b.pulsar(tipo));
    if (!referencia_primero) anexos.push_back(anexar_referencia(referencia, resultado, generador_referencia));
    b.esperar_calma();

    {
      // Hold the worker of an accepted play at the model lock: the busy flag stays raised.
      std::unique_lock<std::mutex> ciclo_retenido(b.estado->cerrojo_modelo);
      b.pulsar(tipo);  // accepted (untimed): raises the flag
      // Its marker and "Training..." are painted before the next press, not by it.
      Banco::dejar_pintar();
      if (!referencia_primero) anexos.push_back(anexar_referencia(referencia, resultado, generador_referencia));
      ocupadas.push_back(b.pulsar(tipo));
      if (referencia_primero) anexos.push_back(anexar_referencia(referencia, resultado, generador_referencia));
    }
    b.esperar_calma();
  }

  if (desglose) {
    std::vector<double> partes[3];
    for (int i = 0; i < repeticiones; ++i) {
      if (i % 100 == 99) {
        b.control->reset();
        b.esperar_calma();
      }
      b.pulsar_por_partes(tipos[i % 3], partes);
      b.esperar_calma();
    }
    std::printf("accepted press by steps (medians): image flushed %.1f us, marker %.1f us, intake %.1f us\n",
                mediana(partes[0]), mediana(partes[1]), mediana(partes[2]));
    // The busy path the same way, with a cycle held back as in the main loop.
    std::vector<double> ocupada[3];
    for (int i = 0; i < repeticiones; ++i) {
      if (i % 100 == 99) {
        b.control->reset();
        b.esperar_calma();
      }
      {
        std::unique_lock<std::mutex> ciclo_retenido(b.estado->cerrojo_modelo);
        b.pulsar(tipos[i % 3]);
        Banco::dejar_pintar();
        b.pulsar_por_partes(tipos[i % 3], ocupada);
      }
      b.esperar_calma();
    }
    std::printf("busy press by steps (medians):     image flushed %.1f us, marker %.1f us, intake %.1f us\n",
                mediana(ocupada[0]), mediana(ocupada[1]), mediana(ocupada[2]));
    // Pieces of the intake on their own: the "Training..." display and one tie evaluation.
    // "Training..." replaces a call that was shown and painted, as in a press after a cycle.
    std::vector<double> entrenando, tie;
    std::mt19937_64 generador(5);
    for (int i = 0; i < repeticiones; ++i) {
      b.tablero->actualizar_gui_con_prediccion(i % 2 == 0 ? "BANKER" : "PLAYER", 0.9);
      Banco::dejar_pintar();
      const auto t0 = Reloj::now();
      b.tablero->actualizar_gui_con_prediccion("Training...", 0.0);
      const auto t1 = Reloj::now();
      quorvane::Tester tester(generador, 50, 416, std::vector<int>{}, std::vector<int>{});
      tester.run();
      const auto t2 = Reloj::now();
      entrenando.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      tie.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    std::printf("intake pieces (medians): \"Training...\" display %.1f us, tie evaluation %.1f us\n",
                mediana(entrenando), mediana(tie));
  }

  const double m_aceptada = mediana(aceptadas), m_ocupada = mediana(ocupadas), m_anexo = mediana(anexos);
  std::printf("folder: %s (%d repetitions, %s network)\n", carpeta.c_str(), repeticiones,
              red_diminuta ? "tiny" : "default");
  std::printf("fsync'd append of the row (median):   %9.1f us\n", m_anexo);
  // The ratio moves with the disk's fsync time (other writers on a shared disk); the excess
  // over the append is the press's own work and moves much less.
  std::printf("press, accepted play (median):        %9.1f us   ratio %.2fx   excess %+.1f us\n", m_aceptada,
              m_aceptada / m_anexo, m_aceptada - m_anexo);
  std::printf("press, busy path (median):            %9.1f us   ratio %.2fx   excess %+.1f us\n", m_ocupada,
              m_ocupada / m_anexo, m_ocupada - m_anexo);

  b.tablero.reset();
  b.control.reset();
  b.estado.reset();
  std::error_code e;
  fs::remove_all(b.dir, e);
  return 0;
}
