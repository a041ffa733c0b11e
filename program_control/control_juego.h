#pragma once
// Program control: the start-up loader, the play intake, the training worker, the reset and
// the undo of a play.
// It is the one place that wires the outcome log, the sequence model, the tie evaluator and
// the board together.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/receptor_jugadas.h"
#include "call_record/acumulador_cifras.h"
#include "call_record/cifras.h"
#include "call_record/llamada.h"
#include "diagnostico/diagnostico.h"
#include "outcome_log/registro_resultados.h"
#include "program_control/escritor_llamadas.h"
#include "program_control/evaluacion_fondo.h"
#include "program_control/estado_programa.h"

namespace quorvane {

class Tablero;
class Tester;

class ControlJuego : public ReceptorJugadas {
 public:
  // `estado` and `tablero` must outlive every worker this object starts; the program keeps
  // them until the process ends, tests wait with `esperar_hilos()` before dropping them.
  // `estado.ARCHIVO_CSV` is set by then: the journal of calls goes beside it.
  ControlJuego(EstadoPrograma& estado, SalidaDiagnostico salida);
  virtual ~ControlJuego() = default;

  // The board is built after the control object exists (its buttons call back into it).
  // From then on the board's record window gets the figures (al_cambiar_registro, which a
  // test may set again afterwards) and its walk-forward requests.
  void conectar_tablero(Tablero& tablero);

  // --- interface thread -------------------------------------------------------------------
  void ingresar_jugada(const std::string& resultado_ganador) override;
  void reset() override;
  int sig_tie() const override;
  // Takes back the newest play entered since start or the last RESET that has not been
  // taken back yet: its row in the outcome log (when the file still ends with it), its
  // history entry, and on the board its marker and count; for an accepted play also the
  // tie signal and the warm-up counter. The board shows again the call the play was judged
  // against, or, when that was "Training...", the newest call as it was made without the
  // play. The network keeps what it learnt. Refused while a cycle's call is still to be
  // shown, and while another process holds the log's lock.
  void deshacer_jugada() override;
  // The record window's walk-forward evaluation: over the outcome log (read only), in child
  // processes of the evaluator found beside this program (program_control/evaluacion_fondo.h);
  // its progress and end go to the board.
  bool iniciar_evaluacion(long ultimas_manos, int semillas) override;
  void cancelar_evaluacion() override;
  // The evaluator the next evaluation runs; by default the one beside this process's
  // executable (ejecutable_evaluador), none when there is none. Tests set it before the
  // first evaluation.
  void poner_evaluador(std::optional<std::filesystem::path> evaluador) {
    evaluador_ = std::move(evaluador);
    evaluador_elegido_ = true;
  }

  // --- the record of calls (interface thread) ---------------------------------------------
  // Every play entered has its call in force (the board's prediction record when it was
  // entered) kept in the journal of calls beside the outcome log, with the play's ordinal
  // in the log; the rows are written by the journal's own thread (EscritorLlamadas). The
  // record's figures are kept here, one play at a time:
  //   esta_sesion: the plays on the board since the program started, RESET kept (a RESET
  //                clears the board, never the record), an undone play taken away;
  //   todas:       every play of the log, paired with the journal at start by the loader,
  //                and this run's plays as their rows go into the log. A play whose row the
  //                journal was not asked for (its ordinal unknown, or entered before the
  //                loader read the log) counts there as one with no call recorded, as it
  //                will at the next start.
  // Until the loader's figures arrive, `todas` holds this run's plays alone.
  //
  // Called on the interface thread, from a queued call (so never inside the press that
  // changed the figures), once after each press, undo and the loader's figures arriving;
  // the window's record view is meant to hang here (a board call such as
  // `mostrar_registro(esta_sesion, todas)`). The references are good until the figures
  // next change (a press, an undo, the loader's figures arriving): copy what must outlive
  // that.
  std::function<void(const Cifras& esta_sesion, const Cifras& todas)> al_cambiar_registro;
  // The current pair, as the hook would get it.
  std::pair<const Cifras&, const Cifras&> cifras_registro() const;
  // The journal file this control keeps: ARCHIVO_LLAMADAS beside the outcome log.
  const std::filesystem::path& archivo_llamadas() const { return escritor_->archivo(); }
  // Until every journal row asked for so far has been written or taken away (tests).
  void esperar_diario() { escritor_->esperar(); }
  // At close, before the process ends: up to `limite` for what the journal's thread still
  // has queued. Returns whether it got through it.
  bool terminar_diario(std::chrono::milliseconds limite) { return escritor_->esperar_durante(limite); }

  // Starts the start-up loader `inicializar_sistema` on a detached thread and returns at
  // once. A training worker waits until the loader holds the model lock before it asks for
  // the lock itself, so that no early press can take the lock before the loader (its cycle
  // would run on a history the loader is about to replace).
  void iniciar_cargador();

  // --- background threads -----------------------------------------------------------------
  // `cargador_listo`, if given, is called once the model lock is held.
  virtual void inicializar_sistema(const std::function<void()>& cargador_listo = {});
  // Body of a training worker: model lock, training cycle, then `callback` with the model
  // lock still held; the callback releases it once its prediction is made.
  void hilo_de_entrenamiento_wrapper(
      const std::function<void(std::unique_lock<std::mutex>&)>& callback);
  // Makes the call, and the call without each play entered after `jugada` (this cycle's own
  // play) that the history holds; returns whether they were posted to the board.
  bool entrenamiento_finalizado_callback(std::unique_lock<std::mutex>& cerrojo_modelo, std::uint64_t jugada = 0);

