#include "program_control/control_juego.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "board/tablero.h"
#include "call_record/diario_llamadas.h"
#include "call_record/emparejador_llamadas.h"
#include "outcome_log/registro_resultados.h"
#include "sequence_model/grupo_hilos.h"
#include "tie_signal/tester.h"

namespace quorvane {

namespace {

std::string a_mayusculas(std::string texto) {
  std::transform(texto.begin(), texto.end(), texto.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return texto;
}

}  // namespace

std::mt19937_64 generador_sembrado() {
  std::random_device fuente;
  std::seed_seq semilla{fuente(), fuente(), fuente(), fuente(), fuente(), fuente(), fuente(), fuente()};
  return std::mt19937_64(semilla);
}

ControlJuego::ControlJuego(EstadoPrograma& estado, SalidaDiagnostico salida)
    : estado_(estado),
      salida_(std::move(salida)),
      escritor_(std::make_unique<EscritorLlamadas>(estado.ARCHIVO_CSV.parent_path() / ARCHIVO_LLAMADAS, salida_)) {}

ContextoModelo ControlJuego::contexto_modelo() {
  return ContextoModelo{estado_.cerrojo_historial,  estado_.historial_ganadores_memoria_lstm,
                        estado_.lstm_model_global,  estado_.is_training_lstm_flag,
                        estado_.MODEL_FILENAME_LSTM, estado_.generador_modelo,
                        salida_,                    estado_.configuracion_red};
}

int ControlJuego::sig_tie() const { return quorvane::sig_tie; }

// --- background threads ---------------------------------------------------------------------

void ControlJuego::lanzar_hilo(std::function<void()> cuerpo) {
  {
    std::lock_guard<std::mutex> cuenta(cerrojo_hilos_);
    ++hilos_vivos_;
  }
  auto cuerpo_seguro = [this, cuerpo = std::move(cuerpo)]() noexcept {
    try {
      cuerpo();
    } catch (...) {
      // The bodies catch their own failures; this is the last guard so that nothing ever
      // leaves a thread (which would end the whole program).
      salida_("ERROR CRÍTICO: Falló un hilo en segundo plano: " + descripcion(std::current_exception()));
    }
    std::lock_guard<std::mutex> cuenta(cerrojo_hilos_);
    --hilos_vivos_;
    hilos_terminados_.notify_all();
  };
  try {
    iniciar_hilo(std::move(cuerpo_seguro));
  } catch (...) {
    std::lock_guard<std::mutex> cuenta(cerrojo_hilos_);
    --hilos_vivos_;
    throw;
  }
}

void ControlJuego::iniciar_hilo(std::function<void()> cuerpo) { std::thread(std::move(cuerpo)).detach(); }

void ControlJuego::evaluar_tie(Tester& tester) { tester.run(); }

Prediccion ControlJuego::pedir_prediccion(ContextoModelo& contexto) { return obtener_prediccion_lstm(contexto); }

void ControlJuego::esperar_hilos() {
  std::unique_lock<std::mutex> cuenta(cerrojo_hilos_);
  hilos_terminados_.wait(cuenta, [this] { return hilos_vivos_ == 0; });
}

namespace {

// Fulfils the loader's promise once, at the latest when the loader's body leaves: every
// training worker waits on it, so every path out of the loader, a failure before the model
// lock included, must end that wait.
class AvisoCargador {
 public:
  explicit AvisoCargador(std::shared_ptr<std::promise<void>> promesa) : promesa_(std::move(promesa)) {}
  ~AvisoCargador() { avisar(); }
  AvisoCargador(const AvisoCargador&) = delete;
  AvisoCargador& operator=(const AvisoCargador&) = delete;
  void avisar() noexcept {
    if (!promesa_) return;
    try {
      promesa_->set_value();
    } catch (...) {
    }
    promesa_.reset();
  }

