#pragma once
// The plot of a record's running hit rate: after each BANKER or PLAYER call on a hand that
// was not a tie, the hit rate so far (blue) inside its 95 % interval (a light blue band),
// always BANKER on the same hands so far (red) and their break-even (black), over the calls
// made. Painted with QPainter from Cifras::serie; a new record only schedules a repaint.
#include <QRectF>
#include <QWidget>
#include <memory>
#include <vector>

#include "call_record/cifras.h"

namespace quorvane {

class GraficoRegistro : public QWidget {
 public:
  explicit GraficoRegistro(QWidget* padre = nullptr);

  // The record to plot (its `serie`); schedules one repaint, which Qt folds with any other
  // before it paints. Nothing or an empty series draws the empty plot and says why.
  void poner_cifras(std::shared_ptr<const Cifras> cifras);

  // The rates the plot shows for `serie`, bottom and top, in steps of 5 % inside [0, 1]:
  // every line and the band from the 30th call on (from the middle of a shorter series), so
  // that the first calls, which swing widely, do not squeeze the rest; what lies outside is
  // cut at the plot's edges. [0, 1] for an empty series.
  struct Rango {
    double inferior = 0.0;
    double superior = 1.0;
  };
  static Rango rango_vertical(const std::vector<PuntoSerie>& serie);

  // Where the plot area is in the widget, and where a rate and a call fall in it (for the
  // series on show).
  QRectF zona() const;
  double y_de(double tasa) const;
  double x_de(long llamada) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The colours, for tests to tell the band and lines apart.
  static QColor color_banda();
  static QColor color_tasa();
  static QColor color_siempre_banker();
  static QColor color_equilibrio();

 protected:
  void paintEvent(QPaintEvent* evento) override;

 private:
  const std::vector<PuntoSerie>& serie() const;

  std::shared_ptr<const Cifras> cifras_;
  Rango rango_;
};

}  // namespace quorvane
