#pragma once
// The board: window, canvas, counters, bead grid, outcome buttons, RESET button and the
// prediction display. It counts plays and draws; what a play means is handed to a
// ReceptorJugadas. Everything here runs on the interface thread except ventana_abierta()
// and publicar_en_interfaz(), which any thread may call.
#include <QImage>
#include <QSize>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/imagenes_vips.h"
#include "board/lienzo.h"
#include "board/evaluacion_mostrada.h"
#include "board/receptor_jugadas.h"
#include "board/ventana_ayuda.h"
#include "diagnostico/diagnostico.h"

class QObject;
class QWidget;

namespace quorvane {

class BotonReset;
class VentanaAyuda;
class VentanaRegistro;
class VentanaTablero;

// The background picture could not be read; the board cannot be built.
class ErrorFondo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The prediction in force for the next play, against which that play's marker is judged.
struct RegistroPrediccion {
  struct {
    std::string texto = "PASS";  // "PASS", "Training...", "BANKER" or "PLAYER"
    double confianza = 0.0;      // as received, 0..1
    int nivel = 0;               // strength level 0..7
  } bp_pred;
  struct {
    std::string texto;  // "TIE" or ""
    int nivel = 0;      // tie signal 0, 3 or 5
  } tie_pred;
};

// One marker of the grid: a single item (dot, slash), or the two lines of a cross.
struct MarcadorCuadricula {
  IdItem primero = 0;
  IdItem segundo = 0;  // 0 unless a cross
  bool es_par() const { return segundo != 0; }
};

// One outcome button: its image item, hit-box tag and its three images.
struct BotonJugada {
  std::string tipo;        // "player", "tie", "banker"
  std::string etiqueta;    // hit-box tag
  IdItem imagen_id = 0;
  IdItem hitbox_id = 0;
  QImage reposo, encima, pulsado;
};

class Tablero {
 public:
  using ResolverRecurso = std::function<std::filesystem::path(const std::string&)>;

  Tablero(ReceptorJugadas& receptor, ResolverRecurso resource_path, SalidaDiagnostico salida);
  ~Tablero();
  Tablero(const Tablero&) = delete;
  Tablero& operator=(const Tablero&) = delete;

  // How the help window (F1) gets the odds of a hand, asked for the first time it opens (an
  // exact count of some milliseconds is not worth making at every start). Without it, or
  // when it throws, the help leaves the odds out. Call before the first F1.
  void poner_probabilidades(std::function<ProbabilidadesJuego()> calcular) {
    calcular_probabilidades_ = std::move(calcular);
  }

  // Builds and shows the window where it was last closed (posicion_ventana.h), its button
  // and strength pictures read for the screen it opens on: from the "@2x" files
  // (imagenes_dobles.h) where that screen has more than one device pixel to the pixel, each
  // missing or unreadable one replaced by the plain picture, enlarged, with one line naming
  // them. Throws ErrorFondo (message naming 'FONDO_2.PNG' and the
  // reader's reason) when the background cannot be read, more than kLadoMaximoImagen a
  // side included; no window is shown then. One refused only for being far larger than
  // it is shown (medida_maxima_leida) is shown grey instead, with a line.
  void crear_interfaz_grafica();
  void dibujar_cuadricula();
  void actualizar_contadores();

  // Buttons and images; called once by crear_interfaz_grafica. Returns every image made
  // (9 button images, the PASS image, PLAYER levels 1-7, BANKER levels 1-7).
  std::vector<QImage> cargar_y_configurar_assets(int ancho_px, int alto_px);
  // Reads `ruta` (resolved in the resource directory) scaled to exactly `tamano`; on any
  // failure an opaque placeholder of that size filled with `placeholder`. Never fails.
  QImage cargar_imagen_segura(const std::string& ruta, QSize tamano,
                              const std::string& placeholder = "grey") const;
  // The picture `ruta` as the board shows it at `tamano` on its screen: at a scale of 2, its
  // "@2x" file read at twice `tamano`, with a device-pixel ratio of 2 (so it still measures
  // `tamano` on the canvas); when that file fails, or at a scale of 1, cargar_imagen_segura.
  QImage cargar_imagen_pantalla(const std::string& ruta, QSize tamano);
  // A press on an outcome button: pressed image on screen, then the play is counted and
  // its marker drawn, both on screen too, then handed to the receiver in upper case (which
  // appends it to the log).
  void on_click(const std::string& tipo, IdItem img_id, const QImage& img_pressed);

