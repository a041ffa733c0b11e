// The plot: the band lies between the interval's bounds, the lines are where their values
// put them, and the PNG file holds the same pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>

#include "tests/walk_forward/apoyo_evaluacion.h"
#include "walk_forward/grafico.h"

namespace quorvane::prueba {
namespace {

// One seed of 200 calls hitting 7 in 10, BANKER winning 3 in 10 of them: the band sits well
// above break-even and the always-BANKER line well below it, so none overlaps another.
ResultadoEvaluacion un_registro() {
  ResultadoSemilla s;
  s.semilla = 1;
  for (int i = 0; i < 200; ++i) {
    const bool acierto = i % 10 < 7;
    const bool banker = i % 10 < 3 || i % 10 >= 7;  // BANKER wins its three hits only
    const char* llamada = banker ? "BANKER" : "PLAYER";
    const char* resultado = acierto ? llamada : (banker ? "PLAYER" : "BANKER");
    s.pares.push_back({resultado, Llamada{llamada, 0.6, 4, "", 0}});
  }
  return reunir_resultados({s});
}

TEST(Grafico, theBandAndTheLinesLieWhereTheirValuesPutThem) {
  const ResultadoEvaluacion r = un_registro();
  const Cifras& c = r.semillas[0].cifras;
  ASSERT_EQ(c.serie.size(), 200u);
  const GeometriaGrafico g = geometria_grafico(r);
  EXPECT_EQ(g.llamadas, 200);
  EXPECT_LE(g.y_min, 0.3);
  EXPECT_GE(g.y_max, c.serie.back().intervalo.superior);
  const Trama t = dibujar_grafico(r);

  for (long llamada : {60L, 120L, 180L}) {
    SCOPED_TRACE(testing::Message() << "call " << llamada);
    const PuntoSerie& p = c.serie[std::size_t(llamada - 1)];
    const int x = int(std::lround(g.x(double(llamada)))) + 1;  // beside the grid line
    const auto y = [&](double v) { return int(std::lround(g.y(v))); };
    // Inside the band, between the rate line and either bound.
    EXPECT_EQ(t.en(x, (y(p.intervalo.superior) + y(p.tasa)) / 2), COLOR_BANDA);
    EXPECT_EQ(t.en(x, (y(p.intervalo.inferior) + y(p.tasa)) / 2), COLOR_BANDA);
    // Outside it, a few pixels past each bound.
    EXPECT_NE(t.en(x, y(p.intervalo.superior) - 4), COLOR_BANDA);
    EXPECT_NE(t.en(x, y(p.intervalo.inferior) + 4), COLOR_BANDA);
    EXPECT_EQ(t.en(x, y(p.tasa)), COLOR_SEMILLAS[0]);
    EXPECT_EQ(t.en(x, y(p.equilibrio)), COLOR_EQUILIBRIO);
    EXPECT_EQ(t.en(x, y(p.siempre_banker)), COLOR_SIEMPRE_BANKER);
  }
}

TEST(Grafico, thePngFileHoldsThePlotsPixels) {
  const ResultadoEvaluacion r = un_registro();
  CarpetaPrueba carpeta;
  const fs::path archivo = carpeta / "registro.png";
  escribir_grafico_png(r, archivo);
  EXPECT_EQ(std::vector<std::string>{"registro.png"},
            [&] {
              std::vector<std::string> n;
              for (const auto& e : fs::directory_iterator(carpeta.ruta())) n.push_back(e.path().filename().string());
              return n;
            }());

  png_image imagen{};
  imagen.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&imagen, archivo.c_str())) << imagen.message;
  imagen.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixeles(PNG_IMAGE_SIZE(imagen));
  ASSERT_TRUE(png_image_finish_read(&imagen, nullptr, pixeles.data(), 0, nullptr)) << imagen.message;
  const Trama t = dibujar_grafico(r);
  EXPECT_EQ(int(imagen.width), t.ancho());
  EXPECT_EQ(int(imagen.height), t.alto());
  EXPECT_TRUE(pixeles == t.pixeles());

  EXPECT_THROW(escribir_grafico_png(r, carpeta / "no-existe" / "registro.png"), ErrorEvaluacion);
}

}  // namespace
}  // namespace quorvane::prueba
