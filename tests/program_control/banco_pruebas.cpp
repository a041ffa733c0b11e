/*
 * Gives each test its own folder and program state, then drives the board from the test's thread.
 * SetUp prepares files and settings, and arrancar builds control and board from them, so a test
 * writes its log or swaps the control factory in between. Pressing and waiting dereference what
 * arrancar built and need it to have run. Worker results reach the board only when a wait here
 * runs the event loop.
 */
#include "banco_pruebas.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <random>
#include <thread>

namespace quorvane::pruebas {

std::size_t RegistroLineas::veces(const std::string& linea) const {
  std::lock_guard<std::mutex> cerrojo(mutex_);
  return static_cast<std::size_t>(std::count(lineas_.begin(), lineas_.end(), linea));
}

void escribir_log(const std::filesystem::path& archivo, const std::vector<std::string>& resultados) {
  std::ofstream f(archivo, std::ios::binary);
  f << "WINNER,VALUE\r\n";
  for (const auto& r : resultados) f << r << ",1.5\r\n";
}

std::vector<std::string> leer_log(const std::filesystem::path& archivo) {
  std::ifstream f(archivo, std::ios::binary);
  std::vector<std::string> filas;
  std::string linea;
  bool cabecera = true;
  while (std::getline(f, linea)) {
    if (cabecera) {
      cabecera = false;
      continue;
    }
    // Cuts at the first comma, which also drops the CR that getline leaves: "BANKER,1.5\r" gives
    // "BANKER". A row without a comma is kept whole.
    filas.push_back(linea.substr(0, linea.find(',')));
  }
  return filas;
}

void BancoPruebas::SetUp() {
  // Static, so a test that runs TearDown and SetUp again draws a new folder name.
  static std::mt19937_64 nombres(std::random_device{}());
  dir_ = std::filesystem::temp_directory_path() / ("quorvane-control-" + std::to_string(nombres()));
  std::filesystem::create_directories(dir_);
  // A plain background; the buttons and level pictures fall back to their placeholders.
  QImage fondo(67, 93, QImage::Format_RGB32);
  fondo.fill(Qt::darkGreen);
  ASSERT_TRUE(fondo.save(QString::fromStdString((dir_ / "FONDO_2.PNG").string())));

  estado_ = std::make_unique<EstadoPrograma>();
  estado_->ARCHIVO_CSV = dir_ / "GENdataset.csv";
  estado_->MODEL_FILENAME_LSTM = dir_ / "baccarat_predictor_lstm_model.h5";
  estado_->generador_interfaz.seed(7);
  estado_->generador_modelo.seed(11);
  estado_->configuracion_red = red_diminuta();
  // These two are globals that outlive the state object, so a previous test's values would carry
  // over.
  Tester::contador_1 = 0;
  quorvane::sig_tie = 0;
}

void BancoPruebas::TearDown() {
  // Workers and queued calls must finish before the objects they use go; control_ is null if
  // arrancar never ran.
  if (control_) esperar_calma();
  // Reverse of construction: the board was given the control, and the control the state.
  tablero_.reset();
  control_.reset();
  estado_.reset();
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
}

void BancoPruebas::arrancar(bool con_cargador) {
  auto salida = [this](const std::string& l) { lineas_(l); };
  control_ = fabrica_control_ ? fabrica_control_(*estado_, salida)
                              : std::make_unique<ControlJuego>(*estado_, salida);
  const auto dir = dir_;
  tablero_ = std::make_unique<Tablero>(*control_, [dir](const std::string& n) { return dir / n; }, salida);
  control_->conectar_tablero(*tablero_);
  tablero_->crear_interfaz_grafica();
  if (con_cargador) {
    control_->iniciar_cargador();
    esperar_calma();
  }
}

void BancoPruebas::pulsar(const std::string& tipo) {
  for (const auto& boton : tablero_->botones()) {
    if (boton.tipo == tipo) {
      tablero_->on_click(boton.tipo, boton.imagen_id, boton.pulsado);
      return;
    }
  }
  FAIL() << "no button " << tipo;
}

void BancoPruebas::esperar_hasta(const std::function<bool()>& condicion, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!condicion()) {
    // A failed ASSERT returns only from this helper; the calling test carries on.
    ASSERT_LT(std::chrono::steady_clock::now(), fin) << "condition not reached in time";
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void BancoPruebas::esperar_calma() {
  control_->esperar_hilos();
  // Workers post their prediction before they end, so after the wait every call is queued.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

std::vector<std::string> BancoPruebas::historial() {
  // The copy is made before the lock is released, so workers can't change it midway.
  std::lock_guard<std::mutex> cerrojo(estado_->cerrojo_historial);
  return estado_->historial_ganadores_memoria_lstm;
}

}  // namespace quorvane::pruebas
