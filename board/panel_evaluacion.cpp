/*
 * Runs the form that starts, follows and cancels a walk-forward evaluation and shows its result.
 * The evaluation itself is done elsewhere: a request goes out through al_iniciar and a cancel
 * through al_cancelar, while progress comes in through avance and the end through fin. estado_
 * ties these together, going from inactivo to evaluando, perhaps to cancelando, and back to
 * inactivo in fin or when a start is refused. Both callbacks are called only after the new state
 * is set, so they may call fin before they return.
 */
#include "board/panel_evaluacion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "board/tabla_tasas.h"

namespace quorvane {
namespace {

constexpr int kEscalaBarra = 1000;  // the bar counts thousandths: hands over seeds may pass an int

QLabel* etiqueta_evaluacion(QWidget* padre, const QString& nombre_objeto) {
  auto* l = new QLabel(padre);
  l->setObjectName(nombre_objeto);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

// The three values go in with a single arg call, which replaces all markers in one pass, so a
// percent sign inside one value cannot be taken for a marker.
QString texto_dispersion(const DispersionMostrada& d) {
  return QStringLiteral("lowest %1, median %2, highest %3")
      .arg(texto_porcentaje(d.minimo), texto_porcentaje(d.mediana), texto_porcentaje(d.maximo));
}

}  // namespace

// Seconds are rounded first and the unit chosen afterwards, so 59.6 becomes 60 and reads "1 min 00
// s", never "60 s".
QString texto_tiempo_restante(double segundos) {
  // Written as a negated comparison so that NaN, which fails every comparison, is caught along
  // with negative values.
  if (!(segundos >= 0)) return QStringLiteral("estimating");
  // The cap keeps the value, infinity included, within what a 32-bit long can hold before lround
  // converts it.
  const long s = std::lround(std::min(segundos, 1e9));
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  // Leftover seconds are dropped: 3725 s gives 1 hour and 125 s over, shown as "1 h 02 min".
  return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
}

PanelEvaluacion::PanelEvaluacion(QWidget* padre)
    : QWidget(padre),
      semillas_(new QSpinBox(this)),
      ultimas_(new QSpinBox(this)),
      evaluar_(new QPushButton(QStringLiteral("&Evaluate"), this)),
      cancelar_(new QPushButton(QStringLiteral("&Cancel"), this)),
      barra_(new QProgressBar(this)),
      restante_(etiqueta_evaluacion(this, QStringLiteral("restante"))),
      mensaje_(etiqueta_evaluacion(this, QStringLiteral("mensaje"))),
      zona_resultado_(new QVBoxLayout) {
  auto* explicacion = etiqueta_evaluacion(this, QStringLiteral("explicacion"));
  explicacion->setText(QStringLiteral(
      "Replays the program's loop over the outcome log, each seed from a fresh network, and judges "
      "the calls it would have shown. The network on the board is left as it is. Each hand replayed "
      "is a training cycle, so a long log takes minutes. Seeds that disagree show how much of one "
      "record is luck."));

  semillas_->setObjectName(QStringLiteral("semillas"));
  // The range goes before the value, since a spin box clamps what it is given to its current
  // range.
  semillas_->setRange(1, MAX_SEMILLAS_EVALUACION);
  semillas_->setValue(SEMILLAS_EVALUACION_POR_DEFECTO);
  semillas_->setAccessibleName(QStringLiteral("Seeds"));
  semillas_->setAccessibleDescription(QStringLiteral("How many seeds to replay the log with, 1 to 64."));
  ultimas_->setObjectName(QStringLiteral("ultimas_manos"));
  ultimas_->setRange(0, INT_MAX);
  // A spin box shows this text in place of its minimum, so it stands for 0 only while the range
  // starts at 0.
  ultimas_->setSpecialValueText(QStringLiteral("whole log"));
  ultimas_->setValue(0);
  ultimas_->setAccessibleName(QStringLiteral("Last hands"));
  ultimas_->setAccessibleDescription(QStringLiteral("Replay only the last hands of the log; 0 replays the whole log."));
  evaluar_->setObjectName(QStringLiteral("evaluar"));
  evaluar_->setAccessibleName(QStringLiteral("Evaluate"));
  evaluar_->setAccessibleDescription(QStringLiteral("Starts the walk-forward evaluation of the calls."));
  cancelar_->setObjectName(QStringLiteral("cancelar"));
  cancelar_->setAccessibleName(QStringLiteral("Cancel evaluation"));
  cancelar_->setAccessibleDescription(QStringLiteral("Stops the walk-forward evaluation under way."));
  barra_->setObjectName(QStringLiteral("avance"));
  barra_->setAccessibleName(QStringLiteral("Evaluation progress"));
  barra_->setRange(0, kEscalaBarra);
  barra_->setValue(0);
  barra_->setFormat(QString());
  barra_->setTextVisible(true);

  auto* pedir = new QHBoxLayout;
  auto* titulo_semillas = new QLabel(QStringLiteral("Seeds:"), this);
  titulo_semillas->setBuddy(semillas_);
  auto* titulo_ultimas = new QLabel(QStringLiteral("Last hands:"), this);
  titulo_ultimas->setBuddy(ultimas_);
  pedir->addWidget(titulo_semillas);
  pedir->addWidget(semillas_);
  pedir->addSpacing(12);
  pedir->addWidget(titulo_ultimas);
  pedir->addWidget(ultimas_);
  pedir->addStretch(1);
  pedir->addWidget(evaluar_);
  pedir->addWidget(cancelar_);

  auto* avance = new QHBoxLayout;
  avance->addWidget(barra_, 1);
  avance->addWidget(restante_);

  auto* disposicion = new QVBoxLayout(this);
  disposicion->addWidget(explicacion);
  disposicion->addLayout(pedir);
  disposicion->addLayout(avance);
  disposicion->addWidget(mensaje_);
  // This layout stays empty until mostrar_resultado puts a widget in it, so results appear below
  // the message and above the stretch.
  disposicion->addLayout(zona_resultado_);
  disposicion->addStretch(1);

  connect(evaluar_, &QPushButton::clicked, this, [this] { pulsar_evaluar(); });
  connect(cancelar_, &QPushButton::clicked, this, [this] { pulsar_cancelar(); });
  poner_etiqueta(restante_, QString(), QString());
  poner_mensaje(QString());
  poner_estado(Estado::inactivo);
}

// The one place where estado_ changes, so the controls always match it. In cancelando all four are
// disabled, and they stay so until fin brings back inactivo.
void PanelEvaluacion::poner_estado(Estado estado) {
  estado_ = estado;
  const bool inactivo = estado == Estado::inactivo;
  evaluar_->setEnabled(inactivo);
  semillas_->setEnabled(inactivo);
  ultimas_->setEnabled(inactivo);
  cancelar_->setEnabled(estado == Estado::evaluando);
}

void PanelEvaluacion::poner_mensaje(const QString& texto) {
  poner_etiqueta(mensaje_, QStringLiteral("Evaluation"), texto);
}

// Reads the fields, clears the previous result and resets the progress line before asking for the
// run. A value of 0 for the last hands is passed on as it is and means the whole log.
void PanelEvaluacion::pulsar_evaluar() {
  if (estado_ != Estado::inactivo) return;
  const long ultimas = ultimas_->value();
  const int semillas = semillas_->value();
  mostrar_resultado(std::nullopt);
  barra_->setValue(0);
  barra_->setFormat(QStringLiteral("starting"));
  // A negative time makes the text read "estimating" until the first report arrives.
  poner_etiqueta(restante_, QString(), QStringLiteral("Time left: ") + texto_tiempo_restante(-1));
  poner_mensaje(QStringLiteral("Running over %1 with %2 %3.")
                    .arg(ultimas == 0 ? QStringLiteral("the whole log") : QStringLiteral("the last %1 hands").arg(ultimas))
                    .arg(semillas)
                    .arg(semillas == 1 ? QStringLiteral("seed") : QStringLiteral("seeds")));
  // The state goes first: the receiver may end the evaluation before it returns (a refusal
  // with its reason).
  poner_estado(Estado::evaluando);
  // With no receiver set, the test stops at the empty callback and counts as not started.
  const bool iniciada = al_iniciar && al_iniciar(ultimas, semillas);
  // If the receiver already called fin, the state is inactivo and its message stays. The general
  // message below is for a start that returned false without giving a reason.
  if (!iniciada && estado_ != Estado::inactivo) {
    poner_estado(Estado::inactivo);
    barra_->setFormat(QString());
    poner_etiqueta(restante_, QString(), QString());
    poner_mensaje(QStringLiteral("No walk-forward evaluation can be run from this program."));
  }
}

// Only asks for the stop; the panel waits in cancelando until fin is called. The state and message
// are set before the callback so that a fin called from inside it is not overwritten.
void PanelEvaluacion::pulsar_cancelar() {
  if (estado_ != Estado::evaluando) return;
  poner_estado(Estado::cancelando);
  poner_mensaje(QStringLiteral("Cancelling..."));
  if (al_cancelar) al_cancelar();
}

// Reports are still shown while cancelling. A total of zero or less leaves the bar alone and
// updates only the time left.
void PanelEvaluacion::avance(long manos_hechas, long manos_total, double segundos_restantes) {
  if (estado_ == Estado::inactivo) return;  // a report that came after the end
  if (manos_total > 0) {
    // Holds the count within 0 and the total, so a report of 1300 hands out of 1200 shows as 1200.
    const long hechas = std::clamp(manos_hechas, 0L, manos_total);
    // Worked in double so the product cannot overflow: 300 of 1200 hands is 0.25, which puts the
    // bar at 250 of 1000.
    barra_->setValue(int(double(hechas) / double(manos_total) * kEscalaBarra));
    barra_->setFormat(QStringLiteral("%1 of %2 hands").arg(hechas).arg(manos_total));
  }
  poner_etiqueta(restante_, QString(), QStringLiteral("Time left: ") + texto_tiempo_restante(segundos_restantes));
}

// Ends a run in every case: finished, cancelled or refused. Without a result the bar keeps its
// last position and reads "stopped", and an empty message is replaced by a default that depends on
// whether there is a result.
void PanelEvaluacion::fin(const std::optional<EvaluacionMostrada>& resultado, const std::string& mensaje) {
  poner_estado(Estado::inactivo);
  poner_etiqueta(restante_, QString(), QString());
  if (resultado) {
    barra_->setValue(kEscalaBarra);
    barra_->setFormat(QStringLiteral("done"));
  } else {
    barra_->setFormat(QStringLiteral("stopped"));
  }
  mostrar_resultado(resultado);
  QString texto = QString::fromStdString(mensaje);
  if (texto.isEmpty()) texto = resultado ? QStringLiteral("Done.") : QStringLiteral("The evaluation ended without a result.");
  poner_mensaje(texto);
}

// Replaces the shown result as a whole. Everything in it is a child of resultado_, so deleting
// that one widget removes the table and all lines; with no new result the area is left empty and
// the pointer null.
void PanelEvaluacion::mostrar_resultado(const std::optional<EvaluacionMostrada>& r) {
  if (resultado_ != nullptr) {
    zona_resultado_->removeWidget(resultado_);
    delete resultado_;
    resultado_ = nullptr;
  }
  if (!r) return;
  resultado_ = new QWidget(this);
  resultado_->setObjectName(QStringLiteral("resultado"));
  auto* disposicion = new QVBoxLayout(resultado_);
  disposicion->setContentsMargins(0, 0, 0, 0);
  const QString contexto = QStringLiteral("Walk-forward");
  auto* tabla = new TablaTasas(contexto, resultado_);
  tabla->agregar_cabecera(QStringLiteral("Not tied"), QStringLiteral("Always BANKER"), QStringLiteral("Break-even"));
  for (const SemillaMostrada& s : r->semillas) {
    const QString semilla = QString::number(s.semilla);
    // Seed 7 gets the object name "semilla_7" and the title "Seed 7". Rows follow the order of the
    // seeds in the result.
    const int fila = tabla->agregar_fila(QStringLiteral("semilla_") + semilla, QStringLiteral("Seed ") + semilla);
    tabla->poner_fila(fila, s.cifras.lados);
  }
  disposicion->addWidget(tabla);
  // Adds one line under the table, so the order of the calls below is the order on screen.
  const auto linea = [&](const QString& nombre_objeto, const QString& nombre, const QString& texto) {
    QLabel* l = etiqueta_evaluacion(resultado_, nombre_objeto);
    poner_etiqueta(l, contexto + QStringLiteral(", ") + nombre, texto);
    disposicion->addWidget(l);
  };
  // The number of hands is read from the first seed alone, and front() needs at least one seed to
  // be there.
  if (!r->semillas.empty()) {
    linea(QStringLiteral("manos"), QStringLiteral("hands replayed"),
          QStringLiteral("Hands replayed: %1").arg(r->semillas.front().cifras.jugadas));
  }
  linea(QStringLiteral("dispersion_tasa"), QStringLiteral("hit rate over the seeds"),
        QStringLiteral("Hit rate over the seeds: ") + texto_dispersion(r->tasa));
  linea(QStringLiteral("dispersion_inferior"), QStringLiteral("lower bound over the seeds"),
        QStringLiteral("Interval's lower bound over the seeds: ") + texto_dispersion(r->inferior));
  linea(QStringLiteral("veredicto"), QStringLiteral("verdict"), QString::fromStdString(r->veredicto));
  zona_resultado_->addWidget(resultado_);
}

}  // namespace quorvane
