// Where the window opens: where it was last closed, unless that place is no longer wholly on
// the screens, and nothing read or written without an application name of our own.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "board/posicion_ventana.h"
#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

TEST(PosicionVentana, aFrameIsOnTheScreensOnlyWhenNoPartOfItIsOff) {
  // Two screens side by side, the right one shorter and with a panel on top.
  const std::vector<QRect> zonas = {QRect(0, 0, 1280, 800), QRect(1280, 30, 1024, 738)};
  struct Caso {
    QRect marco;
    bool visible;
  };
  const Caso casos[] = {
      {{100, 100, 335, 490}, true},
      {{0, 0, 335, 490}, true},          // in the corner
      {{945, 310, 335, 490}, true},      // touching the bottom-right corner of the left screen
      {{946, 310, 335, 490}, false},     // one pixel past the bottom: the right screen is not there
      {{1100, 100, 335, 490}, true},     // straddling the two screens
      {{1100, 10, 335, 490}, false},     // under the right screen's panel
      {{2000, 100, 335, 490}, false},    // partly past the right edge
      {{5000, 5000, 335, 490}, false},
      {{-400, 100, 335, 490}, false},
      {{100, 100, 0, 0}, false},         // no frame at all
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(marco_en_pantallas(c.marco, zonas), c.visible) << c.marco.x() << "," << c.marco.y();
  }
  EXPECT_FALSE(marco_en_pantallas(QRect(0, 0, 10, 10), {}));
}

// Settings of our own, in a folder of the test's; the organisation name is taken away again
// so that the other tests keep to no settings at all.
class PosicionGuardada : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QCoreApplication::setOrganizationName(QStringLiteral("quorvane-prueba"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvane"));
  }
  void TearDown() override { QCoreApplication::setOrganizationName(QString()); }

  // Where an unplaced window opens on this platform.
  static QPoint lugar_por_omision() {
    EntornoTablero e;
    e.construir();
    return e.tablero->ventana()->pos();
  }

  QTemporaryDir dir_;
};

TEST_F(PosicionGuardada, theWindowOpensWhereItWasLastClosed) {
  const QPoint por_omision = lugar_por_omision();
  const QPoint elegido = por_omision + QPoint(120, 60);
  {
    EntornoTablero e;
    e.construir();
    e.tablero->ventana()->move(elegido);
    ASSERT_EQ(e.tablero->ventana()->pos(), elegido);
    e.tablero->ventana()->close();
    EXPECT_TRUE(e.lineas.empty());
  }
  EXPECT_EQ(QSettings().value("ventana/marco").toRect().topLeft(), elegido);
  EntornoTablero e;
  e.construir();
  EXPECT_EQ(e.tablero->ventana()->pos(), elegido);
  EXPECT_TRUE(e.lineas.empty());
}

TEST_F(PosicionGuardada, aSavedPlaceNoLongerOnTheScreensOpensWhereANewWindowWould) {
  // What must hold: a window saved on a monitor since unplugged, or half off a smaller
  // screen, must not open out of reach; nor may a damaged value move it.
  const QPoint por_omision = lugar_por_omision();
  const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize tamano(335, 463);
  const QVariant guardados[] = {
      QRect(QPoint(5000, 5000), tamano),
      QRect(QPoint(pantalla.right() - 100, 50), tamano),  // partly past the right edge
      QRect(QPoint(50, pantalla.bottom() - 100), tamano),
      QRect(QPoint(-200, 50), tamano),
      QStringLiteral("not a frame"),
  };
  for (const QVariant& guardado : guardados) {
    SCOPED_TRACE(guardado.toString().toStdString() + " " + std::to_string(guardado.toRect().x()));
    QSettings().setValue("ventana/marco", guardado);
    EntornoTablero e;
    e.construir();
    EXPECT_EQ(e.tablero->ventana()->pos(), por_omision);
    EXPECT_TRUE(e.lineas.empty());
  }
}

TEST_F(PosicionGuardada, settingsThatCannotBeWrittenCostOneLineAtTheClose) {
  // The settings' folder is a regular file: nothing can be written under it.
  const QString archivo = dir_.filePath(QStringLiteral("no-es-carpeta"));
  std::ofstream(archivo.toStdString()) << "x";
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, archivo);
  EntornoTablero e;
  e.construir();
  EXPECT_TRUE(e.lineas.empty());
  e.tablero->ventana()->close();
  ASSERT_EQ(e.lineas.size(), 1u);
  EXPECT_EQ(e.lineas[0], "ADVERTENCIA: No se pudo guardar la posición de la ventana en '" + archivo.toStdString() +
                             "/quorvane-prueba/quorvane.conf'.");
}

TEST(PosicionVentana, withoutAnApplicationNameNothingIsReadOrWritten) {
  // The tests' own case, and any program that has not named itself: no settings file named
  // after it appears.
  ASSERT_TRUE(QCoreApplication::organizationName().isEmpty());
  QTemporaryDir dir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  EntornoTablero e;
  e.construir();
  e.tablero->ventana()->move(40, 40);
  e.tablero->ventana()->close();
  EXPECT_TRUE(QDir(dir.path()).isEmpty()) << QDir(dir.path()).entryList().join(' ').toStdString();
  EXPECT_TRUE(e.lineas.empty());
}

}  // namespace
}  // namespace quorvane::prueba
