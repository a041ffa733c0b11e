#pragma once
// The walk-forward section of the record window: how many seeds and which stretch of the
// log (the last N hands, or the whole log), a button that asks for the evaluation, its
// progress and the time left, a button that cancels it, and the result when it ends: per
// seed the hit rate and its interval against always BANKER and break-even, the spread over
// the seeds and the verdict. The panel runs nothing: it hands the request on and shows what
// it is told.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "board/evaluacion_mostrada.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace quorvane {

// The evaluator's limit on seeds.
inline constexpr int MAX_SEMILLAS_EVALUACION = 64;
inline constexpr int SEMILLAS_EVALUACION_POR_DEFECTO = 4;

class PanelEvaluacion : public QWidget {
 public:
  explicit PanelEvaluacion(QWidget* padre = nullptr);

  // The Evaluate button: the last hands to replay (0: the whole log) and the seeds. Returns
  // whether an evaluation was started, which fin_evaluacion then ends (it may be called
  // before this returns); false leaves the panel as it was, with a line saying that no
  // evaluation can be run here.
  std::function<bool(long ultimas_manos, int semillas)> al_iniciar;
  std::function<void()> al_cancelar;

  // Hands done over every seed, out of `manos_total`; the time left in seconds, -1 unknown.
  // Ignored when no evaluation is running.
  void avance(long manos_hechas, long manos_total, double segundos_restantes);
  // The evaluation ended: with its result, or without one (cancelled or failed) and the
  // reason in `mensaje`, which is shown either way when not empty.
  void fin(const std::optional<EvaluacionMostrada>& resultado, const std::string& mensaje);

  bool evaluando() const { return estado_ != Estado::inactivo; }

  // For tests: what the user would press and set.
  QPushButton* boton_evaluar() const { return evaluar_; }
  QPushButton* boton_cancelar() const { return cancelar_; }
  QSpinBox* semillas() const { return semillas_; }
  QSpinBox* ultimas_manos() const { return ultimas_; }
  QProgressBar* barra() const { return barra_; }

 private:
  enum class Estado { inactivo, evaluando, cancelando };
  void pulsar_evaluar();
  void pulsar_cancelar();
  void poner_estado(Estado estado);
  void poner_mensaje(const QString& texto);
  void mostrar_resultado(const std::optional<EvaluacionMostrada>& resultado);

  Estado estado_ = Estado::inactivo;
  QSpinBox* semillas_;
  QSpinBox* ultimas_;
  QPushButton* evaluar_;
  QPushButton* cancelar_;
  QProgressBar* barra_;
  QLabel* restante_;
  QLabel* mensaje_;
  QVBoxLayout* zona_resultado_;
  QWidget* resultado_ = nullptr;  // the last result's table and sentences
};

// "3 min 05 s", "12 s", "1 h 02 min"; "estimating" for a negative time.
QString texto_tiempo_restante(double segundos);

}  // namespace quorvane
