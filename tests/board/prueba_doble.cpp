// The board on a screen of two device pixels to the pixel: its pictures come from their
// "@2x" twins and are shown one picture pixel to each device pixel, in the very layout
// of a plain screen; a twin that is missing leaves its plain picture, enlarged, and a line.
//
// This program runs at a device-pixel ratio of 2. The scale factor must be in the
// environment before the application object is made, which the shared test main does
// first thing; an initialiser at namespace scope runs before main.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "board/imagenes_dobles.h"
#include "board/tablero.h"
#include "entorno_tablero.h"

namespace {
const bool kEscalaPuesta = [] { return setenv("QT_SCALE_FACTOR", "2", 1) == 0; }();
}  // namespace

namespace quorvane::prueba {
namespace {

namespace fs = std::filesystem;

const fs::path kAssets = fs::path(QUORVANE_SOURCE_DIR) / "assets";

// The shipped pictures, copied so that a case can take some away.
class Recursos {
 public:
  Recursos() {
    for (const auto& entrada : fs::directory_iterator(kAssets)) {
      const std::string ext = entrada.path().extension().string();
      if (ext == ".png" || ext == ".PNG") fs::copy_file(entrada.path(), ruta(entrada.path().filename().string()));
    }
  }
  fs::path ruta(const std::string& nombre) const { return fs::path(dir_.path().toStdString()) / nombre; }

