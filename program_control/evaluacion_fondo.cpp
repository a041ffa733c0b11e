#include "program_control/evaluacion_fondo.h"

#include <exception>
#include <utility>
#include <vector>

#include "sequence_model/grupo_hilos.h"
#include "walk_forward/registro_entrada.h"

namespace quorvane {

EvaluacionFondo::EvaluacionFondo(std::filesystem::path registro, std::optional<std::filesystem::path> evaluador,
                                 Publicar publicar, SalidaDiagnostico salida)
    : registro_(std::move(registro)),
      evaluador_(std::move(evaluador)),
      publicar_(std::move(publicar)),
      salida_(std::move(salida)),
      compartido_(std::make_shared<Compartido>()) {}

EvaluacionFondo::~EvaluacionFondo() {
  compartido_->vivo = false;
  compartido_->cancelar = true;
  esperar_hilo();
}

void EvaluacionFondo::esperar_hilo() {
  if (hilo_.joinable()) hilo_.join();
}

bool EvaluacionFondo::iniciar(std::size_t ultimas, int semillas, Avisos avisos) {
  if (en_marcha_) return false;
  // The previous evaluation's thread has posted its end, which is the last thing it does.
  esperar_hilo();
  en_marcha_ = true;
  compartido_->cancelar = false;

  auto compartido = compartido_;
  // What the thread posts runs on the interface thread, where this object lives and dies:
  // `vivo` is read there only after the destructor (also there) may have cleared it.
  auto terminar = [this, compartido, fin = avisos.fin](std::optional<ResultadoEvaluacion> resultado,
                                                       std::string mensaje) {
    publicar_([this, compartido, fin, resultado = std::move(resultado), mensaje = std::move(mensaje)] {
      if (!compartido->vivo) return;
      en_marcha_ = false;
      if (fin) fin(resultado, mensaje);
    });
  };
  auto avance = [this, compartido, aviso = avisos.avance](const Avance& a) {
    publicar_([compartido, aviso, a] {
      if (compartido->vivo && aviso) aviso(a);
    });
  };

  OpcionesEvaluacion opciones;
  opciones.semillas = semillas;
  opciones.procesadores = procesadores;
  opciones.carpeta_temporal = carpeta_temporal;
  const auto evaluador = evaluador_;
  const auto registro = registro_;
  const auto salida = salida_;
  try {
    hilo_ = std::thread([=]() mutable noexcept {
      // The seeds' processes inherit this thread's nice: at background priority, like the
      // board's own training, so a press and the call it waits for keep the processors
      // first while an evaluation runs.
      bajar_a_prioridad_de_fondo();
      std::optional<ResultadoEvaluacion> resultado;
      std::string mensaje;
      try {
        if (!evaluador) throw ErrorEvaluacion("No se encontró el evaluador 'quorvane-evaluar' junto al programa.");
        opciones.ejecutable = *evaluador;
        const std::vector<std::string> resultados = leer_resultados_registro(registro);
        // tramo_a_repetir words this for the command's option.
        if (!resultados.empty() && ultimas > resultados.size())
          throw ErrorEvaluacion("El registro solo tiene " + std::to_string(resultados.size()) +
                                " manos; se pidieron las últimas " + std::to_string(ultimas) + ".");
        const TramoRegistro tramo = tramo_a_repetir(resultados, ultimas);
        resultado = evaluar(tramo, opciones, avance, &compartido->cancelar);
        if (!resultado) mensaje = MENSAJE_EVALUACION_CANCELADA;
      } catch (...) {
        resultado.reset();
        mensaje = descripcion(std::current_exception());
      }
      if (!resultado && mensaje != MENSAJE_EVALUACION_CANCELADA) {
        emitir(salida, "ERROR: La evaluación no se pudo completar: " + mensaje);
        mensaje = PREFIJO_EVALUACION_FALLIDA + mensaje;
      }
      try {
        terminar(std::move(resultado), std::move(mensaje));
      } catch (...) {
        emitir(salida, "ERROR: No se pudo avisar del final de la evaluación: " +
                           descripcion(std::current_exception()));
      }
    });
  } catch (const std::exception& e) {
    // No thread: the end is posted like any other, so `fin` never runs inside this call.
    const std::string motivo = std::string("No se pudo iniciar la evaluación: ") + e.what();
    emitir(salida_, "ERROR: " + motivo);
    terminar(std::nullopt, PREFIJO_EVALUACION_FALLIDA + motivo);
  }
  return true;
}

void EvaluacionFondo::cancelar() {
  if (en_marcha_) compartido_->cancelar = true;
}

}  // namespace quorvane
