// What a screen reader is told as the board changes. Qt sends accessibility notifications
// only while an assistive technology is attached, so this program runs under
// con_bus_accesibilidad.sh, on a display with the AT-SPI bus; an update handler takes the
// notifications in place of the bus.
#include <QAccessible>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

struct Aviso {
  QAccessible::Event tipo;
  QString nombre;  // of the element, when the notification came
  QString valor;   // a ValueChanged's own value
  bool operator==(const Aviso&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Aviso& a) {
  return os << "{" << (a.tipo == QAccessible::NameChanged ? "NameChanged" : a.tipo == QAccessible::ValueChanged ? "ValueChanged" : "other")
            << ", " << a.nombre.toStdString() << ", " << a.valor.toStdString() << "}";
}

std::vector<Aviso>* avisos = nullptr;
QAccessibleInterface* vigilado = nullptr;  // the canvas: only its children's notifications count

void recoger(QAccessibleEvent* evento) {
  QAccessibleInterface* interfaz = evento->accessibleInterface();
  if (avisos == nullptr || interfaz == nullptr || vigilado == nullptr || vigilado->indexOfChild(interfaz) < 0) return;
  QString valor;
  if (evento->type() == QAccessible::ValueChanged) {
    valor = static_cast<QAccessibleValueChangeEvent*>(evento)->value().toString();
  }
  avisos->push_back({evento->type(), interfaz->text(QAccessible::Name), valor});
}

Aviso nombre(const char* n) { return {QAccessible::NameChanged, n, {}}; }
Aviso valor(const char* n, const char* v) { return {QAccessible::ValueChanged, n, v}; }

TEST(AvisosAccesibles, everyChangeOfTheCallAndTheCountersIsAnnouncedOnceWithItsNewText) {
  // What must hold: a screen reader hears the new call as soon as it is on show (its name,
  // which readers speak, and its value), a counter as it changes, and nothing for what did
  // not change.
  QDeadlineTimer limite(30000);
  while (!QAccessible::isActive() && !limite.hasExpired()) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  ASSERT_TRUE(QAccessible::isActive()) << "Qt's accessibility did not come on: no AT-SPI bus?";

  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.ventana()));
  std::vector<Aviso> recibidos;
  avisos = &recibidos;
  vigilado = QAccessible::queryAccessibleInterface(t.canvas());
  const QAccessible::UpdateHandler anterior = QAccessible::installUpdateHandler(recoger);

  struct Paso {
    const char* que;
    std::function<void()> hacer;
    std::vector<Aviso> esperados;
  };
  const Paso pasos[] = {
      {"a call", [&] { t.actualizar_gui_con_prediccion("BANKER", 0.99); },
       {nombre("Call: BANKER, strength 7 of 7"), valor("Call: BANKER, strength 7 of 7", "BANKER, strength 7 of 7")}},
      {"the same call again", [&] { t.actualizar_gui_con_prediccion("BANKER", 0.98); }, {}},
      {"Training...", [&] { t.actualizar_gui_con_prediccion("Training...", 0.0); },
       {nombre("Call: Training..."), valor("Call: Training...", "Training...")}},
      {"a call with the tie signal", [&] {
         e.receptor.senal = 3;
         t.actualizar_gui_con_prediccion("PLAYER", 0.4);
       },
       {nombre("Call: PLAYER, strength 2 of 7"), valor("Call: PLAYER, strength 2 of 7", "PLAYER, strength 2 of 7"),
        nombre("Tie signal: TIE"), valor("Tie signal: TIE", "TIE")}},
      {"a press", [&] { e.clic({280, 80}); },
       {nombre("Total plays: 1"), valor("Total plays: 1", "1"), nombre("Banker: 1"), valor("Banker: 1", "1")}},
      {"the press taken back, with its call", [&] { t.deshacer_ultima_jugada(true); },
       {nombre("Total plays: 0"), valor("Total plays: 0", "0"), nombre("Banker: 0"), valor("Banker: 0", "0")}},
      {"the display emptied", [&] { t.borrar_display_prediccion(); },
       {nombre("Call: none"), valor("Call: none", "none"), nombre("Tie signal: none"), valor("Tie signal: none", "none")}},
  };
  for (const Paso& p : pasos) {
    recibidos.clear();
    p.hacer();
    EXPECT_EQ(recibidos, p.esperados) << p.que;
  }

  QAccessible::installUpdateHandler(anterior);
  avisos = nullptr;
  vigilado = nullptr;
}

}  // namespace
}  // namespace quorvane::prueba
