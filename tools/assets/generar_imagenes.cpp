// Draws every picture of the resource folder and writes them as PNG files.
//
//   generar_imagenes <folder> [--hoja <contact-sheet.png>]
//
// The pictures are drawn from scratch with QPainter; nothing is read but the lettering
// face. The background is drawn at twice the board's size and written already scaled to
// it, by libvips as the board would scale it. The buttons and gauges also get their twins
// at twice the size, "X@2x.png", drawn again at that scale, which the board shows on a
// screen of two device pixels to the pixel. The background has none (board/imagenes_dobles.h). The optional contact sheet lays them all
// out, the background as the board shows it (335 x 463 at alpha 95/255 over white), for
// looking at them side by side.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board/imagenes_dobles.h"
#include "board/imagenes_vips.h"
#include "dibujo_botones.h"
#include "dibujo_comun.h"
#include "dibujo_fondo.h"
#include "dibujo_fuerza.h"

using namespace quorvane::imagenes;

namespace {

struct Archivo {
  QString nombre;
  QImage imagen;
};

// Straight alpha from premultiplied, by exact integer division, a value halfway between
// two levels rounded down. Qt's own conversion divides with the processor's approximate
// reciprocal, whose last bits differ between processor makers, so those halfway values
// came out one level apart on different machines.
QImage sin_premultiplicar(const QImage& imagen) {
  QImage recta(imagen.size(), QImage::Format_ARGB32);
  for (int y = 0; y < imagen.height(); ++y) {
    const auto* origen = reinterpret_cast<const QRgb*>(imagen.constScanLine(y));
    auto* destino = reinterpret_cast<QRgb*>(recta.scanLine(y));
    for (int x = 0; x < imagen.width(); ++x) {
      const QRgb p = origen[x];
      const int a = qAlpha(p);
      auto canal = [a](int c) { return a == 0 ? 0 : (c * 255 * 2 + a - 1) / (2 * a); };
      destino[x] = a == 255 ? p : qRgba(canal(qRed(p)), canal(qGreen(p)), canal(qBlue(p)), a);
    }
  }
  return recta;
}

// `compresion`: Qt's PNG quality, -1 for zlib's default level; 0 is its strongest.
QByteArray como_png(const QImage& imagen, int compresion = -1) {
  QByteArray datos;
  QBuffer buffer(&datos);
  buffer.open(QIODevice::WriteOnly);
  if (imagen.format() == QImage::Format_ARGB32_Premultiplied) {
    sin_premultiplicar(imagen).save(&buffer, "PNG", compresion);
  } else {
    imagen.save(&buffer, "PNG", compresion);
  }
  return datos;
}

// The twins at twice the size are four times the pixels: written at zlib's strongest level,
// which the plain pictures, written long before, do not use (their bytes stay as they are).
constexpr int kCompresionDoble = 0;

QString doble(const QString& nombre) {
  return QString::fromStdString(quorvane::nombre_a_doble_tamano(nombre.toStdString()));
}

bool escribir(const QDir& carpeta, const QString& nombre, const QByteArray& datos) {
  QFile archivo(carpeta.filePath(nombre));
  if (!archivo.open(QIODevice::WriteOnly | QIODevice::Truncate) || archivo.write(datos) != datos.size()) {
    std::fprintf(stderr, "generar_imagenes: cannot write %s: %s\n", qPrintable(archivo.fileName()),
                 qPrintable(archivo.errorString()));
    return false;
  }
  return true;
}

// `escala` 2: the twins, under their "@2x" names.
std::vector<Archivo> botones(int escala = 1) {
  // Shown sizes: PLAYER and BANKER 123 x 92, TIE 93 x 88.
  const EstiloBoton player{QStringLiteral("PLAYER"), QSize(123, 92), QColor("#1D5FD1")};
  const EstiloBoton tie{QStringLiteral("TIE"), QSize(93, 88), QColor("#1E9A4B")};
  const EstiloBoton banker{QStringLiteral("BANKER"), QSize(123, 92), QColor("#CF2424")};
  std::vector<Archivo> lista = {
      {"A_Player_Azul_normal_3.png", dibujar_boton(player, EstadoBoton::reposo, escala)},
      {"A_Player_Azul_intermedio_3.png", dibujar_boton(player, EstadoBoton::encima, escala)},
      {"A_Player_Azul_presionado_1.png", dibujar_boton(player, EstadoBoton::presionado, escala)},
      {"A_tie_normal_2.png", dibujar_boton(tie, EstadoBoton::reposo, escala)},
      {"A_tie_intermedio_1.png", dibujar_boton(tie, EstadoBoton::encima, escala)},
      {"A_tie_presionado_1.png", dibujar_boton(tie, EstadoBoton::presionado, escala)},
      // The board shows "..._Cursor_Intermedio" at rest and "..._Normal" on hover.
      {"A_Banker_Boton_Cursor_Intermedio.png", dibujar_boton(banker, EstadoBoton::reposo, escala)},
      {"A_Banker_Boton_Normal.png", dibujar_boton(banker, EstadoBoton::encima, escala)},
      {"A_Banker_Boton_Presionado.png", dibujar_boton(banker, EstadoBoton::presionado, escala)},
  };
  if (escala != 1) {
    for (Archivo& a : lista) a.nombre = doble(a.nombre);
  }
  return lista;
}

// The PNG `png` as the board's background reader gives it at `tamano` when it scales it
// (libvips, lanczos3), without the alpha the board adds: Format_RGB888. Written back at
// `tamano`, the board reads it without scaling and shows these very pixels.
QImage escalado_por_el_tablero(const QByteArray& png, QSize tamano, std::string& error) {
  QTemporaryDir carpeta;
  QFile archivo(carpeta.filePath(QStringLiteral("dibujo.png")));
  if (!carpeta.isValid() || !archivo.open(QIODevice::WriteOnly) || archivo.write(png) != png.size()) {
    error = "cannot write a temporary file";
    return {};
  }
  archivo.close();
  quorvane::ErrorLectura fallo;
  const std::optional<QImage> leida = quorvane::leer_imagen_con_alfa(
      archivo.fileName().toStdString(), tamano, 255, fallo, quorvane::Lector::solo_vips);
  if (!leida) {
    error = fallo.motivo;
    return {};
  }
  return leida->convertToFormat(QImage::Format_RGB888);
}

// `fondo`: the background as written, at the board's size.
QImage hoja_de_contactos(const QImage& fondo, const std::vector<Archivo>& botones, const std::vector<QImage>& fuerzas) {
  QImage hoja(1160, 800, QImage::Format_RGB32);
  hoja.fill(QColor("#EDEDED"));
  QPainter pintor(&hoja);
  pintor.setRenderHint(QPainter::SmoothPixmapTransform);

  // Background as the board composes it.
  QImage tablero(335, 463, QImage::Format_RGB32);
  tablero.fill(Qt::white);
  {
    QPainter capa(&tablero);
    capa.setOpacity(95.0 / 255.0);
    capa.drawImage(0, 0, fondo);
  }
  pintor.drawImage(10, 10, tablero);
  pintor.drawImage(355, 10, fondo.scaled(200, 276, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

  // Buttons in rows of three (rest, hover, pressed), on the board's tint and on white.
  for (std::size_t i = 0; i < botones.size(); ++i) {
    const int x = 570 + static_cast<int>(i % 3) * 135;
    const int y = 10 + static_cast<int>(i / 3) * 100;
    pintor.drawImage(x, y, tablero, 40, 180, 130, 96);
    pintor.drawImage(x + 2, y + 2, botones[i].imagen);
  }
  for (std::size_t i = 0; i < fuerzas.size(); ++i) {
    const int x = 355 + static_cast<int>(i % 7) * 108;
    const int y = 320 + static_cast<int>(i / 7) * 110;
    pintor.drawImage(x, y, tablero, 100, 100, 104, 104);
    pintor.drawImage(x + 2, y + 2, fuerzas[i]);
  }
  // Three times enlarged, pixel for pixel, to judge edges and lettering.
  pintor.setRenderHint(QPainter::SmoothPixmapTransform, false);
  pintor.drawImage(QRectF(355, 440, 369, 276), botones[6].imagen);
  pintor.drawImage(QRectF(740, 440, 300, 300), fuerzas[3]);
  pintor.end();
  return hoja;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication aplicacion(argc, argv);
  QStringList argumentos = aplicacion.arguments();
  argumentos.removeFirst();
  QString hoja;
  const qsizetype posicion_hoja = argumentos.indexOf(QStringLiteral("--hoja"));
  if (posicion_hoja >= 0 && posicion_hoja + 1 < argumentos.size()) {
    hoja = argumentos.at(posicion_hoja + 1);
    argumentos.remove(posicion_hoja, 2);
  }
  if (argumentos.size() != 1) {
    std::fprintf(stderr, "usage: generar_imagenes <folder> [--hoja <contact-sheet.png>]\n");
    return 2;
  }
  QDir carpeta(argumentos.front());
  if (!carpeta.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "generar_imagenes: cannot create %s\n", qPrintable(carpeta.path()));
    return 1;
  }

  bool bien = true;
  // Stored at the board's size, with the very pixels the board's own scaling gives the
  // drawing, so the board shows the same picture and reads it without scaling.
  std::string error;
  const QImage fondo = escalado_por_el_tablero(como_png(dibujar_fondo()), QSize(335, 463), error);
  if (fondo.isNull()) {
    std::fprintf(stderr, "generar_imagenes: cannot scale the background: %s\n", error.c_str());
    return 1;
  }
  bien &= escribir(carpeta, QStringLiteral("FONDO_2.PNG"), como_png(fondo));
  const QImage fondo_doble = escalado_por_el_tablero(como_png(dibujar_fondo()),
                                                     QSize(335, 463) * quorvane::kEscalaDoble, error);
  if (fondo_doble.isNull()) {
    std::fprintf(stderr, "generar_imagenes: cannot scale the background's twin: %s\n", error.c_str());
    return 1;
  }
  bien &= escribir(carpeta, doble(QStringLiteral("FONDO_2.PNG")), como_png(fondo_doble, kCompresionDoble));

  const std::vector<Archivo> lista_botones = botones();
  for (const Archivo& boton : lista_botones) bien &= escribir(carpeta, boton.nombre, como_png(boton.imagen));

  // One encoding written under both names, so PLAYER's and BANKER's level-k pictures are
  // byte-identical.
  std::vector<QImage> fuerzas;
  for (int nivel = 1; nivel <= kNivelesFuerza; ++nivel) {
    fuerzas.push_back(dibujar_fuerza(nivel));
    const QByteArray datos = como_png(fuerzas.back());
    bien &= escribir(carpeta, QStringLiteral("imagen_player_%1.png").arg(nivel), datos);
    bien &= escribir(carpeta, QStringLiteral("imagen_banker_%1.png").arg(nivel), datos);
  }

  // The twins.
  for (const Archivo& boton : botones(quorvane::kEscalaDoble)) {
    bien &= escribir(carpeta, boton.nombre, como_png(boton.imagen, kCompresionDoble));
  }
  for (int nivel = 1; nivel <= kNivelesFuerza; ++nivel) {
    const QByteArray datos = como_png(dibujar_fuerza(nivel, quorvane::kEscalaDoble), kCompresionDoble);
    bien &= escribir(carpeta, doble(QStringLiteral("imagen_player_%1.png").arg(nivel)), datos);
    bien &= escribir(carpeta, doble(QStringLiteral("imagen_banker_%1.png").arg(nivel)), datos);
  }

  if (!hoja.isEmpty() && !hoja_de_contactos(fondo, lista_botones, fuerzas).save(hoja, "PNG")) {
    std::fprintf(stderr, "generar_imagenes: cannot write %s\n", qPrintable(hoja));
    bien = false;
  }
  return bien ? 0 : 1;
}
