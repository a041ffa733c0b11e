#pragma once
// What a screen reader is told of the canvas. Its items are not widgets, so the canvas's
// accessible object has as its children the controls and values the board registers on it
// (Lienzo::agregar_accesible), each with a role, a name, a value and a description, and for
// a button the press action. The children's objects are made when a screen reader first
// asks for them.
#include <QAccessible>
#include <QRectF>
#include <QString>
#include <functional>

class QAccessibleInterface;

namespace quorvane {

class Lienzo;

// One child of the canvas's accessible object.
struct ElementoAccesible {
  QAccessible::Role rol = QAccessible::StaticText;
  // What a screen reader says, the value included ("Banker: 3"): readers speak a label's
  // name, and a changed name is what they announce.
  std::function<QString()> nombre;
  std::function<QString()> valor;  // the value alone ("3"); none for a button
  QString descripcion;
  std::function<QRectF()> zona;    // canvas coordinates; empty when not on show
  std::function<void()> pulsar;    // a button's press; none for a value
  QString tecla;                   // the key that does the same as the press
};

// Installs once the factory that gives every Lienzo its accessible object, and makes sure
// `lienzo` gets it. Lienzo's constructor calls it last.
void preparar_accesibilidad(Lienzo* lienzo);

// The accessible object of the canvas's element `indice`, not yet registered with Qt's
// cache (Lienzo::interfaz_accesible registers it and deletes it with the canvas).
QAccessibleInterface* crear_interfaz_elemento(Lienzo* lienzo, int indice);

}  // namespace quorvane
