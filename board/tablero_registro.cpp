// The board's side of the record window (board/ventana_registro.h): F2 opens it, program
// control hands it the figures and the walk-forward evaluation's progress and end, and its
// buttons are handed on to the receiver. Everything here runs on the interface thread.
#include "board/tablero.h"

#include <exception>
#include <memory>
#include <utility>

#include "board/panel_evaluacion.h"
#include "board/ventana_registro.h"
#include "board/ventana_tablero.h"

namespace quorvane {

void Tablero::abrir_registro() {
  if (!ventana_) return;
  // Inside a Qt event handler: nothing may propagate out of it.
  try {
    if (registro_ == nullptr) {
      registro_ = new VentanaRegistro(ventana_.get());
      PanelEvaluacion* evaluacion = registro_->panel_evaluacion();
      evaluacion->al_iniciar = [this](long ultimas_manos, int semillas) {
        try {
          return receptor_.iniciar_evaluacion(ultimas_manos, semillas);
        } catch (const std::exception& e) {
          salida_(std::string("ERROR: No se pudo iniciar la evaluación: ") + e.what());
          fin_evaluacion(std::nullopt, std::string("The evaluation could not be started: ") + e.what());
          return true;  // ended just above
        }
      };
      evaluacion->al_cancelar = [this] {
        try {
          receptor_.cancelar_evaluacion();
        } catch (const std::exception& e) {
          salida_(std::string("ERROR: No se pudo cancelar la evaluación: ") + e.what());
        }
      };
      registro_->poner_cifras(registro_esta_sesion_, registro_todas_);
    }
    registro_->mostrar();
  } catch (const std::exception& e) {
    salida_(std::string("ERROR: No se pudo mostrar el registro: ") + e.what());
  }
}

void Tablero::mostrar_registro(Cifras esta_sesion, Cifras todas) {
  // Kept once each, shared by the window's labels and its plots.
  registro_esta_sesion_ = std::make_shared<const Cifras>(std::move(esta_sesion));
  registro_todas_ = std::make_shared<const Cifras>(std::move(todas));
  if (registro_ != nullptr) registro_->poner_cifras(registro_esta_sesion_, registro_todas_);
}

void Tablero::avance_evaluacion(long manos_hechas, long manos_total, double segundos_restantes) {
  if (registro_ != nullptr) registro_->panel_evaluacion()->avance(manos_hechas, manos_total, segundos_restantes);
}

void Tablero::fin_evaluacion(const std::optional<EvaluacionMostrada>& resultado, const std::string& mensaje) {
  if (registro_ != nullptr) registro_->panel_evaluacion()->fin(resultado, mensaje);
}

}  // namespace quorvane
