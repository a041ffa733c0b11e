/*
 * Moves one network between the model file, training and prediction through a shared slot,
 * c.lstm_model_global. The start-up load fills the slot if the file can be used; otherwise the
 * slot stays as it was, and the next training cycle with enough data builds a network if it finds
 * it empty. A cycle fits the network in the slot and, if c.guardar is set, saves it; a prediction
 * only runs it on the latest outcomes. The history is copied under its lock, so neither fitting
 * nor predicting holds that lock. Failures of these three operations end as lines on c.salida.
 */
#include "sequence_model/operaciones_modelo.h"

#include <Eigen/Core>
#include <algorithm>

#include "sequence_model/archivo_modelo.h"
#include "sequence_model/biblioteca_hdf5.h"

namespace quorvane {

namespace {

const std::string LINEA_GUIONES(50, '-');
const std::string INCOMPATIBLE = "ADVERTENCIA: Modelo guardado incompatible. Se creará uno nuevo.";

// The cycle's final step, run on every way out: flag down, then the closing lines.
class CierreCiclo {
 public:
  explicit CierreCiclo(ContextoModelo& c) : c_(c) {}
  CierreCiclo(const CierreCiclo&) = delete;
  CierreCiclo& operator=(const CierreCiclo&) = delete;
  ~CierreCiclo() {
    // Lowered before the closing lines go out, so whoever reacts to them already finds the flag
    // down.
    c_.is_training_lstm_flag.store(false);
    emitir(c_.salida, "INFO: Ciclo de re-entrenamiento finalizado.");
    emitir(c_.salida, LINEA_GUIONES);
  }

