/*
 * Turns an evaluation result into a picture with axes, curves and a legend. geometria_grafico
 * first fixes the ranges, and its x() and y() then turn call numbers and rates into pixels for the
 * drawing on a Trama. Order decides what stays visible, since later strokes cover earlier ones:
 * grid, band, reference lines, seed lines, frame, legend. The median seed is picked by the same
 * function for the ranges and for the drawing, so the band is the one the y range was computed
 * around. The PNG step draws, saves under a temporary name and renames.
 */
#include "walk_forward/grafico.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <string>

namespace quorvane {

namespace {

constexpr Color kBlanco{255, 255, 255};
constexpr Color kRejilla{225, 225, 225};
constexpr Color kEjes{60, 60, 60};
constexpr long kDesdeLlamada = 30;  // the y range is set by the lines from this call on
constexpr double kPasoY = 0.05;
constexpr int kEscalaTexto = 2;

// The palette wraps around: with its nine colours, the tenth seed is drawn like the first.
Color color_semilla(std::size_t i) { return COLOR_SEMILLAS[i % (sizeof COLOR_SEMILLAS / sizeof COLOR_SEMILLAS[0])]; }

// A value of the series at a fractional call, by straight lines between the calls.
template <typename Valor>
double interpolar(const std::vector<PuntoSerie>& serie, double llamada, Valor valor) {
  // NAN stands for "no value", as an empty series has no point to read.
  if (serie.empty()) return NAN;
  if (llamada <= 1.0) return valor(serie.front());
  // Besides holding the last value, this return keeps serie[i + 1] below inside the vector. Call
  // 2.25 gives i = 1 and t = 0.25: three quarters of call 2 and one quarter of call 3.
  if (llamada >= double(serie.size())) return valor(serie.back());
  const std::size_t i = std::size_t(llamada) - 1;  // serie[i] is call i + 1
  const double t = llamada - double(i + 1);
  return valor(serie[i]) * (1.0 - t) + valor(serie[i + 1]) * t;
}

// A step of 1, 2 or 5 times a power of ten that cuts `alcance` into about `partes`.
long paso_redondo(long alcance, int partes) {
  // The floor of 1 keeps the logarithm at zero or above, so the step is at least one call. For 430
  // calls in 8 parts the raw step is 53.75, the power 10, and the first multiple to reach it is 10
  // x 10 = 100.
  const double bruto = std::max(1.0, double(alcance) / partes);
  const double potencia = std::pow(10.0, std::floor(std::log10(bruto)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * potencia >= bruto) return std::max(1L, long(m * potencia));
  return long(10 * potencia);
}

}  // namespace

double GeometriaGrafico::x(double llamada) const {
  // With a single call the division below would be by zero, so the call sits on the left edge.
  if (llamadas <= 1) return izquierda;
  return izquierda + (llamada - 1.0) * double(derecha - izquierda) / double(llamadas - 1);
}

// Pixel rows grow downwards, so y_min lands on `abajo` and y_max on `arriba`. With the default
// ranges, a rate of 0.5 gives 490 - 0.1 * 430 / 0.2 = row 275. Values outside the range are not
// clamped; the drawing relies on clipping for them.
double GeometriaGrafico::y(double tasa) const { return abajo - (tasa - y_min) * double(abajo - arriba) / (y_max - y_min); }

int semilla_mediana(const ResultadoEvaluacion& r) {
  if (r.semillas.empty()) return -1;
  std::vector<int> orden(r.semillas.size());
  for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = int(i);
  // Indices are sorted instead of the results, and stably, so seeds with equal rates keep their
  // order.
  std::stable_sort(orden.begin(), orden.end(), [&](int a, int b) {
    return r.semillas[std::size_t(a)].cifras.lados.tasa < r.semillas[std::size_t(b)].cifras.lados.tasa;
  });
  // Four seeds give (4 - 1) / 2 = 1, the second lowest.
  return orden[(orden.size() - 1) / 2];
}

GeometriaGrafico geometria_grafico(const ResultadoEvaluacion& r) {
  GeometriaGrafico g;
  // Starts inverted, so the first rate included replaces both ends.
  double bajo = 1.0, alto = 0.0;
  const auto incluir = [&](double v) {
    if (!std::isfinite(v)) return;
    bajo = std::min(bajo, v);
    alto = std::max(alto, v);
  };
  const int mediana = semilla_mediana(r);
  for (std::size_t s = 0; s < r.semillas.size(); ++s) {
    const std::vector<PuntoSerie>& serie = r.semillas[s].cifras.serie;
    g.llamadas = std::max(g.llamadas, long(serie.size()));
    // A short series keeps its second half.
    const std::size_t desde = std::min(std::size_t(kDesdeLlamada) - 1, serie.size() / 2);
    // Index 29 is call 30. A series of 40 calls starts at index 20 instead, and an empty one skips
    // the loop.
    for (std::size_t i = desde; i < serie.size(); ++i) {
      incluir(serie[i].tasa);
      // The band and reference lines are drawn for this seed alone, so other seeds' intervals must
      // not stretch the axis.
      if (int(s) == mediana) {
        incluir(serie[i].intervalo.inferior);
        incluir(serie[i].intervalo.superior);
        incluir(serie[i].siempre_banker);
        incluir(serie[i].equilibrio);
      }
    }
  }
  incluir(EQUILIBRIO_PLAYER);
  incluir(EQUILIBRIO_BANKER);
  // The 0.005 margin keeps a curve off the frame: a lowest value of 0.4668 becomes 0.4618 and
  // rounds down to 0.45.
  g.y_min = std::max(0.0, std::floor((bajo - 0.005) / kPasoY) * kPasoY);
  g.y_max = std::min(1.0, std::ceil((alto + 0.005) / kPasoY) * kPasoY);
  if (g.y_max - g.y_min < 2 * kPasoY - 1e-9) {
    const double centro = (g.y_min + g.y_max) / 2;
    g.y_min = std::max(0.0, std::floor((centro - kPasoY) / kPasoY + 1e-9) * kPasoY);
    g.y_max = std::min(1.0, g.y_min + 2 * kPasoY);
  }
  return g;
}

Trama dibujar_grafico(const ResultadoEvaluacion& r) {
  const GeometriaGrafico g = geometria_grafico(r);
  Trama t(g.ancho, g.alto, kBlanco);
  const int mediana = semilla_mediana(r);

  // Grid and labels: every 5 % (10 % past a range of 50 %), calls in round steps.
  const double paso_y = g.y_max - g.y_min > 0.5 + 1e-9 ? 2 * kPasoY : kPasoY;
  // The tolerance keeps the top grid line when the repeated additions overshoot y_max by a
  // rounding error.
  for (double v = g.y_min; v <= g.y_max + 1e-9; v += paso_y) {
    const int y = int(std::lround(g.y(v)));
    t.rectangulo(g.izquierda, y, g.derecha, y, kRejilla);
    const std::string etiqueta = std::to_string(int(std::lround(v * 100))) + "%";
    t.texto(g.izquierda - 8 - Trama::ancho_texto(etiqueta, kEscalaTexto), y - Trama::kAltoLetra * kEscalaTexto / 2,
            etiqueta, kEjes, kEscalaTexto);
  }
  const long paso_x = paso_redondo(g.llamadas, 8);
  for (long k = paso_x; k <= g.llamadas; k += paso_x) {
    const int x = int(std::lround(g.x(double(k))));
    t.rectangulo(x, g.arriba, x, g.abajo, kRejilla);
    const std::string etiqueta = std::to_string(k);
    t.texto(x - Trama::ancho_texto(etiqueta, kEscalaTexto) / 2, g.abajo + 8, etiqueta, kEjes, kEscalaTexto);
  }
  t.texto((g.izquierda + g.derecha - Trama::ancho_texto("CALLS", kEscalaTexto)) / 2, g.abajo + 26, "CALLS", kEjes,
          kEscalaTexto);

  // The y range ignores the first calls, so their points can fall outside the plot area and must
  // be cut there.
  t.cortar(g.izquierda, g.arriba, g.derecha, g.abajo);
  if (mediana >= 0) {
    const std::vector<PuntoSerie>& serie = r.semillas[std::size_t(mediana)].cifras.serie;
    if (!serie.empty()) {
      // The band, one pixel column at a time.
      for (int x = g.izquierda; x <= g.derecha; ++x) {
        // The inverse of GeometriaGrafico::x: from a pixel column back to a fractional call.
        const double llamada = g.llamadas <= 1 ? 1.0 : 1.0 + double(x - g.izquierda) * double(g.llamadas - 1) / double(g.derecha - g.izquierda);
        // This seed may have made fewer calls than the longest one, and its band ends at its own
        // last call.
        if (llamada > double(serie.size())) break;
        const double inf = interpolar(serie, llamada, [](const PuntoSerie& p) { return p.intervalo.inferior; });
        const double sup = interpolar(serie, llamada, [](const PuntoSerie& p) { return p.intervalo.superior; });
        t.rectangulo(x, int(std::lround(g.y(sup))), x, int(std::lround(g.y(inf))), COLOR_BANDA);
      }
      // Segment i joins calls i and i + 1, stored at i - 1 and i, so a series of one point draws
      // no line.
      for (std::size_t i = 1; i < serie.size(); ++i) {
        const double xa = g.x(double(i)), xb = g.x(double(i + 1));
        t.linea(xa, g.y(serie[i - 1].equilibrio), xb, g.y(serie[i].equilibrio), COLOR_EQUILIBRIO, 2);
        t.linea(xa, g.y(serie[i - 1].siempre_banker), xb, g.y(serie[i].siempre_banker), COLOR_SIEMPRE_BANKER, 2);
      }
    }
  }
  // Every seed's line, the median seed's last so that it lies on top.
  for (std::size_t n = 0; n < r.semillas.size(); ++n) {
    // Starts just after the median seed and wraps: with four seeds and median 1 the order is 2, 3,
    // 0, 1.
    const std::size_t s = (std::size_t(mediana) + 1 + n) % r.semillas.size();
    const std::vector<PuntoSerie>& serie = r.semillas[s].cifras.serie;
    for (std::size_t i = 1; i < serie.size(); ++i)
      t.linea(g.x(double(i)), g.y(serie[i - 1].tasa), g.x(double(i + 1)), g.y(serie[i].tasa), color_semilla(s),
              int(s) == mediana ? 3 : 2);
  }
  // The legend lies above the plot area, so the clipping has to end before it is drawn.
  t.cortar_nada();
  t.rectangulo(g.izquierda, g.arriba, g.derecha, g.arriba, kEjes);
  t.rectangulo(g.izquierda, g.abajo, g.derecha, g.abajo, kEjes);
  t.rectangulo(g.izquierda, g.arriba, g.izquierda, g.abajo, kEjes);
  t.rectangulo(g.derecha, g.arriba, g.derecha, g.abajo, kEjes);

  // Legend along the top.
  int x = g.izquierda;
  const int y = 20;
  // Each entry moves the captured `x` past its own text, so the order of the calls below is the
  // order on screen.
  const auto entrada = [&](Color c, bool banda, const std::string& texto) {
    if (banda) {
      t.rectangulo(x, y, x + 24, y + 13, c);
    } else {
      t.rectangulo(x, y + 6, x + 24, y + 8, c);
    }
    t.texto(x + 32, y, texto, kEjes, kEscalaTexto);
    x += 32 + Trama::ancho_texto(texto, kEscalaTexto) + 28;
  };
  entrada(mediana >= 0 ? color_semilla(std::size_t(mediana)) : kEjes, false,
          r.semillas.size() == 1 ? "HIT RATE" : "HIT RATE, " + std::to_string(r.semillas.size()) + " SEEDS");
  entrada(COLOR_BANDA, true, "95% INTERVAL");
  entrada(COLOR_SIEMPRE_BANKER, false, "ALWAYS BANKER");
  entrada(COLOR_EQUILIBRIO, false, "BREAK-EVEN");
  return t;
}

void escribir_grafico_png(const ResultadoEvaluacion& resultado, const std::filesystem::path& archivo) {
  // Written beside it and renamed over it, so a failure never leaves half a picture.
  std::filesystem::path temporal = archivo;
  // The process number keeps two processes that write the same picture from sharing a temporary.
  temporal += ".tmp-" + std::to_string(::getpid());
  guardar_png(dibujar_grafico(resultado), temporal, archivo);
  if (std::rename(temporal.c_str(), archivo.c_str()) != 0) {
    // Saved first, because std::remove may overwrite errno.
    const int e = errno;
    std::remove(temporal.c_str());
    throw ErrorEvaluacion("No se pudo escribir '" + archivo.string() + "': " + std::strerror(e) + ".");
  }
}

}  // namespace quorvane