 private:
  std::shared_ptr<std::promise<void>> promesa_;
};

}  // namespace

void ControlJuego::iniciar_cargador() {
  auto listo = std::make_shared<std::promise<void>>();
  cargador_en_marcha_ = listo->get_future().share();
  try {
    // The promise lives only in the loader's body: if that body is dropped without running,
    // the promise is broken and the workers' wait ends all the same.
    lanzar_hilo([this, listo = std::move(listo)]() mutable {
      AvisoCargador aviso(std::move(listo));
      try {
        inicializar_sistema([&aviso] { aviso.avisar(); });
      } catch (...) {
        salida_("ERROR CRÍTICO: Falló la carga inicial: " + descripcion(std::current_exception()));
      }
    });
  } catch (...) {
    salida_("ERROR: No se pudo iniciar el hilo de carga: " + descripcion(std::current_exception()));
  }
  // No wait here: the event loop starts while the loader does. Waking the loader and being
  // woken by it held the board's first paint back by 0.1-5 ms on a virtual machine.
}

void ControlJuego::inicializar_sistema(const std::function<void()>& cargador_listo) {
  configurar_diagnostico_red();
  std::lock_guard<std::mutex> modelo(estado_.cerrojo_modelo);
  if (cargador_listo) cargador_listo();
  salida_("==============================================");
  salida_("Inicializando Sistema de Predicción Baccarat...");
  salida_("==============================================");
  AcumuladorCifras cargadas;
  bool leido = false;
  {
    std::lock_guard<std::mutex> historial(estado_.cerrojo_historial);
    // The journal is read in the same hold of the lock as the log, so both are of the same
    // moment: the rows asked for plays already in the log are written first (a play entered
    // before this read asked under this lock), and no press can add one meanwhile.
    escritor_->esperar();
    const std::filesystem::path& diario = escritor_->archivo();
    const LecturaLlamadas llamadas = leer_llamadas(diario, salida_);
    EmparejadorLlamadas emparejador(llamadas.filas);
    // Every outcome of the log goes by as a code and is added to the figures at once: a log
    // of tens of millions of rows costs its journal's rows, not its own.
    //
    // The log's last `anexadas_sin_leer_` plays are this run's, entered before this read:
    // they asked for no row, so a row of their ordinal can only be left over from a play
    // taken back before, and they count with no call. They are held back until the end.
    static constexpr std::string_view kNombres[] = {"BANKER", "PLAYER", "TIE"};
    std::deque<std::uint8_t> ultimas;
    const VisorResultados visor = [&](const std::vector<std::uint8_t>& codigos) {
      for (const std::uint8_t codigo : codigos) {
        ultimas.push_back(codigo < 3 ? codigo : 2);
        if (ultimas.size() <= anexadas_sin_leer_) continue;
        const std::string_view resultado = kNombres[ultimas.front()];
        ultimas.pop_front();
        cargadas.anadir(resultado, emparejador.siguiente(resultado));
      }
    };
    leido = cargar_historial_para_lstm_desde_csv(estado_.ARCHIVO_CSV, estado_.historial_ganadores_memoria_lstm,
                                                 salida_, &estado_.nota_registro, visor);
    for (const std::uint8_t codigo : ultimas) cargadas.anadir(kNombres[codigo], nullptr);
    // A play entered before this read is now one of the log's rows like the others.
    estado_.jugadas_en_historial.clear();
    registro_leido_ = true;
    if (leido) {
      emparejador.informar(salida_);
      // Rows past the log's end (before this run's plays) belong to plays taken back whose
      // row the journal kept (the program ended between the log's cut and the journal's):
      // they go now, before a later play of their ordinal could be paired with them. They
      // are the journal's last rows: nothing of this run is in it yet.
      std::size_t fin = llamadas.filas.size();
      long quitadas = 0;
      while (fin > 0 && llamadas.filas[fin - 1].jugada > emparejador.jugadas()) {
        const LlamadaAnotada& fila = llamadas.filas[--fin];
        escritor_->quitar(fila.jugada, fila.resultado);
        ++quitadas;
      }
      // Waited for under the lock: a press after this read may take one of their ordinals,
      // and a kill before the cut would then leave the old call to pair with it.
      if (quitadas > 0) escritor_->esperar();
      if (quitadas > 0) {
        salida_("ADVERTENCIA: Se quitan de '" + diario.filename().string() + "' " + std::to_string(quitadas) +
                " llamadas de jugadas que '" + estado_.ARCHIVO_CSV.filename().string() + "' ya no tiene.");
      }
      if (!llamadas.existe) {
        salida_("INFO: Archivo de llamadas '" + diario.filename().string() +
                "' no encontrado. Las llamadas se anotan desde esta jugada en adelante.");
      } else {
        const Cifras& c = cargadas.cifras();
        salida_("INFO: Registro de llamadas cargado. " + std::to_string(c.jugadas) + " jugadas, " +
                std::to_string(c.jugadas - c.sin_llamada) + " con su llamada.");
      }
    } else {
      // Figures of part of a log would be wrong: the record starts from this run's plays.
      cargadas = AcumuladorCifras();
    }
  }
  if (Tablero* tablero = tablero_; tablero != nullptr && tablero->ventana_abierta()) {
    tablero->publicar_en_interfaz([this, cargadas = std::move(cargadas), leido]() mutable {
      recibir_cifras_cargadas(std::move(cargadas), leido);
    });
  }
  ContextoModelo contexto = contexto_modelo();
  cargar_modelo_inicial_lstm(contexto);
}

void ControlJuego::hilo_de_entrenamiento_wrapper(
    const std::function<void(std::unique_lock<std::mutex>&)>& callback) {
  configurar_diagnostico_red();
  std::unique_lock<std::mutex> modelo(estado_.cerrojo_modelo);
  ContextoModelo contexto = contexto_modelo();
  entrenar_y_guardar_modelo_lstm(contexto);
  callback(modelo);
}

bool ControlJuego::entrenamiento_finalizado_callback(std::unique_lock<std::mutex>& cerrojo_modelo,
                                                    std::uint64_t jugada) {
  salida_("INFO: Obteniendo la predicción para la siguiente jugada...");
  // One look at the history for the call and for the calls without the later plays, so that
  // the numbers say exactly which plays each of them saw.
  std::vector<std::string> historial;
  std::vector<std::uint64_t> numeros;
  {
    std::lock_guard<std::mutex> cerrojo(estado_.cerrojo_historial);
    historial = estado_.historial_ganadores_memoria_lstm;
    numeros = estado_.jugadas_en_historial;
  }
  std::mutex cerrojo_copia;  // guards the copy, which no other thread sees
  auto predecir = [&](const std::vector<std::string>& h) {
    ContextoModelo contexto{cerrojo_copia,           h,
                            estado_.lstm_model_global, estado_.is_training_lstm_flag,
                            estado_.MODEL_FILENAME_LSTM, estado_.generador_modelo,
                            salida_,                 estado_.configuracion_red};
    return pedir_prediccion(contexto);
  };
  Prediccion prediccion = predecir(historial);

  // Plays entered after this cycle's own while it trained (the busy path) or after it had
  // lowered the busy flag (accepted in the gap before its call is shown) were judged against
  // "Training...". The call just made saw them; taking one back must show the call as this
  // network makes it without that play, which only this network, now, can give: the next
  // cycle will have trained on the play.
  LlamadasSinJugada sin_jugada;
  const auto propia = std::find(numeros.begin(), numeros.end(), jugada);
  if (jugada != 0 && propia != numeros.end()) {
    sin_jugada.emplace();
    for (auto it = propia + 1; it != numeros.end(); ++it) {
      const auto quitadas = static_cast<std::size_t>(numeros.end() - it);  // this play and the later ones
      std::optional<Prediccion> sin;
      if (quitadas <= historial.size()) {
        try {
          sin = predecir(std::vector<std::string>(historial.begin(), historial.end() - static_cast<std::ptrdiff_t>(quitadas)));
        } catch (...) {
          // Without it the play's undo shows PASS; the call itself still goes out.
        }
      }
      sin_jugada->emplace_back(*it, std::move(sin));
    }
  }
  cerrojo_modelo.unlock();

  Tablero* tablero = tablero_;
  if (tablero == nullptr || !tablero->ventana_abierta()) return false;
  // A call dropped because the window closed after this post never lowers the count; no
  // undo can be asked for then.
  tablero->publicar_en_interfaz(
      [this, tablero, jugada, prediccion = std::move(prediccion), sin_jugada = std::move(sin_jugada)] {
        tablero->actualizar_gui_con_prediccion(prediccion.texto, prediccion.confianza);
        anotar_llamada(jugada, prediccion, sin_jugada);
        llamadas_sin_mostrar_.fetch_sub(1);
      });
  return true;
}

void ControlJuego::anotar_llamada(std::uint64_t jugada, const Prediccion& llamada, const LlamadasSinJugada& sin_jugada) {
  if (!sin_jugada) return;
  const auto propia = std::find_if(jugadas_ingresadas_.begin(), jugadas_ingresadas_.end(),
                                   [jugada](const JugadaIngresada& j) { return j.numero == jugada; });
  if (propia == jugadas_ingresadas_.end()) return;  // a RESET since, and those plays with it
  for (auto it = propia + 1; it != jugadas_ingresadas_.end(); ++it) {
    const auto vista = std::find_if(sin_jugada->begin(), sin_jugada->end(),
                                    [it](const auto& par) { return par.first == it->numero; });
    // A play the history did not hold yet came after the call was made: the call itself
    // was made without it.
    it->llamada_sin_ella = vista != sin_jugada->end() ? vista->second : std::optional<Prediccion>(llamada);
  }
}

// --- interface thread -----------------------------------------------------------------------

void ControlJuego::ingresar_jugada(const std::string& resultado_ganador) {
  try {
    const std::string resultado = a_mayusculas(resultado_ganador);
    salida_("");
    salida_(">>>>>>>>>> JUGADA REGISTRADA: " + resultado + " <<<<<<<<<<");

    // The board has already counted this play; its entry here matches that count.
    const std::uint64_t numero = ++ultimo_numero_;
    jugadas_ingresadas_.push_back(JugadaIngresada{resultado, std::nullopt, false, std::nullopt,
                                                  quorvane::sig_tie, Tester::contador_1, numero, std::nullopt,
                                                  llamada_en_vigor(), std::nullopt, false});
    JugadaIngresada& ingresada = jugadas_ingresadas_.back();
    FilaRegistrada fila;
    // The record's figures follow the play whichever path it takes; the hook runs later,
    // from a queued call.
    const auto al_registro = [this, &ingresada] {
      cifras_sesion_.anadir(ingresada.resultado, &ingresada.llamada);
      if (ingresada.en_registro) {
        const JugadaEnRegistro& j = jugadas_en_registro_.back();
        cifras_todas_.anadir(j.resultado, j.llamada ? &*j.llamada : nullptr);
      }
      avisar_registro();
    };

    if (estado_.is_training_lstm_flag.load()) {
      salida_("ADVERTENCIA: Un ciclo de entrenamiento ya está en progreso. Se omite este ciclo.");
      {
        std::lock_guard<std::mutex> historial(estado_.cerrojo_historial);
        if (registrar_jugada_en_csv(estado_.ARCHIVO_CSV, resultado, estado_.generador_interfaz, salida_, &fila,
                                    &estado_.nota_registro)) {
          anotar_en_diario(ingresada, fila);
          ingresada.fila = std::move(fila);
        }
        estado_.historial_ganadores_memoria_lstm.push_back(resultado);
        estado_.jugadas_en_historial.push_back(numero);
      }
      al_registro();
      return;
    }

    ingresada.aceptada = true;
    {
      std::lock_guard<std::mutex> historial(estado_.cerrojo_historial);
      if (registrar_jugada_en_csv(estado_.ARCHIVO_CSV, resultado, estado_.generador_interfaz, salida_, &fila,
                                  &estado_.nota_registro)) {
        anotar_en_diario(ingresada, fila);
        ingresada.fila = std::move(fila);
      }
      auto& h = estado_.historial_ganadores_memoria_lstm;
      auto& numeros = estado_.jugadas_en_historial;
      h.push_back(resultado);
      numeros.push_back(numero);
      if (h.size() > MAX_HISTORY_FOR_TRAINING_LSTM) {
        ingresada.recortada = std::move(h.front());
        h.erase(h.begin());
        if (numeros.size() > h.size()) numeros.erase(numeros.begin());
      }
    }

    al_registro();

    if (tablero_ != nullptr && tablero_->ventana_abierta()) {
      tablero_->actualizar_gui_con_prediccion("Training...", 0.0);
    }

    llamadas_sin_mostrar_.fetch_add(1);
    estado_.is_training_lstm_flag.store(true);
    try {
      lanzar_hilo([this, numero, cargador = cargador_en_marcha_] {
        // The whole cycle runs behind the interface thread: on two cores this worker and a
        // pool helper would otherwise hold both while a press waits for a processor.
        bajar_a_prioridad_de_fondo();
        // Until the loader holds the model lock (a broken promise ends the wait as well).
        if (cargador.valid()) cargador.wait();
        bool publicada = false;
        try {
          hilo_de_entrenamiento_wrapper([this, numero, &publicada](std::unique_lock<std::mutex>& modelo) {
            publicada = entrenamiento_finalizado_callback(modelo, numero);
          });
        } catch (...) {
          if (!publicada) llamadas_sin_mostrar_.fetch_sub(1);
          throw;
        }
        if (!publicada) llamadas_sin_mostrar_.fetch_sub(1);
      });
    } catch (...) {
      // No worker will ever lower the flag, so lower it here: otherwise every later press
      // would take the busy path for the rest of the run.
      estado_.is_training_lstm_flag.store(false);
      llamadas_sin_mostrar_.fetch_sub(1);
      salida_("ERROR: No se pudo iniciar el hilo de entrenamiento: " + descripcion(std::current_exception()));
    }

    try {
      Tester tester(estado_.generador_interfaz, 50, 416, estado_.sub_total, estado_.aa1);
      evaluar_tie(tester);
    } catch (...) {
      salida_("ERROR: Falló la lógica de predicción de TIE: " + descripcion(std::current_exception()));
    }
  } catch (...) {
    // Only memory exhaustion gets here; the press handler above must never see an exception.
    salida_("ERROR: Falló el registro de la jugada: " + descripcion(std::current_exception()));
  }
}

void ControlJuego::deshacer_jugada() {
  try {
    salida_("");
    // A call trained on the play must not land on a board that no longer has it.
    if (estado_.is_training_lstm_flag.load() || llamadas_sin_mostrar_.load() > 0) {
      salida_("ADVERTENCIA: Hay un ciclo de entrenamiento en curso; vuelva a deshacer cuando se muestre la "
              "predicción.");
      return;
    }
    if (jugadas_ingresadas_.empty() || tablero_ == nullptr || !tablero_->hay_jugada_que_deshacer()) {
      salida_("INFO: No hay ninguna jugada que deshacer.");
      return;
    }
    JugadaIngresada& jugada = jugadas_ingresadas_.back();
    bool fila_quitada = false;
    {
      std::lock_guard<std::mutex> historial(estado_.cerrojo_historial);
      // When the file changed since the append, it is left as it is (with its own line)
      // and the play is still taken back everywhere else. When another instance holds the
      // log's lock nothing is taken back (the line says so), and the undo can be asked again.
      if (jugada.fila) {
        const ResultadoDeshacer hecho =
            deshacer_jugada_en_csv(estado_.ARCHIVO_CSV, *jugada.fila, salida_, &estado_.nota_registro);
        if (hecho == ResultadoDeshacer::ocupada) return;
        fila_quitada = hecho == ResultadoDeshacer::quitada;
      }
      // The call goes with the play's row, after it in the journal's queue as its append
      // was; a row the log keeps keeps its call.
      if (fila_quitada && jugada.anotada_como) escritor_->quitar(*jugada.anotada_como, jugada.resultado);
      if (fila_quitada && !registro_leido_ && anexadas_sin_leer_ > 0) --anexadas_sin_leer_;
      auto& h = estado_.historial_ganadores_memoria_lstm;
      if (!h.empty() && h.back() == jugada.resultado) {
        h.pop_back();
        if (jugada.recortada) h.insert(h.begin(), std::move(*jugada.recortada));
      }
      auto& numeros = estado_.jugadas_en_historial;
      if (!numeros.empty() && numeros.back() == jugada.numero) numeros.pop_back();
      if (numeros.size() > h.size()) numeros.erase(numeros.begin(), numeros.end() - static_cast<std::ptrdiff_t>(h.size()));
      if (jugada.aceptada) {
        quorvane::sig_tie = jugada.sig_tie_previo;
        Tester::contador_1 = jugada.contador_1_previo;
      }
    }
    // The call the play was judged against comes back; when that was "Training...", the
    // call made without the play that the cycles left for it.
    std::optional<std::pair<std::string, double>> llamada_sin_ella;
    if (jugada.llamada_sin_ella) llamada_sin_ella.emplace(jugada.llamada_sin_ella->texto, jugada.llamada_sin_ella->confianza);
    // The call is out of the journal before the undo returns, as the row is out of the log:
    // a play entered again in its place, with the same outcome, must never find the old call
    // under its ordinal should the program be killed before the journal's thread got there.
    // It costs the undo the journal's fsync after the log's; no press is waiting meanwhile
    // (they come on this thread), and the history lock is not held.
    if (fila_quitada && jugada.anotada_como) escritor_->esperar();
    cifras_sesion_.quitar_ultima(jugada.resultado, &jugada.llamada);
    if (fila_quitada && jugada.en_registro && !jugadas_en_registro_.empty() &&
        jugadas_en_registro_.back().numero == jugada.numero) {
      // As it was added: a play the loader read counts there with no call, as it asked for
      // none, and so does it here.
      const std::optional<Llamada>& en_todas = jugadas_en_registro_.back().llamada;
      cifras_todas_.quitar_ultima(jugada.resultado, en_todas ? &*en_todas : nullptr);
      jugadas_en_registro_.pop_back();
    }
    avisar_registro();
    const std::string resultado = jugada.resultado;
    jugadas_ingresadas_.pop_back();
    tablero_->deshacer_ultima_jugada(true, llamada_sin_ella);
    salida_("INFO: Jugada deshecha: " + resultado +
            ". Jugadas en el tablero: " + std::to_string(tablero_->total_jugadas) + ".");
  } catch (...) {
    salida_("ERROR: Falló deshacer la jugada: " + descripcion(std::current_exception()));
  }
}

void ControlJuego::reset() {
  try {
    salida_("");
    salida_("INFO: Solicitud de RESET recibida. Limpiando el sistema...");
    jugadas_ingresadas_.clear();
    if (tablero_ != nullptr) tablero_->reiniciar_contadores();
    {
      std::lock_guard<std::mutex> historial(estado_.cerrojo_historial);
      estado_.historial_ganadores_memoria_lstm.clear();
      estado_.jugadas_en_historial.clear();
      quorvane::sig_tie = 0;
      Tester::contador_1 = 0;
      if (tablero_ != nullptr) {
        tablero_->reiniciar_prediccion();
        tablero_->vaciar_cuadricula();
        tablero_->borrar_display_prediccion();
        tablero_->actualizar_contadores();
      }
      salida_("INFO: Recargando historial base desde el archivo CSV...");
      cargar_historial_para_lstm_desde_csv(estado_.ARCHIVO_CSV, estado_.historial_ganadores_memoria_lstm,
                                           salida_, &estado_.nota_registro);
    }
    salida_("INFO: Sistema reseteado y listo.");
  } catch (...) {
    salida_("ERROR: Falló el reinicio: " + descripcion(std::current_exception()));
  }
}

}  // namespace quorvane
