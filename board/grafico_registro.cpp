/*
 * Turns a series of running rates into a painted plot. poner_cifras keeps the shared record,
 * derives the vertical range from it and schedules a repaint; paintEvent later draws from those
 * two. zona, x_de and y_de map calls and rates to widget coordinates from the current size, so a
 * resize needs nothing recomputed. Record and range must change together, or the curves would be
 * drawn on another record's scale. Painting runs from back to front: grid, band, lines, frame,
 * then the call numbers and the legend.
 */
#include "board/grafico_registro.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "board/tabla_tasas.h"

namespace quorvane {
namespace {

// Room around the plot area for the rates' labels (left), the calls' (under it) and the legend.
constexpr int kMargenIzquierdo = 50;
constexpr int kMargenDerecho = 16;
constexpr int kMargenSuperior = 12;
constexpr int kMargenInferior = 44;
constexpr int kPasos = 20;  // the range moves in steps of 1/20 = 5 %
// The frame stands this far outside the rates' area, so that a rate of 0 or 100 % (a first
// hit, a TIE-free record) is drawn whole instead of under the frame.
constexpr double kHolgura = 4;

// Static, so that serie() can hand out a reference even when there is no record.
const std::vector<PuntoSerie>& serie_vacia() {
  static const std::vector<PuntoSerie> vacia;
  return vacia;
}

// Which points are drawn: all of them up to two per pixel column, else every k-th and the
// last, so that a long record costs no more to paint than the widget is wide.
std::vector<std::size_t> puntos_dibujados(std::size_t n, double ancho) {
  // With a plot 394 px wide the limit is 788 points. A series of 2000 then takes step (2000 + 787)
  // / 788 = 3: indices 0, 3, ... 1998, and 1999 is added below so that the lines end at the latest
  // rates.
  const std::size_t maximo = std::max<std::size_t>(2, std::size_t(2.0 * std::max(1.0, ancho)));
  const std::size_t paso = n <= maximo ? 1 : (n + maximo - 1) / maximo;
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < n; i += paso) indices.push_back(i);
  if (!indices.empty() && indices.back() != n - 1) indices.push_back(n - 1);
  return indices;
}

QString resumen(const std::vector<PuntoSerie>& serie) {
  if (serie.empty()) return QStringLiteral("No BANKER or PLAYER call yet on a hand that was not a tie.");
  const PuntoSerie& p = serie.back();
  return QStringLiteral("After %1 %2: hit rate %3 (95 % interval %4), always BANKER %5, break-even %6.")
      .arg(p.llamada)
      .arg(p.llamada == 1 ? QStringLiteral("call") : QStringLiteral("calls"))
      .arg(texto_porcentaje(p.tasa), texto_intervalo(p.intervalo), texto_porcentaje(p.siempre_banker),
           texto_porcentaje(p.equilibrio));
}

}  // namespace

