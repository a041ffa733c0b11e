#pragma once
// The evaluation's plot: the running hit rate of the BANKER and PLAYER calls over the calls
// made, one line per seed, with the median seed's 95 % interval as a band and its two lines
// to read it against: always calling BANKER on the same hands, and break-even.
#include <filesystem>

#include "walk_forward/evaluacion.h"
#include "walk_forward/trama.h"

namespace quorvane {

// Where the plot puts things: the plot area's pixel bounds (inclusive) and its ranges.
struct GeometriaGrafico {
  int ancho = 960, alto = 540;
  int izquierda = 70, derecha = 940, arriba = 60, abajo = 490;
  long llamadas = 1;      // the x axis runs from call 1 to this
  double y_min = 0.4, y_max = 0.6;

  double x(double llamada) const;
  double y(double tasa) const;
};

// The seed the band and the two reference lines are drawn for: the one whose final hit rate
// is the median (the lower of the two middle ones for an even count); -1 without seeds.
int semilla_mediana(const ResultadoEvaluacion& resultado);

// The ranges for `resultado`: x up to the most calls any seed made; y around every line and
// the band from the 30th call on (from the middle of a shorter series: the first calls swing
// too widely to be worth the room, and are cut at the plot's edges), in steps of 5 %, at
// least 10 % high, always holding both break-even rates.
GeometriaGrafico geometria_grafico(const ResultadoEvaluacion& resultado);

Trama dibujar_grafico(const ResultadoEvaluacion& resultado);

// The plot as a PNG file. Throws ErrorEvaluacion naming the file.
void escribir_grafico_png(const ResultadoEvaluacion& resultado, const std::filesystem::path& archivo);

// The colours, for the legend in docs/record.md and for tests.
inline constexpr Color COLOR_BANDA{198, 219, 239};
inline constexpr Color COLOR_EQUILIBRIO{0, 0, 0};
inline constexpr Color COLOR_SIEMPRE_BANKER{214, 39, 40};
inline constexpr Color COLOR_SEMILLAS[] = {{31, 119, 180},  {255, 127, 14},  {44, 160, 44},  {148, 103, 189},
                                           {140, 86, 75},   {227, 119, 194}, {127, 127, 127}, {188, 189, 34},
                                           {23, 190, 207}};

}  // namespace quorvane
