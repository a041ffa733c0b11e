#include "board/accesible_lienzo.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "board/lienzo.h"

namespace quorvane {
namespace {

// One registered element. It holds no copy of the element: the canvas may grow its list,
// and a screen reader may keep the object after the canvas is gone (it is then invalid).
class ElementoLienzoAccesible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ElementoLienzoAccesible(Lienzo* lienzo, int indice) : lienzo_(lienzo), indice_(indice) {}

  bool isValid() const override {
    return lienzo_ != nullptr && indice_ >= 0 && static_cast<std::size_t>(indice_) < lienzo_->cantidad_accesibles();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return lienzo_ != nullptr ? lienzo_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return lienzo_ != nullptr ? QAccessible::queryAccessibleInterface(lienzo_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text tipo) const override {
    if (!isValid()) return {};
    const ElementoAccesible& e = elemento();
    switch (tipo) {
      case QAccessible::Name: return e.nombre ? e.nombre() : QString();
      case QAccessible::Value: return e.valor ? e.valor() : QString();
      case QAccessible::Description: return e.descripcion;
      case QAccessible::Accelerator: return e.tecla;
      default: return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid() || !elemento().zona) return {};
    const QRect zona = elemento().zona().toAlignedRect();
    if (zona.isEmpty()) return {};
    // The canvas is shown 1:1 from its viewport's corner.
    return QRect(lienzo_->viewport()->mapToGlobal(zona.topLeft()), zona.size());
  }
  QAccessible::Role role() const override { return isValid() ? elemento().rol : QAccessible::NoRole; }
  QAccessible::State state() const override {
    QAccessible::State estado;
    if (!isValid()) {
      estado.invalid = true;
      return estado;
    }
    estado.invisible = !lienzo_->isVisible();
    estado.readOnly = !elemento().pulsar;
    return estado;
  }

  void* interface_cast(QAccessible::InterfaceType tipo) override {
    if (tipo == QAccessible::ActionInterface && isValid() && elemento().pulsar) {
      return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
  }

  QStringList actionNames() const override {
    if (!isValid() || !elemento().pulsar) return {};
    return {pressAction()};
  }
  void doAction(const QString& accion) override {
    if (accion == pressAction() && isValid() && elemento().pulsar) elemento().pulsar();
  }
  QStringList keyBindingsForAction(const QString& accion) const override {
    if (accion != pressAction() || !isValid() || elemento().tecla.isEmpty()) return {};
    return {elemento().tecla};
  }

 private:
  const ElementoAccesible& elemento() const { return lienzo_->accesible(indice_); }

  QPointer<Lienzo> lienzo_;
  int indice_;
};

// The canvas: a pane whose children are its registered elements, in the order registered
// (the reading order), not its viewport and scroll bars.
class LienzoAccesible : public QAccessibleWidget {
 public:
  explicit LienzoAccesible(Lienzo* lienzo) : QAccessibleWidget(lienzo, QAccessible::Pane) {}

  int childCount() const override { return static_cast<int>(lienzo()->cantidad_accesibles()); }
  QAccessibleInterface* child(int indice) const override { return lienzo()->interfaz_accesible(indice); }
  int indexOfChild(const QAccessibleInterface* hijo) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (child(i) == hijo) return i;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = childCount() - 1; i >= 0; --i) {  // the topmost first, as the pointer picks
      QAccessibleInterface* hijo = child(i);
      if (hijo != nullptr && hijo->rect().contains(x, y)) return hijo;
    }
    return nullptr;
  }

 private:
  Lienzo* lienzo() const { return static_cast<Lienzo*>(widget()); }
};

QAccessibleInterface* fabrica(const QString& clase, QObject* objeto) {
  if (clase != QLatin1String(Lienzo::staticMetaObject.className())) return nullptr;
  auto* lienzo = qobject_cast<Lienzo*>(objeto);
  return lienzo != nullptr ? new LienzoAccesible(lienzo) : nullptr;
}

}  // namespace

void preparar_accesibilidad(Lienzo* lienzo) {
  static const bool instalada = [] {
    QAccessible::installFactory(&fabrica);
    return true;
  }();
  (void)instalada;
  // Qt makes a widget's accessible object, and keeps it, the first time anything about the
  // widget could be announced (a name set, a frame changed), even with no screen reader
  // attached: here that is while the canvas is being built, when it may be no more than a
  // QGraphicsView or the factory not yet installed. That object is dropped, so that the
  // next question gets the canvas's.
  QAccessibleInterface* hecha = QAccessible::queryAccessibleInterface(lienzo);
  if (hecha != nullptr && dynamic_cast<LienzoAccesible*>(hecha) == nullptr) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(hecha));
  }
}

QAccessibleInterface* crear_interfaz_elemento(Lienzo* lienzo, int indice) {
  return new ElementoLienzoAccesible(lienzo, indice);
}

}  // namespace quorvane