GraficoRegistro::GraficoRegistro(QWidget* padre) : QWidget(padre) {
  setAccessibleName(QStringLiteral("Running hit rate"));
  setAccessibleDescription(resumen(serie()));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor GraficoRegistro::color_banda() { return QColor(0xC6, 0xDB, 0xF5); }
QColor GraficoRegistro::color_tasa() { return QColor(0x1F, 0x4E, 0xC8); }
QColor GraficoRegistro::color_siempre_banker() { return QColor(0xCC, 0x00, 0x00); }
QColor GraficoRegistro::color_equilibrio() { return QColor(0x00, 0x00, 0x00); }

QSize GraficoRegistro::sizeHint() const { return {460, 200}; }
QSize GraficoRegistro::minimumSizeHint() const { return {300, 120}; }

const std::vector<PuntoSerie>& GraficoRegistro::serie() const { return cifras_ ? cifras_->serie : serie_vacia(); }

void GraficoRegistro::poner_cifras(std::shared_ptr<const Cifras> cifras) {
  cifras_ = std::move(cifras);
  // serie() reads cifras_, so the range and the description are worked out after the assignment.
  rango_ = rango_vertical(serie());
  setAccessibleDescription(resumen(serie()));
  update();
}

GraficoRegistro::Rango GraficoRegistro::rango_vertical(const std::vector<PuntoSerie>& serie) {
  if (serie.empty()) return {};
  // A series of 100 starts at index 29, the 30th call; one of 10 starts at index 5. The start is
  // below the size of any series that is not empty, so at least one point is read.
  const std::size_t desde = std::min<std::size_t>(29, serie.size() / 2);
  // The limits start crossed, so that the first point read sets both.
  double bajo = 1.0, alto = 0.0;
  for (std::size_t i = desde; i < serie.size(); ++i) {
    const PuntoSerie& p = serie[i];
    bajo = std::min({bajo, p.intervalo.inferior, p.tasa, p.siempre_banker, p.equilibrio});
    alto = std::max({alto, p.intervalo.superior, p.tasa, p.siempre_banker, p.equilibrio});
  }
  // A rate already on a step stays on it: 0.5 is not widened to 0.45.
  int abajo = std::clamp(int(std::floor(bajo * kPasos + 1e-9)), 0, kPasos);
  // A top of 0.62 is 12.4 steps and goes up to 13, or 65 %. The 1e-9 keeps a product a hair above
  // a whole step from being lifted to the next.
  int arriba = std::clamp(int(std::ceil(alto * kPasos - 1e-9)), 0, kPasos);
  // At least 10 %, so that a record whose lines coincide still has a scale.
  if (arriba - abajo < 2) {
    // The top moves first and the bottom makes up what the limit at 100 % cut off: 10 and 10
    // become 10 and 12, while 20 and 20 become 18 and 20. The span is thus never zero, which y_de
    // relies on as its divisor.
    arriba = std::min(kPasos, abajo + 2);
    abajo = std::max(0, arriba - 2);
  }
  return {double(abajo) / kPasos, double(arriba) / kPasos};
}

QRectF GraficoRegistro::zona() const {
  // The floor of 1 keeps the area from turning inside out when the widget is smaller than its
  // margins.
  return QRectF(kMargenIzquierdo, kMargenSuperior, std::max(1, width() - kMargenIzquierdo - kMargenDerecho),
                std::max(1, height() - kMargenSuperior - kMargenInferior));
}

double GraficoRegistro::y_de(double tasa) const {
  const QRectF z = zona();
  // Widget y grows downwards, hence the subtraction from the bottom: on a range of 0.40 to 0.60, a
  // rate of 0.45 lies a quarter of the way up. Rates outside the range are not clamped here;
  // paintEvent clips them.
  return z.bottom() - (tasa - rango_.inferior) / (rango_.superior - rango_.inferior) * z.height();
}

double GraficoRegistro::x_de(long llamada) const {
  const QRectF z = zona();
  const std::size_t n = serie().size();
  // A single call goes in the middle, which also avoids dividing by n - 1 = 0.
  if (n <= 1) return z.center().x();
  return z.left() + double(llamada - 1) / double(n - 1) * z.width();
}

void GraficoRegistro::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF z = zona();
  const QRectF marco = z.adjusted(-kHolgura, -kHolgura, kHolgura, kHolgura);
  const std::vector<PuntoSerie>& s = serie();
  QFont pequena = font();
  // A font sized in pixels reports a point size of -1; the floor keeps the size valid.
  pequena.setPointSizeF(std::max(6.0, pequena.pointSizeF() * 0.85));
  p.setFont(pequena);
  const QFontMetrics medidas(pequena);

  p.fillRect(marco, Qt::white);

  // Rate lines and their labels: every 5 % on a narrow range, 10 % or 20 % on wider ones.
  const int pasos = int(std::lround((rango_.superior - rango_.inferior) * kPasos));
  const int cada = pasos <= 6 ? 1 : pasos <= 12 ? 2 : 4;
  for (int k = int(std::lround(rango_.inferior * kPasos)); k <= int(std::lround(rango_.superior * kPasos)); ++k) {
    // Multiples are counted from 0 %, not from the bottom of the range: 45 to 85 % is 8 steps, so
    // every second one is labelled, starting at 50 %.
    if (k % cada != 0) continue;
    const double y = y_de(double(k) / kPasos);
    p.setPen(QColor(0xE2, 0xE2, 0xE2));
    p.drawLine(QPointF(marco.left(), y), QPointF(marco.right(), y));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(0, y - medidas.height() / 2.0, marco.left() - 4, medidas.height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1\u00A0%").arg(k * 100 / kPasos));
  }

  if (s.empty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(z, Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("No BANKER or PLAYER call yet\non a hand that was not a tie"));
  } else {
    p.save();
    // Early calls may lie outside the range, so the band and lines are cut at the frame.
    p.setClipRect(marco);
    const std::vector<std::size_t> indices = puntos_dibujados(s.size(), z.width());
    // The band: the upper bounds left to right, then the lower ones back.
    p.setPen(Qt::NoPen);
    p.setBrush(color_banda());
    // One point has no width to fill, so its interval becomes a bar 10 px wide.
    if (s.size() == 1) {
      const double x = x_de(1);
      p.drawRect(QRectF(QPointF(x - 5, y_de(s[0].intervalo.superior)), QPointF(x + 5, y_de(s[0].intervalo.inferior))));
    } else {
      QPolygonF banda;
      for (std::size_t i : indices) banda << QPointF(x_de(s[i].llamada), y_de(s[i].intervalo.superior));
      for (auto i = indices.rbegin(); i != indices.rend(); ++i)
        banda << QPointF(x_de(s[*i].llamada), y_de(s[*i].intervalo.inferior));
      p.drawPolygon(banda);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The member pointer picks which rate to trace, so the three lines share this code; a lone
    // call is drawn as a dash 24 px long.
    const auto linea = [&](double PuntoSerie::*campo, QColor color, double grosor) {
      p.setPen(QPen(color, grosor));
      if (s.size() == 1) {
        const double x = x_de(1), y = y_de(s[0].*campo);
        p.drawLine(QPointF(x - 12, y), QPointF(x + 12, y));
        return;
      }
      QPolygonF trazo;
      for (std::size_t i : indices) trazo << QPointF(x_de(s[i].llamada), y_de(s[i].*campo));
      p.drawPolyline(trazo);
    };
    linea(&PuntoSerie::equilibrio, color_equilibrio(), 1.2);
    linea(&PuntoSerie::siempre_banker, color_siempre_banker(), 1.2);
    // Drawn last, so that the hit rate stays visible where the lines coincide.
    linea(&PuntoSerie::tasa, color_tasa(), 2.0);
    if (s.size() == 1) {
      p.setBrush(color_tasa());
      p.drawEllipse(QPointF(x_de(1), y_de(s[0].tasa)), 3, 3);
    }
    // Ends the clip, without which the labels and legend below the frame would not show.
    p.restore();
  }

  p.setPen(QColor(0x80, 0x80, 0x80));
  p.setBrush(Qt::NoBrush);
  p.drawRect(marco);

  // The calls under the plot, then the legend.
  p.setPen(palette().color(QPalette::WindowText));
  const double y_llamadas = marco.bottom() + 2;
  const QString ultima = s.empty() ? QString() : QString::number(s.back().llamada);
  // Left out for a single call, whose own number is already centred under the plot.
  if (s.size() > 1) p.drawText(QRectF(z.left() - 20, y_llamadas, 40, medidas.height()), Qt::AlignHCenter, QStringLiteral("1"));
  if (!s.empty()) {
    p.drawText(QRectF(x_de(long(s.size())) - 40, y_llamadas, 80, medidas.height()), Qt::AlignHCenter, ultima);
  }
  p.drawText(QRectF(z.left(), y_llamadas, z.width(), medidas.height()), Qt::AlignHCenter,
             s.size() > 1 ? QStringLiteral("calls") : QString());
  const double y_leyenda = y_llamadas + medidas.height() + 3;
  double x = z.left();
  // Each entry moves x on past itself, so the order of the calls is the order on screen: a text 40
  // px wide puts the next sample 20 + 40 + 12 = 72 px further right.
  const auto entrada = [&](QColor color, bool banda, const QString& texto) {
    const QRectF muestra(x, y_leyenda + medidas.height() / 2.0 - (banda ? 4 : 1), 16, banda ? 8 : 2);
    p.fillRect(muestra, color);
    x += 20;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QPointF(x, y_leyenda + medidas.ascent()), texto);
    x += medidas.horizontalAdvance(texto) + 12;
  };
  entrada(color_tasa(), false, QStringLiteral("hit rate"));
  entrada(color_banda(), true, QStringLiteral("95\u00A0% interval"));
  entrada(color_siempre_banker(), false, QStringLiteral("always BANKER"));
  entrada(color_equilibrio(), false, QStringLiteral("break-even"));
}

}  // namespace quorvane
