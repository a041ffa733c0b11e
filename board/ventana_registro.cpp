#include "board/ventana_registro.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "board/panel_cifras.h"
#include "board/panel_evaluacion.h"
#include "board/posicion_ventana.h"

namespace quorvane {
namespace {

constexpr int kSeparacionRegistro = 8;  // between the board's frame and this one's
constexpr int kMarcoVentana = 40;        // room for the window system's title bar

}  // namespace

VentanaRegistro::VentanaRegistro(QWidget* tablero)
    : QWidget(tablero, Qt::Window),
      pestanas_(new QTabWidget(this)),
      esta_sesion_(new PanelCifras(QStringLiteral("This run"))),
      todas_(new PanelCifras(QStringLiteral("All runs kept"))),
      evaluacion_(new PanelEvaluacion) {
  setWindowTitle(QStringLiteral("Quorvane record"));
  setAccessibleName(QStringLiteral("Quorvane record"));
  esta_sesion_->setObjectName(QStringLiteral("esta_sesion"));
  todas_->setObjectName(QStringLiteral("todas"));
  evaluacion_->setObjectName(QStringLiteral("evaluacion"));
  pestanas_->addTab(esta_sesion_, QStringLiteral("This run"));
  pestanas_->addTab(todas_, QStringLiteral("All runs kept"));
  pestanas_->addTab(evaluacion_, QStringLiteral("Walk-forward"));
  pestanas_->setAccessibleName(QStringLiteral("Records"));

  auto* nota = new QLabel(this);
  nota->setObjectName(QStringLiteral("nota"));
  nota->setWordWrap(true);
  nota->setText(QStringLiteral(
      "Would following the calls have paid? A call pays only while its hit rate stays above "
      "break-even: 51.28\u00A0% for BANKER (it pays 0.95 to 1), 50\u00A0% for PLAYER. They count "
      "hands that were not a tie, which return the stake. Hands are close to independent, so a "
      "record shows an edge only when its whole 95\u00A0% interval lies above break-even."));
  nota->setAccessibleName(nota->text());

  auto* disposicion = new QVBoxLayout(this);
  disposicion->addWidget(nota);
  disposicion->addWidget(pestanas_, 1);
  refrescar();
}

void VentanaRegistro::poner_cifras(std::shared_ptr<const Cifras> esta_sesion, std::shared_ptr<const Cifras> todas) {
  cifras_esta_sesion_ = std::move(esta_sesion);
  cifras_todas_ = std::move(todas);
  // Hidden, a press pays only for keeping the figures.
  if (!isVisible()) {
    pendiente_ = true;
    return;
  }
  refrescar();
}

void VentanaRegistro::refrescar() {
  pendiente_ = false;
  esta_sesion_->poner_cifras(cifras_esta_sesion_);
  todas_->poner_cifras(cifras_todas_);
}

void VentanaRegistro::showEvent(QShowEvent* evento) {
  if (pendiente_) refrescar();
  QWidget::showEvent(evento);
}

void VentanaRegistro::mostrar() {
  if (!isVisible() && !testAttribute(Qt::WA_Moved)) {
    // The first time: beside the board, left of it where the screen has room (the help opens
    // on its right), else on its right; else against the right edge of the board's screen,
    // over as little of the board as it can; else where the window system puts it.
    if (pendiente_) refrescar();  // the size it needs depends on what it shows
    // As large as it asks to be, up to the screen: left to itself, Qt opens a window at two
    // thirds of the screen at most, which squeezes the table's rows into one another on a
    // 768-pixel screen.
    QSize tamano = sizeHint();
    if (const QScreen* pantalla = parentWidget()->screen())
      tamano = tamano.boundedTo(pantalla->availableGeometry().size() - QSize(0, kMarcoVentana));
    resize(tamano);
    const QRect tablero = parentWidget()->frameGeometry();
    std::vector<QPoint> esquinas = {QPoint(tablero.left() - kSeparacionRegistro - tamano.width(), tablero.top()),
                                    QPoint(tablero.right() + 1 + kSeparacionRegistro, tablero.top())};
    if (const QScreen* pantalla = parentWidget()->screen())
      esquinas.emplace_back(pantalla->availableGeometry().right() + 1 - tamano.width(), tablero.top());
    mover_a_la_primera_que_quepa(*this, tamano, esquinas);
  }
  mostrar_al_frente(*this);
}

void VentanaRegistro::keyPressEvent(QKeyEvent* evento) {
  if (evento->key() == Qt::Key_Escape && evento->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(evento);
}

}  // namespace quorvane
