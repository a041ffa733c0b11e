#pragma once
// The RESET push button: rounded face (radius 8) with a 2 px black border, light grey at
// rest and gray70 under the pointer, the rectangle outside the rounded corners filled
// light grey. It never takes the keyboard focus, so no key can trigger it.
#include <QPushButton>

namespace quorvane {

class BotonReset : public QPushButton {
  Q_OBJECT

 public:
  explicit BotonReset(QWidget* padre);

  bool resaltado() const { return encima_; }  // pointer over the button
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* evento) override;
  void enterEvent(QEnterEvent* evento) override;
  void leaveEvent(QEvent* evento) override;

 private:
  bool encima_ = false;
};

}  // namespace quorvane