  void agregar_jugada(const std::string& tipo);  // "player", "banker" or "tie"

  void actualizar_gui_con_prediccion(const std::string& texto, double confianza);
  void mostrar_fuerza_apuesta(const std::string& pred_principal_txt, int nivel_principal,
                              const std::string& pred_tie_txt, int nivel_tie_rules);

  // Takes back the newest play counted since start or the last reset that has not been
  // taken back yet: its marker's items are deleted and the next play goes to that cell
  // again; total_jugadas and the play's own counter go down by one and their texts are
  // redrawn (a play past the full grid had no marker and is only counted back). With
  // `restaurar_prediccion` the record and the display go back to what they were just
  // before that play was counted (an empty display stays empty): the call the play was
  // judged against, made before it. When that record was "Training..." (the play came
  // before the call it waited for), `llamada_sin_ella` (text and confidence) is shown
  // instead, as actualizar_gui_con_prediccion shows a call, or PASS without one:
  // "Training..." never comes back with no cycle to replace it. Returns false, changing
  // nothing, when there is nothing to take back.
  bool deshacer_ultima_jugada(bool restaurar_prediccion,
                              const std::optional<std::pair<std::string, double>>& llamada_sin_ella = std::nullopt);
  bool hay_jugada_que_deshacer() const { return !deshacibles_.empty(); }

  // Single steps of a reset, so that program control can order them with its own. The
  // first two also forget every play that could have been taken back.
  void reiniciar_contadores();       // the four counters to 0 (texts unchanged)
  void reiniciar_prediccion();       // record back to ("PASS", 0.0, 0), ("", 0)
  void vaciar_cuadricula();          // delete every marker item; 19 empty columns
  void borrar_display_prediccion();  // delete the items of the three display tags

  // Thread-safe.
  bool ventana_abierta() const;
  // Runs `llamada` later on the interface thread; dropped when the window is closed or
  // gone, also when it closes after posting. Never touches the window from the caller.
  void publicar_en_interfaz(std::function<void()> llamada);

  // Level 0..7 for a confidence, bounds inclusive (call_record's table).
  static int nivel_de_confianza(double confianza);

  // Opens the help window, or raises it when it is open (F1).
  void mostrar_ayuda();

  // ---- the record window (F2, board/ventana_registro.h; board/tablero_registro.cpp) ----
  // Opens it, or raises it when it is open.
  void abrir_registro();
  // The figures of this run's calls and of all runs kept. Kept until the window is shown
  // (built or not), shown at once while it is. Handed over moved, their series are not
  // copied.
  void mostrar_registro(Cifras esta_sesion, Cifras todas);
  // An evaluation the window asked for (ReceptorJugadas::iniciar_evaluacion) goes on: hands
  // done over every seed out of `manos_total`, the time left (-1: unknown).
  void avance_evaluacion(long manos_hechas, long manos_total, double segundos_restantes);
  // It ended, with its result or without one (cancelled, failed) and why; the Evaluate
  // button is offered again.
  void fin_evaluacion(const std::optional<EvaluacionMostrada>& resultado, const std::string& mensaje);
  VentanaRegistro* ventana_registro() const { return registro_; }  // null until first opened

  // ---- state, read by program control and tests ----
  int total_jugadas = 0;
  int banker_count = 0;
  int player_count = 0;
  int tie_count = 0;
  RegistroPrediccion prediccion_hecha_para_jugada_actual;
  std::vector<std::vector<MarcadorCuadricula>> jugadas;  // 19 columns of up to 6 once built
  std::map<std::string, std::vector<QImage>> imagenes_fuerza;  // "PASS", "PLAYER", "BANKER"