 private:
  QTemporaryDir dir_;
};

struct Montaje {
  explicit Montaje(const Recursos& r)
      : tablero(receptor, [&r](const std::string& nombre) { return r.ruta(nombre); },
                [this](const std::string& linea) { lineas.push_back(linea); }) {
    tablero.crear_interfaz_grafica();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(tablero.ventana()));
  }
  ReceptorFalso receptor;
  std::vector<std::string> lineas;
  Tablero tablero;
};

// The window as it draws itself, in device pixels. (The offscreen platform's own copy,
// QScreen::grabWindow, is cut at this ratio to the window's size in the board's pixels,
// a quarter of it.)
QImage en_pantalla(const Tablero& t) {
  QImage imagen = t.ventana()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  imagen.setDevicePixelRatio(1);
  return imagen;
}

// A shipped picture, straight alpha.
QImage original(const std::string& nombre) {
  QImage imagen(QString::fromStdString((kAssets / nombre).string()));
  return imagen.convertToFormat(QImage::Format_ARGB32);
}

// Among the opaque pixels of `fuente`, a 3-pixel margin left out (the edge of a placement
// rounds), how many the screen shows otherwise at `origen` (device pixels), and how many
// were compared. Opaque pixels are the picture's own whatever lies under them; `tapado`
// (device pixels) is left out too, where a picture drawn later lies over this one.
std::pair<int, int> distintos(const QImage& pantalla, const QImage& fuente, QPoint origen, QRect tapado = {}) {
  int diferentes = 0;
  int comparados = 0;
  for (int y = 3; y < fuente.height() - 3; ++y) {
    for (int x = 3; x < fuente.width() - 3; ++x) {
      const QRgb p = fuente.pixel(x, y);
      if (qAlpha(p) != 255 || tapado.contains(origen + QPoint(x, y))) continue;
      ++comparados;
      if ((pantalla.pixel(origen.x() + x, origen.y() + y) & 0xFFFFFF) != (p & 0xFFFFFF)) ++diferentes;
    }
  }
  return {diferentes, comparados};
}

// Where each picture lies on the board, in the board's pixels, as on a plain screen.
struct Lugar {
  const char* archivo;
  QPointF esquina;
  QRect tapado;  // device pixels: the next button's picture, which lies over this one's edge
};
const Lugar kBotones[] = {{"A_Player_Azul_normal_3.png", {11, 37.1}, QRect(242, 0, 186, 400)},
                          {"A_tie_normal_2.png", {121, 39.4}, QRect(419, 0, 246, 400)},
                          {"A_Banker_Boton_Cursor_Intermedio.png", {209.7, 37.1}, {}}};
const Lugar kNivel7 = {"imagen_banker_7.png", {130, 147}, {}};

QPoint en_dispositivo(QPointF esquina) {
  return {static_cast<int>(std::lround(esquina.x() * 2)), static_cast<int>(std::lround(esquina.y() * 2))};
}

TEST(Doble, picturesOnScreenAreTheirTwinsPixelForPixelInTheSameLayout) {
  // What must hold: at a ratio of 2 every opaque pixel of the buttons and the strength
  // picture on screen is the "@2x" file's own, not the plain picture enlarged; and every
  // item keeps its place and size in the board's pixels.
  ASSERT_TRUE(kEscalaPuesta);
  ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
  Recursos r;
  Montaje m(r);
  Tablero& t = m.tablero;
  EXPECT_EQ(t.escala_imagenes(), 2);
  EXPECT_EQ(m.lineas, std::vector<std::string>{});
  EXPECT_EQ(t.ventana()->size(), QSize(335, 463));
  // The background is its twin's pixels, at the alpha the board gives it.
  ASSERT_EQ(t.fondo_tk.size(), QSize(670, 926));
  EXPECT_EQ(t.fondo_tk.devicePixelRatio(), 2.0);
  {
    const QImage fondo = t.fondo_tk.convertToFormat(QImage::Format_ARGB32);
    const QImage doble = original("FONDO_2@2x.PNG");
    ASSERT_EQ(doble.size(), QSize(670, 926));
    int diferentes = 0;
    for (int y = 0; y < doble.height(); ++y)
      for (int x = 0; x < doble.width(); ++x)
        if ((fondo.pixel(x, y) & 0xFFFFFF) != (doble.pixel(x, y) & 0xFFFFFF) || qAlpha(fondo.pixel(x, y)) != 95)
          ++diferentes;
    EXPECT_EQ(diferentes, 0) << "of the background's " << doble.width() * doble.height() << " pixels";
  }

  const QSize tamanos[] = {{123, 92}, {93, 88}, {123, 92}};
  for (std::size_t k = 0; k < 3; ++k) {
    const BotonJugada& b = t.botones()[k];
    SCOPED_TRACE(b.tipo);
    for (const QImage* imagen : {&b.reposo, &b.encima, &b.pulsado}) {
      EXPECT_EQ(imagen->size(), tamanos[k] * 2);
      EXPECT_EQ(imagen->devicePixelRatio(), 2.0);
    }
    EXPECT_EQ(t.canvas()->caja(b.imagen_id), QRectF(kBotones[k].esquina, QSizeF(tamanos[k])));
    EXPECT_EQ(t.canvas()->caja(b.hitbox_id), QRectF(QPointF(kBotones[k].esquina.x(), 37.1), QSizeF(tamanos[k])));
  }

  // The buttons before any call: the call's text would cover PLAYER's.
  const auto comparar = [](const QImage& pantalla, const Lugar& lugar) {
    SCOPED_TRACE(lugar.archivo);
    const QImage doble = original(nombre_a_doble_tamano(lugar.archivo));
    const auto [diferentes, comparados] = distintos(pantalla, doble, en_dispositivo(lugar.esquina), lugar.tapado);
    EXPECT_GT(comparados, doble.width() * doble.height() / 3);
    EXPECT_EQ(diferentes, 0) << "of " << comparados << " opaque pixels";
  };
  const QImage sin_llamada = en_pantalla(t);
  ASSERT_EQ(sin_llamada.size(), QSize(670, 926));
  for (const Lugar& lugar : kBotones) comparar(sin_llamada, lugar);

  t.actualizar_gui_con_prediccion("BANKER", 0.99);  // level 7
  const auto imagen_nivel = t.canvas()->buscar_etiqueta(kImagen);
  ASSERT_EQ(imagen_nivel.size(), 1u);
  EXPECT_EQ(t.canvas()->caja(imagen_nivel[0]), QRectF(kNivel7.esquina, QSizeF(100, 100)));
  comparar(en_pantalla(t), kNivel7);
}

TEST(Doble, aMissingOrBrokenTwinLeavesThePlainPictureEnlargedAndOneLine) {
  // What must hold: a twin that cannot be read costs its picture the finer drawing only:
  // the plain picture is shown at the same size (Qt enlarges it), the other pictures keep
  // their twins, and one line names every twin that failed. On screen the enlarged picture
  // is not the twin, which is what the first case tells apart.
  Recursos r;
  fs::remove(r.ruta("A_tie_normal_2@2x.png"));
  fs::remove(r.ruta("FONDO_2@2x.PNG"));
  {
    std::ofstream roto(r.ruta("imagen_banker_7@2x.png"), std::ios::binary | std::ios::trunc);
    roto << "\x89PNG\r\n\x1a\n cut short";
  }
  Montaje m(r);
  Tablero& t = m.tablero;
  ASSERT_EQ(m.lineas.size(), 1u);
  EXPECT_EQ(m.lineas[0],
            "ADVERTENCIA: Imágenes a doble tamaño que faltan o no se pueden leer: 'FONDO_2@2x.PNG', "
            "'A_tie_normal_2@2x.png', 'imagen_banker_7@2x.png'; se muestran ampliadas las de tamaño normal.");
  EXPECT_EQ(t.fondo_tk.size(), QSize(335, 463));
  EXPECT_EQ(t.fondo_tk.devicePixelRatio(), 1.0);
  const BotonJugada& tie = t.botones()[1];
  EXPECT_EQ(tie.reposo.size(), QSize(93, 88));
  EXPECT_EQ(tie.reposo.devicePixelRatio(), 1.0);
  EXPECT_EQ(tie.encima.size(), QSize(186, 176));  // its other pictures keep their twins
  EXPECT_EQ(t.canvas()->caja(tie.imagen_id), QRectF(kBotones[1].esquina, QSizeF(93, 88)));
  EXPECT_EQ(t.imagenes_fuerza.at("BANKER")[6].size(), QSize(100, 100));
  EXPECT_EQ(t.imagenes_fuerza.at("BANKER")[5].size(), QSize(200, 200));

  const QImage pantalla = en_pantalla(t);
  const QImage doble = original(nombre_a_doble_tamano(kBotones[1].archivo));
  const auto [diferentes, comparados] = distintos(pantalla, doble, en_dispositivo(kBotones[1].esquina));
  EXPECT_GT(diferentes, comparados / 10) << "the enlarged plain picture passed for its twin";
}

}  // namespace
}  // namespace quorvane::prueba
