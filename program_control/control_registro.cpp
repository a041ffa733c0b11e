// ControlJuego's record of calls and the record window: each play's call filed in the journal,
// this run's and all runs' figures handed to the board, and the window's walk-forward
// evaluation. The press, undo and loader paths (control_juego.cpp) call in here.
#include <utility>

#include "board/tablero.h"
#include "program_control/control_juego.h"

namespace quorvane {

void ControlJuego::conectar_tablero(Tablero& tablero) {
  tablero_ = &tablero;
  al_cambiar_registro = [this](const Cifras& esta_sesion, const Cifras& todas) {
    tablero_->mostrar_registro(esta_sesion, todas);
  };
}

// --- the walk-forward evaluation (interface thread) -----------------------------------------

namespace {

EvaluacionMostrada evaluacion_mostrada(const ResultadoEvaluacion& resultado) {
  EvaluacionMostrada mostrada;
  for (const ResultadoSemilla& semilla : resultado.semillas) mostrada.semillas.push_back({semilla.semilla, semilla.cifras});
  mostrada.tasa = {resultado.tasa.minimo, resultado.tasa.mediana, resultado.tasa.maximo};
  mostrada.inferior = {resultado.inferior.minimo, resultado.inferior.mediana, resultado.inferior.maximo};
  mostrada.veredicto = resultado.veredicto;
  return mostrada;
}

}  // namespace

bool ControlJuego::iniciar_evaluacion(long ultimas_manos, int semillas) {
  if (tablero_ == nullptr || ultimas_manos < 0) return false;
  if (!evaluacion_) {
    if (!evaluador_elegido_) {
      std::error_code error;
      const auto programa = std::filesystem::read_symlink("/proc/self/exe", error);
      if (!error) evaluador_ = ejecutable_evaluador(programa);
      evaluador_elegido_ = true;
    }
    evaluacion_ = std::make_unique<EvaluacionFondo>(
        estado_.ARCHIVO_CSV, evaluador_,
        [this](std::function<void()> llamada) { tablero_->publicar_en_interfaz(std::move(llamada)); }, salida_);
  }
  EvaluacionFondo::Avisos avisos;
  avisos.avance = [this](const Avance& a) {
    tablero_->avance_evaluacion(a.manos_hechas, a.manos_total, a.segundos_restantes);
  };
  avisos.fin = [this](const std::optional<ResultadoEvaluacion>& resultado, const std::string& mensaje) {
    if (resultado) {
      tablero_->fin_evaluacion(evaluacion_mostrada(*resultado), mensaje);
    } else {
      tablero_->fin_evaluacion(std::nullopt, mensaje);
    }
  };
  return evaluacion_->iniciar(static_cast<std::size_t>(ultimas_manos), semillas, std::move(avisos));
}

void ControlJuego::cancelar_evaluacion() {
  if (evaluacion_) evaluacion_->cancelar();
}

// --- the record of calls --------------------------------------------------------------------

Llamada ControlJuego::llamada_en_vigor() const {
  if (tablero_ == nullptr) return Llamada{};
  const RegistroPrediccion& r = tablero_->prediccion_hecha_para_jugada_actual;
  return Llamada{r.bp_pred.texto, r.bp_pred.confianza, r.bp_pred.nivel, r.tie_pred.texto, r.tie_pred.nivel};
}

void ControlJuego::anotar_en_diario(JugadaIngresada& jugada, const FilaRegistrada& fila) {
  JugadaEnRegistro en_registro{jugada.numero, jugada.resultado, std::nullopt, registro_leido_};
  const std::string diario = escritor_->archivo().filename().string();
  if (!registro_leido_) {
    // Before the loader's read the journal may still end with rows of plays taken back in an
    // earlier run, which only that read can tell from this play's: no row, rather than one
    // the next start could not tell from them.
    ++anexadas_sin_leer_;
    salida_("ADVERTENCIA: La llamada de esta jugada no se anota en '" + diario +
            "': el registro de resultados aún no se ha leído.");
  } else if (fila.jugada) {
    en_registro.llamada = jugada.llamada;
    escritor_->anotar(LlamadaAnotada{*fila.jugada, jugada.resultado, jugada.llamada});
    jugada.anotada_como = fila.jugada;
  } else {
    // Counting the rows now would mean reading a log another process writes to, on a press;
    // a guessed ordinal could pair this call with someone else's play. The next full read
    // (RESET, the next start) counts the rows again.
    salida_("ADVERTENCIA: La llamada de esta jugada no se anota en '" + diario + "': no se sabe su número en '" +
            estado_.ARCHIVO_CSV.filename().string() +
            "', que otro proceso cambió desde la última lectura.");
  }
  jugadas_en_registro_.push_back(std::move(en_registro));
  jugada.en_registro = true;
}

void ControlJuego::recibir_cifras_cargadas(AcumuladorCifras cargadas, bool leido) {
  cifras_todas_ = std::move(cargadas);
  // This run's plays the loader did not see in the log join its figures.
  for (const JugadaEnRegistro& j : jugadas_en_registro_) {
    if (j.tras_carga || !leido) cifras_todas_.anadir(j.resultado, j.llamada ? &*j.llamada : nullptr);
  }
  avisar_registro();
}

std::pair<const Cifras&, const Cifras&> ControlJuego::cifras_registro() const {
  return {cifras_sesion_.cifras(), cifras_todas_.cifras()};
}

void ControlJuego::avisar_registro() {
  if (!al_cambiar_registro || aviso_pendiente_) return;
  const auto avisar = [this] {
    aviso_pendiente_ = false;
    if (al_cambiar_registro) al_cambiar_registro(cifras_sesion_.cifras(), cifras_todas_.cifras());
  };
  if (tablero_ == nullptr || !tablero_->ventana_abierta()) {
    avisar();
    return;
  }
  aviso_pendiente_ = true;
  tablero_->publicar_en_interfaz(avisar);
}

}  // namespace quorvane