  // Blocks until no loader or worker started here is running. Only tests call it: the
  // program itself never waits for its background threads.
  void esperar_hilos();

 protected:
  // Starts `cuerpo` on a new detached thread; throws std::system_error when the system
  // refuses one. Tests override it to see that refusal handled.
  virtual void iniciar_hilo(std::function<void()> cuerpo);
  // Runs the accepted play's tie evaluation, made by the intake; sets sig_tie.
  virtual void evaluar_tie(Tester& tester);
  // Asks the network for the next prediction; called on the worker under the model lock.
  virtual Prediccion pedir_prediccion(ContextoModelo& contexto);

 private:
  ContextoModelo contexto_modelo();
  // Starts `cuerpo` on a detached thread that can never throw out of its body.
  void lanzar_hilo(std::function<void()> cuerpo);

  // The calls a cycle made without each play after its own: (play number, call), no call
  // when it failed. Empty optional when the cycle's own play was not in its history.
  using LlamadasSinJugada = std::optional<std::vector<std::pair<std::uint64_t, std::optional<Prediccion>>>>;
  // On the interface thread, once the call of the cycle of play `jugada` is shown: each play
  // entered after that one gets the call as it was made without it.
  void anotar_llamada(std::uint64_t jugada, const Prediccion& llamada, const LlamadasSinJugada& sin_jugada);

  // What taking back one entered play needs; interface thread only.
  struct JugadaIngresada {
    std::string resultado;                 // upper case
    std::optional<FilaRegistrada> fila;    // none when the append failed
    bool aceptada = false;                 // started a cycle (false: the busy path)
    std::optional<std::string> recortada;  // the oldest history entry the play pushed out
    int sig_tie_previo = 0;
    int contador_1_previo = 0;
    std::uint64_t numero = 0;              // 1, 2, ... in the order of entry, never reused
    // The newest call shown as it was made without this play, for its undo when the play
    // was judged against "Training...": filled when the call of a cycle that was running,
    // or whose call was on its way, at its entry is shown.
    std::optional<Prediccion> llamada_sin_ella;
    Llamada llamada;                            // the call in force when it was entered
    std::optional<std::uint64_t> anotada_como;  // the ordinal its journal row was asked for with
    bool en_registro = false;                   // its row went into the log: in jugadas_en_registro_
  };
  // Oldest first, since start or the last RESET.
  std::vector<JugadaIngresada> jugadas_ingresadas_;
  std::uint64_t ultimo_numero_ = 0;

  EstadoPrograma& estado_;
  SalidaDiagnostico salida_;
  Tablero* tablero_ = nullptr;

  // --- the record of calls --------------------------------------------------------------------
  // The board's prediction record as a call; the initial PASS without a board.
  Llamada llamada_en_vigor() const;
  // Under the history lock, right after the play's row went into the log: asks the journal
  // for its row when the append knew its ordinal, and keeps the play for `todas`.
  void anotar_en_diario(JugadaIngresada& jugada, const FilaRegistrada& fila);
  // Posts one call of al_cambiar_registro, unless one is already on its way.
  void avisar_registro();
  // On the interface thread: the loader's figures of the log as it read it.
  void recibir_cifras_cargadas(AcumuladorCifras cargadas, bool leido);

  // A play of this run whose row is in the outcome log, oldest first; an undo that cuts the
  // row takes it away.
  struct JugadaEnRegistro {
    std::uint64_t numero = 0;
    std::string resultado;
    std::optional<Llamada> llamada;  // none when no journal row was asked for
    bool tras_carga = false;         // appended after the loader read the log
  };

  std::unique_ptr<EscritorLlamadas> escritor_;
  // Made on the first request, on the interface thread; lives as long as this object.
  std::unique_ptr<EvaluacionFondo> evaluacion_;
  std::optional<std::filesystem::path> evaluador_;
  bool evaluador_elegido_ = false;
  std::vector<JugadaEnRegistro> jugadas_en_registro_;
  AcumuladorCifras cifras_sesion_;
  AcumuladorCifras cifras_todas_;
  bool aviso_pendiente_ = false;
  // Under the history lock: the loader has read the log (presses after it are not in its
  // figures), and until then how many of this run's plays went into the log.
  bool registro_leido_ = false;
  std::uint64_t anexadas_sin_leer_ = 0;

  // Accepted plays whose call is not on the board yet. Raised on the interface thread with
  // the busy flag; lowered when the posted call is shown, or by the worker when it posts
  // none. The flag alone is not enough: the cycle lowers it before the call is made.
  std::atomic<int> llamadas_sin_mostrar_{0};

  // Ready once the start-up loader holds the model lock, or has failed or never started;
  // invalid before iniciar_cargador. Set and copied on the interface thread only.
  std::shared_future<void> cargador_en_marcha_;

  std::mutex cerrojo_hilos_;
  std::condition_variable hilos_terminados_;
  int hilos_vivos_ = 0;
};

}  // namespace quorvane
