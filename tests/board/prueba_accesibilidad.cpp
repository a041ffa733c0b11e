// What a screen reader finds in the window: the outcome buttons, the call, the tie signal
// and the counters as children of the canvas with their names and values, RESET as a
// button, and the outcome buttons' press action.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <gtest/gtest.h>

#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

QAccessibleInterface* hijo_llamado(QAccessibleInterface* padre, const QString& nombre) {
  for (int i = 0; i < padre->childCount(); ++i) {
    QAccessibleInterface* hijo = padre->child(i);
    if (hijo != nullptr && hijo->text(QAccessible::Name) == nombre) return hijo;
  }
  return nullptr;
}

// The canvas's children as (role, name, value), in order.
struct Hijo {
  QAccessible::Role rol;
  QString nombre;
  QString valor;
  bool operator==(const Hijo&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Hijo& h) {
  return os << "{" << h.rol << ", " << h.nombre.toStdString() << ", " << h.valor.toStdString() << "}";
}
std::vector<Hijo> hijos(QAccessibleInterface* lienzo) {
  std::vector<Hijo> lista;
  for (int i = 0; i < lienzo->childCount(); ++i) {
    QAccessibleInterface* h = lienzo->child(i);
    lista.push_back({h->role(), h->text(QAccessible::Name), h->text(QAccessible::Value)});
    EXPECT_EQ(lienzo->indexOfChild(h), i);
    EXPECT_EQ(h->parent(), lienzo);
  }
  return lista;
}

TEST(Accesibilidad, theTreeNamesTheButtonsTheCallAndTheCountersWithTheirValues) {
  // What must hold: walking the window's accessible tree a screen reader finds every control
  // and value the canvas draws, and what it reads follows the board.
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  QAccessibleInterface* ventana = QAccessible::queryAccessibleInterface(t.ventana());
  ASSERT_NE(ventana, nullptr);
  EXPECT_EQ(ventana->text(QAccessible::Name), "Zentharo");
  QAccessibleInterface* reset = hijo_llamado(ventana, "RESET");
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->role(), QAccessible::Button);
  EXPECT_FALSE(reset->text(QAccessible::Description).isEmpty());
  QAccessibleInterface* lienzo = hijo_llamado(ventana, "Board");
  ASSERT_NE(lienzo, nullptr);

  using R = QAccessible::Role;
  const std::vector<Hijo> al_empezar = {
      {R::Button, "PLAYER", ""},          {R::Button, "TIE", ""},
      {R::Button, "BANKER", ""},          {R::StaticText, "Call: none", "none"},
      {R::StaticText, "Tie signal: none", "none"}, {R::StaticText, "Total plays: 0", "0"},
      {R::StaticText, "Banker: 0", "0"},  {R::StaticText, "Player: 0", "0"},
      {R::StaticText, "Tie: 0", "0"}};
  EXPECT_EQ(hijos(lienzo), al_empezar);

  for (const char* tipo : {"banker", "banker", "tie"}) t.agregar_jugada(tipo);
  e.receptor.senal = 5;
  t.actualizar_gui_con_prediccion("PLAYER", 0.6);  // level 4
  const std::vector<Hijo> despues = {
      {R::Button, "PLAYER", ""},           {R::Button, "TIE", ""},
      {R::Button, "BANKER", ""},           {R::StaticText, "Call: PLAYER, strength 4 of 7", "PLAYER, strength 4 of 7"},
      {R::StaticText, "Tie signal: TIE", "TIE"}, {R::StaticText, "Total plays: 3", "3"},
      {R::StaticText, "Banker: 2", "2"},   {R::StaticText, "Player: 0", "0"},
      {R::StaticText, "Tie: 1", "1"}};
  EXPECT_EQ(hijos(lienzo), despues);

  // The call's other shapes.
  struct Caso {
    const char* texto;
    double confianza;
    const char* valor;
  };
  e.receptor.senal = 0;
  for (const Caso& c : {Caso{"Training...", 0.0, "Training..."}, Caso{"BANKER", 0.97, "BANKER, strength 7 of 7"},
                        Caso{"BANKER", 0.1, "PASS"}}) {
    t.actualizar_gui_con_prediccion(c.texto, c.confianza);
    EXPECT_EQ(lienzo->child(3)->text(QAccessible::Value), c.valor) << c.texto << " " << c.confianza;
    EXPECT_EQ(lienzo->child(4)->text(QAccessible::Value), "none");
  }
  t.borrar_display_prediccion();
  EXPECT_EQ(lienzo->child(3)->text(QAccessible::Name), "Call: none");
}

TEST(Accesibilidad, aButtonLiesOverItsHitBoxAndItsPressActionEntersOnePlay) {
  // What must hold: a screen reader can find a button under a point and press it, which
  // enters the play exactly as a click or its key does.
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.ventana()));
  QAccessibleInterface* lienzo = QAccessible::queryAccessibleInterface(t.canvas());
  ASSERT_NE(lienzo, nullptr);
  struct Caso {
    int indice;
    QPoint dentro;  // window coordinates
    const char* jugada;
    const char* tecla;
  };
  for (const Caso& c : {Caso{0, {60, 80}, "PLAYER", "P"}, Caso{1, {160, 80}, "TIE", "T"}, Caso{2, {280, 80}, "BANKER", "B"}}) {
    SCOPED_TRACE(c.jugada);
    QAccessibleInterface* boton = lienzo->child(c.indice);
    ASSERT_NE(boton, nullptr);
    EXPECT_EQ(lienzo->childAt(t.ventana()->mapToGlobal(c.dentro).x(), t.ventana()->mapToGlobal(c.dentro).y()), boton);
    EXPECT_TRUE(boton->rect().contains(t.ventana()->mapToGlobal(c.dentro)));
    QAccessibleActionInterface* accion = boton->actionInterface();
    ASSERT_NE(accion, nullptr);
    EXPECT_EQ(accion->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_EQ(accion->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{c.tecla});
    e.receptor.jugadas.clear();
    accion->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(e.receptor.jugadas, std::vector<std::string>{c.jugada});
  }
  EXPECT_EQ(t.total_jugadas, 3);
  // The values have no action.
  EXPECT_EQ(lienzo->child(3)->actionInterface(), nullptr);
  EXPECT_EQ(lienzo->child(5)->actionInterface(), nullptr);
}

}  // namespace
}  // namespace quorvane::prueba
