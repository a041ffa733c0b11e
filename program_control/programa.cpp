#include "program_control/programa.h"

#include <QApplication>
#include <exception>
#include <memory>
#include <unistd.h>

#include "board/tablero.h"
#include "program_control/control_juego.h"
#include "program_control/entorno_proceso.h"
#include "program_control/recursos.h"
#include "program_control/salida_diagnostico.h"
#include "tie_signal/hand_odds.h"

namespace quorvane {

int ejecutar_programa(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would be handed to the first
  // file or connection opened, and our lines written into it.
  asegurar_descriptores_estandar();
  ignorar_sigpipe();
  una_sola_zona_de_memoria();
  // Without any display to try there is nothing to do, not even preparing the data folder.
  if (sin_pantalla_grafica()) {
    escribir_linea_error(linea_sin_pantalla());
    return 1;
  }

  // An installed program keeps its data in the user's data folder, filled from the package's
  // data files that are missing there. When that fails the board still comes up from the
  // packaged pictures; the log and the model file keep their place in the data folder, so each
  // append and save that then fails says so in its own line, and nothing is written under the
  // packaged folder.
  std::string problema_datos;
  if (const auto instalados = directorio_datos_instalados()) {
    problema_datos = preparar_directorio_usuario(*instalados, directorio_datos_usuario());
  }

  // Shared state and constants. Once the board is up nothing here is ever destroyed: the
  // process ends with _exit() below while a worker may still be running, so no destructor
  // can race it. Until then they are owned normally, so a board that cannot be built ends
  // the program cleanly.
  auto estado = std::make_unique<EstadoPrograma>();
  estado->ARCHIVO_CSV = resource_path("GENdataset.csv");
  estado->MODEL_FILENAME_LSTM = resource_path("baccarat_predictor_lstm_model.h5");
  estado->generador_interfaz = generador_sembrado();
  estado->generador_modelo = generador_sembrado();

  // The network's file library prints nothing of its own; its messages go into our lines.
  configurar_diagnostico_red();

  if (!problema_datos.empty()) {
    escribir_linea("ADVERTENCIA: No se pudo preparar la carpeta de datos: " + problema_datos);
  }

  // The names the user's settings are kept under (~/.config/quorvane/quorvane.conf: where
  // the window was last closed).
  QCoreApplication::setOrganizationName(QStringLiteral("quorvane"));
  QCoreApplication::setApplicationName(QStringLiteral("quorvane"));
  std::unique_ptr<QApplication> app;
  {
    GuardiaPantalla guardia;
    app = std::make_unique<QApplication>(argc, argv);
  }
  auto control = std::make_unique<ControlJuego>(*estado, escribir_linea);
  auto tablero = std::make_unique<Tablero>(*control, ruta_imagen, escribir_linea);
  control->conectar_tablero(*tablero);
  // The help's odds: the tie signal's exact table of the eight-deck shoe, counted when the
  // help first opens.
  tablero->poner_probabilidades([] {
    const HandOdds odds = probabilidades_exactas(8);
    return ProbabilidadesJuego{odds.banker, odds.player, odds.tie};
  });
  try {
    tablero->crear_interfaz_grafica();
  } catch (const std::exception& e) {
    escribir_linea(std::string("ERROR CRÍTICO: No se pudo construir la interfaz: ") + e.what());
    return 1;
  }

  // From here on background threads use these objects until the process ends.
  estado.release();
  tablero.release();
  ControlJuego* const control_vivo = control.release();
  QApplication* const app_viva = app.release();
  control_vivo->iniciar_cargador();
  const int estado_salida = app_viva->exec();
  // The journal's rows of the last presses are usually written by now; a slow disk gets a
  // moment, never more: a call not yet written is only the newest play's.
  control_vivo->terminar_diario(std::chrono::milliseconds(500));

  // The window is gone. Unfinished background work is dropped: the log already holds every
  // play and the model file is only ever replaced whole, so there is nothing to save.
  ::_exit(estado_salida);
}

}  // namespace quorvane
