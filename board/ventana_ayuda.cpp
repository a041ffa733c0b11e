/*
 * Composes the help as one HTML string and shows it in a label inside a window that fits it. The
 * text is built once, in the constructor, from the odds passed in; mostrar only places the window
 * and brings it to the front. It chooses a place beside the board while the window is hidden and
 * has no position set yet. A bare Escape closes the window, and other keys go on to QWidget.
 */
#include "board/ventana_ayuda.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "board/posicion_ventana.h"

namespace quorvane {
namespace {

constexpr int kAnchoTexto = 400;
constexpr int kSeparacion = 8;  // between the board's frame and the help's

// A no-break space keeps the sign with its figure.
QString porcentaje_html(double fraccion) { return QString::number(fraccion * 100.0, 'f', 2) + QStringLiteral("&nbsp;%"); }

}  // namespace

// The key descriptions are written out by hand and match what VentanaTablero::keyPressEvent does,
// so a key changed there has to be changed here as well.
QString texto_ayuda(const std::optional<ProbabilidadesJuego>& probabilidades) {
  QString html = QStringLiteral(
      "<p><b>Keys.</b> <b>P</b>, <b>T</b>, <b>B</b>: enter the hand just played, won by PLAYER, "
      "TIE or BANKER (as a click on its button). <b>Ctrl+Z</b> or <b>Backspace</b>: take back "
      "the newest hand entered since start or RESET. <b>F1</b>: this help. <b>F2</b>: the record of the "
      "calls. No key clears the board; the RESET button does.</p>"
      "<p><b>The call.</b> <b>BANKER</b> or <b>PLAYER</b> with a strength of 1 (weak) to 7 "
      "(strong), or <b>PASS</b> for no call: a small network's call for the next hand, retrained "
      "on the last 200 hands after each one (\"Training...\" meanwhile). <b>TIE</b> under it is "
      "the tie signal, raised by a separate evaluator that deals hands from a freshly shuffled "
      "eight-deck shoe; it stays off for five hands after start or RESET.</p>"
      "<p><b>The grid.</b> Each hand's marker judges it against the call on show when it was "
      "entered:</p>"
      "<table cellspacing=1>"
      "<tr><td>dot in the call's colour&nbsp;&nbsp;</td><td><b>hit</b>: the side called won</td></tr>"
      "<tr><td>cross in the call's colour&nbsp;&nbsp;</td><td><b>miss</b>: the other side won</td></tr>"
      "<tr><td>green dot</td><td>a tie, with TIE signalled</td></tr>"
      "<tr><td>slash</td><td>a tie against a side's call, or a side against TIE alone</td></tr>"
      "<tr><td>black dot</td><td><b>PASS</b>: nothing was called, nothing is judged</td></tr>"
      "</table>"
      "<p>PLAYER is blue, BANKER red; the first hand after start or RESET is a dot in its own "
      "colour (a tie's is green).</p>");
  // The three-argument form of arg replaces its markers in one pass, so the percent sign inside an
  // inserted figure cannot be taken for part of a marker. A fraction of 0.458597 is shown as 45.86
  // %.
  if (probabilidades) {
    html += QStringLiteral(
                "<p><b>The odds</b> of one hand from a full eight-deck shoe, exactly: BANKER wins "
                "<b>%1</b>, PLAYER wins <b>%2</b>, TIE <b>%3</b>.</p>")
                .arg(porcentaje_html(probabilidades->banker), porcentaje_html(probabilidades->player),
                     porcentaje_html(probabilidades->tie));
  }
  html += QStringLiteral(
      "<p>Hands are close to independent: what came before barely moves the odds of the next "
      "one. The call and the tie signal are not a proven edge; no call changes these odds.</p>");
  return html;
}

// Qt::Window gives the help a frame of its own although the board is its parent; as parent, the
// board also deletes it.
VentanaAyuda::VentanaAyuda(QWidget* tablero, const std::optional<ProbabilidadesJuego>& probabilidades)
    : QWidget(tablero, Qt::Window), texto_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Quorvane help"));
  texto_->setTextFormat(Qt::RichText);
  texto_->setText(texto_ayuda(probabilidades));
  texto_->setWordWrap(true);
  // A word-wrapped label has a definite height only once its width is set; the window's size
  // follows from it.
  texto_->setFixedWidth(kAnchoTexto);
  texto_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* disposicion = new QVBoxLayout(this);
  disposicion->addWidget(texto_);
  // Holds the window at its size hint, so it cannot be resized by hand and the sizeHint read in
  // mostrar is the size it opens at.
  disposicion->setSizeConstraint(QLayout::SetFixedSize);
}

QString VentanaAyuda::texto() const { return texto_->text(); }

void VentanaAyuda::mostrar() {
  // Qt sets WA_Moved once a widget has been given a position, so a window that was dragged and
  // then closed is not placed again.
  if (!isVisible() && !testAttribute(Qt::WA_Moved)) {
    // The first time: beside the board, so that both can be read at once, where the screen
    // has room on either side; else where the window system puts it.
    const QRect tablero = parentWidget()->frameGeometry();
    const QSize tamano = sizeHint();
    // The right side is listed first, then the left. QRect::right() is left + width - 1, hence the
    // + 1: a board frame at 100 and 341 wide has right() 440, and the help starts at 449. On the
    // left a help 420 wide would start at -328, outside a screen that begins at 0.
    mover_a_la_primera_que_quepa(*this, tamano,
                                 {QPoint(tablero.right() + 1 + kSeparacion, tablero.top()),
                                  QPoint(tablero.left() - kSeparacion - tamano.width(), tablero.top())});
  }
  mostrar_al_frente(*this);
}

void VentanaAyuda::keyPressEvent(QKeyEvent* evento) {
  if (evento->key() == Qt::Key_Escape && evento->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(evento);
}

}  // namespace quorvane