  // Grid geometry: 0 until the build.
  double cuadricula_x = 0;
  int cuadricula_y = 0;
  int cuadricula_size = 0;
  int cuadricula_columns = 0;
  int cuadricula_rows = 0;

  IdItem total_plays_label = 0;
  IdItem banker_label_count = 0;
  IdItem player_label_count = 0;
  IdItem tie_label_count = 0;
  IdItem player_image_id = 0;
  IdItem tie_image_id = 0;
  IdItem banker_image_id = 0;

  QImage fondo_tk;                   // background as shown (335 x 463, alpha 95)

  // ---- read-only views for tests ----
  IdItem fondo_id() const { return fondo_id_; }  // the background's canvas item
  // Outcome buttons in the order PLAYER, TIE, BANKER; filled by cargar_y_configurar_assets.
  const std::vector<BotonJugada>& botones() const { return botones_; }
  // What cargar_y_configurar_assets returned.
  const std::vector<QImage>& imagenes() const { return imagenes_; }

  QWidget* ventana() const;          // null until the build
  Lienzo* canvas() const { return canvas_; }  // null until the build
  QWidget* boton_reset() const;      // null until the build
  QWidget* ventana_ayuda() const;    // null until the help is first opened
  // 2 when the pictures were read from their "@2x" files for the screen, else 1.
  int escala_imagenes() const { return escala_imagenes_; }

 private:
  void tecla_jugada(const std::string& tipo);
  void tecla_deshacer();
  struct LecturaImagen {
    std::optional<QImage> imagen;
    ErrorLectura error;
  };
  // The picture `ruta` at `tamano`; no placeholder, no line.
  LecturaImagen leer_imagen(const std::string& ruta, QSize tamano) const;
  void cerrada();
  bool display_vacio() const;
  void quitar_display();           // the display's items, without telling a screen reader
  void registrar_accesibles();     // the canvas's children for screen readers
  QString texto_llamada() const;   // the call on show, as a screen reader hears it

  // What the display shows, for screen readers.
  struct LlamadaMostrada {
    bool en_pantalla = false;
    std::string texto;  // "PASS", "Training...", "BANKER", "PLAYER"
    int nivel = 0;
    bool tie = false;   // the TIE text is shown
  } llamada_mostrada_;

  int escala_imagenes_ = 1;
  std::vector<std::string> sin_doble_;  // "@2x" files that failed during the build
  std::function<ProbabilidadesJuego()> calcular_probabilidades_;
  VentanaAyuda* ayuda_ = nullptr;  // owned by the window
  VentanaRegistro* registro_ = nullptr;  // owned by the window
  std::shared_ptr<const Cifras> registro_esta_sesion_, registro_todas_;

  // What taking back one counted play needs.
  struct JugadaContada {
    std::string tipo;
    bool dibujada = false;        // false past the full grid or without a canvas
    std::size_t columna = 0;      // of the marker, when drawn
    MarcadorCuadricula marcador;  // when drawn
    RegistroPrediccion registro_previo;  // the record just before the play was counted
    bool display_vacio_previo = true;    // nothing of the display was on the canvas then
  };
  std::vector<JugadaContada> deshacibles_;  // oldest first, since start or the last reset

  IdItem fondo_id_ = 0;
  std::vector<BotonJugada> botones_;
  std::vector<QImage> imagenes_;

  ReceptorJugadas& receptor_;
  ResolverRecurso resource_path_;
  SalidaDiagnostico salida_;

  std::unique_ptr<VentanaTablero> ventana_;
  Lienzo* canvas_ = nullptr;         // owned by the window
  BotonReset* boton_reset_ = nullptr;  // owned by the window

  // Shared with other threads, under the process-wide posting lock (tablero.cpp): the
  // queued-call target and whether the window is open.
  QObject* destino_llamadas_ = nullptr;  // owned by the window
  std::atomic<bool> abierta_{false};
};

}  // namespace quorvane