 private:
  ContextoModelo& c_;
};

}  // namespace

std::unique_ptr<RedLstm> construir_modelo_lstm(const ConfiguracionRed& configuracion, std::mt19937_64& generador) {
  auto red = std::make_unique<RedLstm>(configuracion);
  red->inicializar(generador);
  return red;
}

void configurar_diagnostico_red() { silenciar_hdf5(); }

void entrenar_y_guardar_modelo_lstm(ContextoModelo& c) noexcept {
  c.is_training_lstm_flag.store(true);
  // Declared outside the try, so it is destroyed after the handler has run: an error line still
  // comes before the closing lines.
  CierreCiclo cierre(c);
  try {
    configurar_diagnostico_red();
    emitir(c.salida, LINEA_GUIONES);
    emitir(c.salida, "INFO: Iniciando ciclo de re-entrenamiento...");

    std::vector<std::string> copia;
    {
      // Held for the copy alone; preparing the data and training work on the copy while the
      // history can go on growing.
      std::lock_guard<std::mutex> cerrojo(c.cerrojo_historial);
      copia = c.historial;
    }
    const DatosEntrenamiento datos = preparar_datos_lstm(copia);
    const Eigen::Index n = datos.numero();
    if (n == 0) {
      emitir(c.salida, "ADVERTENCIA: Datos insuficientes para entrenar. Se necesita más historial.");
      return;
    }

    // The short count is for a network already in the slot, whether loaded or left by an earlier
    // cycle, even one whose first fit failed.
    int epocas = INCREMENTAL_TRAINING_EPOCHS_LSTM;
    if (!c.lstm_model_global) {
      epocas = INITIAL_TRAINING_EPOCHS_LSTM;
      emitir(c.salida, "INFO: No hay un modelo cargado. Construyendo uno nuevo...");
      // Into the slot before training: a network whose first fit fails stays and is
      // continued by the next cycle.
      c.lstm_model_global = construir_modelo_lstm(c.configuracion_nueva, c.generador);
    }
    // The batch never exceeds the number of sequences: with a maximum of 32, 10 sequences give 10
    // and 500 give 32.
    const int lote = int(std::min<Eigen::Index>(MAX_BATCH_SIZE_LSTM, std::max<Eigen::Index>(1, n)));
    emitir(c.salida, "INFO: Entrenando con " + std::to_string(n) + " secuencias. Épocas: " + std::to_string(epocas) +
                         ", Batch Size: " + std::to_string(lote) + ".");
    c.lstm_model_global->entrenar(datos, epocas, lote, c.generador);
    if (!c.guardar) return;
    // A save that throws leaves the trained network in the slot, so predictions use it and the
    // next cycle trains it further.
    const ResultadoGuardado guardado = guardar_modelo(*c.lstm_model_global, c.MODEL_FILENAME_LSTM);
    if (!guardado.apartado.empty())
      emitir(c.salida, "ADVERTENCIA: El modelo guardado que no se pudo usar se conserva como '" +
                           guardado.apartado.filename().string() + "'.");
    emitir(c.salida, "INFO: Modelo re-entrenado y guardado en '" + c.MODEL_FILENAME_LSTM.filename().string() + "'.");
  } catch (...) {
    emitir(c.salida, "ERROR CRÍTICO: Falló el hilo de entrenamiento: " + descripcion(std::current_exception()));
  }
}

// Returns the first mismatch found, or an empty string when the network fits. Outputs and window
// length must be equal, but the vocabulary may be larger: with 3 outcome codes, a vocabulary of 5
// passes and one of 2 is refused.
std::string incompatibilidad_red(const RedLstm& red) {
  const int codigos = label_encoder_lstm.numero_clases();
  const ConfiguracionRed& k = red.configuracion();
  if (red.ancho_salida() != codigos)
    return "da " + std::to_string(red.ancho_salida()) + " salidas, no " + std::to_string(codigos);
  if (k.longitud_secuencia != SEQUENCE_LENGTH_LSTM)
    return "toma ventanas de " + std::to_string(k.longitud_secuencia) + " pasos, no " +
           std::to_string(SEQUENCE_LENGTH_LSTM);
  if (k.vocabulario < codigos)
    return "conoce " + std::to_string(k.vocabulario) + " códigos de resultado, no " + std::to_string(codigos);
  return {};
}

void cargar_modelo_inicial_lstm(ContextoModelo& c) noexcept {
  try {
    configurar_diagnostico_red();
    // Done before looking for the model, so leftovers of a first save that was cut short go even
    // when no model file exists.
    borrar_temporales_modelo(c.MODEL_FILENAME_LSTM);
    std::error_code ec;
    // symlink_status: a dangling link is "something exists", and fails the load loudly.
    if (!std::filesystem::exists(std::filesystem::symlink_status(c.MODEL_FILENAME_LSTM, ec))) {
      emitir(c.salida, "INFO: No se encontró modelo. Se creará uno nuevo al entrenar.");
      return;
    }
    std::unique_ptr<RedLstm> red = cargar_modelo(c.MODEL_FILENAME_LSTM);
    if (!incompatibilidad_red(*red).empty()) {
      // Recorded so that the next save moves this file aside instead of overwriting it.
      marcar_modelo_rechazado(c.MODEL_FILENAME_LSTM);
      emitir(c.salida, INCOMPATIBLE);
      return;
    }
    c.lstm_model_global = std::move(red);
    emitir(c.salida, "INFO: Modelo '" + c.MODEL_FILENAME_LSTM.filename().string() + "' cargado.");
  } catch (const ModeloAjeno&) {
    // Not written by this program (no seal): refused unread, like a network that does not fit.
    marcar_modelo_rechazado(c.MODEL_FILENAME_LSTM);
    emitir(c.salida, INCOMPATIBLE);
  } catch (const ErrorComprobacionModelo& e) {
    // Without the HDF5 library nothing is known about the file: it is not recorded as
    // refused, and every save of this run fails before touching it.
    emitir(c.salida, std::string("ADVERTENCIA: No se pudo cargar el modelo: ") + e.what() + ". Se creará uno nuevo.");
  } catch (...) {
    // Any other failure, such as a broken seal or a wrong shape, also records the file, so a
    // damaged model is kept aside too.
    marcar_modelo_rechazado(c.MODEL_FILENAME_LSTM);
    emitir(c.salida, "ADVERTENCIA: No se pudo cargar el modelo: " + descripcion(std::current_exception()) +
                    ". Se creará uno nuevo.");
  }
}

// Too little history or no network gives PASS silently; a failure gives the same PASS plus an
// error line.
Prediccion obtener_prediccion_lstm(ContextoModelo& c) noexcept {
  const Prediccion pasar{"PASS", 0.0};
  try {
    if (!c.lstm_model_global) return pasar;
    std::vector<std::string> ultimos;
    {
      // Length test and copy under one holding, so both see the same history.
      std::lock_guard<std::mutex> cerrojo(c.cerrojo_historial);
      // Also guards the subtraction below, which would otherwise reach before the start of the
      // history.
      if (c.historial.size() < std::size_t(SEQUENCE_LENGTH_LSTM)) return pasar;
      ultimos.assign(c.historial.end() - SEQUENCE_LENGTH_LSTM, c.historial.end());
    }
    const auto codigos = label_encoder_lstm.codificar(ultimos);
    if (!codigos) {
      // Searched only to name the first unknown outcome in the message.
      auto malo = std::find_if(ultimos.begin(), ultimos.end(),
                               [](const std::string& t) { return label_encoder_lstm.codigo(t) < 0; });
      throw std::invalid_argument("unknown outcome '" + (malo != ultimos.end() ? *malo : std::string()) + "'");
    }
    MatrizVentanas ventana(1, SEQUENCE_LENGTH_LSTM);
    for (int t = 0; t < SEQUENCE_LENGTH_LSTM; ++t) ventana(0, t) = (*codigos)[t];
    const Eigen::MatrixXf p = c.lstm_model_global->predecir(ventana);

    // Set TIE aside: keep every class but "TIE", in code order (BANKER, PLAYER).
    std::vector<std::string> lados;
    for (const auto& texto : label_encoder_lstm.clases())
      if (texto != "TIE") lados.push_back(texto);
    const auto codigos_lados = label_encoder_lstm.codificar(lados);
    // Exactly two are required because positions 0 and 1 are read below.
    if (!codigos_lados || codigos_lados->size() != 2)
      throw std::logic_error("the outcome coder does not have exactly two sides besides TIE");
    // Checked here because a network built from c.configuracion_nueva has not passed through
    // incompatibilidad_red, and Eigen's own index check is an assertion that release builds may
    // drop.
    for (int k : *codigos_lados)
      if (k >= p.cols()) throw std::invalid_argument("the network gives " + std::to_string(p.cols()) + " outputs");
    // With BANKER 0.5, PLAYER 0.3 and TIE 0.2, this passes 0.5 and 0.3, not rescaled to add up to
    // 1.
    return repartir_prediccion(p(0, (*codigos_lados)[0]), p(0, (*codigos_lados)[1]));
  } catch (...) {
    emitir(c.salida, "ERROR: Ocurrió un error durante la predicción: " + descripcion(std::current_exception()));
    return pasar;
  }
}

}  // namespace quorvane
