// The record window as program control feeds it: the figures of this run and of the whole
// log follow presses and undos, and its Evaluate button runs the walk-forward evaluation
// over the log and shows each seed.
#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <QSpinBox>
#include <QPushButton>

#include "board/panel_cifras.h"
#include "board/panel_evaluacion.h"
#include "board/tablero.h"
#include "board/ventana_registro.h"
#include "tests/program_control/banco_pruebas.h"
#include "tests/walk_forward/apoyo_evaluacion.h"

namespace quorvane::pruebas {
namespace {

// Each test writes a log before arrancar(), so its hands predate the run, then opens the window
// through abrir() and checks the figures as label text. leido() looks a label up by object name; a
// missing one gives a readable marker in the failure message instead of a null dereference.
// No-break spaces become plain ones so that expectations can be typed normally. Results may arrive
// after the action that causes them, hence the waits before the checks.
std::string leido(const QWidget* padre, const char* nombre) {
  const auto* l = padre->findChild<QLabel*>(QString::fromLatin1(nombre));
  if (l == nullptr) return std::string("<no label ") + nombre + ">";
  return l->text().replace(QChar(0x00A0), QLatin1Char(' ')).toStdString();
}

class RegistroControl : public BancoPruebas {
 protected:
  VentanaRegistro* abrir() {
    tablero_->abrir_registro();
    QCoreApplication::processEvents();
    return tablero_->ventana_registro();
  }
};

TEST_F(RegistroControl, theWindowShowsThisRunAndTheWholeLogAsPlaysAreEnteredAndUndone) {
  // Ten hands from before the record existed, then two plays of this run.
  escribir_log(estado_->ARCHIVO_CSV, prueba::manos_al_azar(10, 8));
  arrancar();
  pulsar("player");
  esperar_calma();
  pulsar("banker");
  esperar_calma();
  VentanaRegistro* v = abrir();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(leido(v->panel_esta_sesion(), "jugadas"), "2");
  EXPECT_EQ(leido(v->panel_todas(), "jugadas"), "12");
  // rfind with position 0 is a starts-with test: only the leading count is fixed, and the space
  // after it keeps a figure such as 100 from passing.
  EXPECT_EQ(leido(v->panel_todas(), "sin_llamada").rfind("10 ", 0), 0u) << leido(v->panel_todas(), "sin_llamada");

  control_->deshacer_jugada();
  esperar_calma();
  // One undo must lower both figures, 2 to 1 and 12 to 11. The session figure is polled because
  // the window may refresh late.
  esperar_hasta([&] { return leido(v->panel_esta_sesion(), "jugadas") == "1"; });
  EXPECT_EQ(leido(v->panel_todas(), "jugadas"), "11");
}

TEST_F(RegistroControl, evaluateReplaysTheLogAndTheWindowShowsEachSeed) {
  escribir_log(estado_->ARCHIVO_CSV, prueba::manos_al_azar(20, 9));
  arrancar();
  control_->poner_evaluador(prueba::evaluador());
  PanelEvaluacion* p = abrir()->panel_evaluacion();
  p->semillas()->setValue(2);
  p->ultimas_manos()->setValue(4);
  p->boton_evaluar()->click();
  // Must hold before the wait: if the click started nothing, the wait below would end at once.
  ASSERT_TRUE(p->evaluando());
  esperar_hasta([&] { return !p->evaluando(); });
  EXPECT_NE(p->findChild<QWidget*>("resultado"), nullptr) << leido(p, "mensaje");
  EXPECT_EQ(leer_log(estado_->ARCHIVO_CSV).size(), 20u) << "the evaluation wrote into the log";
}

TEST_F(RegistroControl, withoutTheEvaluatorTheWindowSaysSoAndOffersTheButtonAgain) {
  escribir_log(estado_->ARCHIVO_CSV, prueba::manos_al_azar(30, 9));
  arrancar();
  control_->poner_evaluador(std::nullopt);
  PanelEvaluacion* p = abrir()->panel_evaluacion();
  p->boton_evaluar()->click();
  esperar_hasta([&] { return !p->evaluando(); });
  EXPECT_NE(leido(p, "mensaje").find("quorvane-evaluar"), std::string::npos) << leido(p, "mensaje");
  EXPECT_TRUE(p->boton_evaluar()->isEnabled());
  const auto lineas = lineas_.copia();
  // Exactly one line may carry the error prefix; the reason after the colon is left open.
  EXPECT_EQ(std::count_if(lineas.begin(), lineas.end(),
                          [](const std::string& l) { return l.rfind("ERROR: La evaluación no se pudo completar: ", 0) == 0; }),
            1);
}

}  // namespace
}  // namespace quorvane::pruebas
