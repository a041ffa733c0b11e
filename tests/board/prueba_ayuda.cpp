// The help window F1 opens: one small window of its own, not modal, raised again by F1,
// closed as any window; what it says, and the odds it is given.
#include <QKeyEvent>
#include <QTest>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// The help as a reader sees it, no-break spaces as spaces.
std::string texto_plano(const QWidget* ayuda) {
  const QString html = static_cast<const VentanaAyuda*>(ayuda)->texto();
  return QTextDocumentFragment::fromHtml(html).toPlainText().replace(QChar(0x00A0), QLatin1Char(' ')).toStdString();
}

TEST(Ayuda, f1OpensOneHelpWindowBesideTheBoardThatLeavesTheBoardWorking) {
  // What must hold: F1 shows a separate top-level window that does not block the board;
  // F1 again brings the same window back instead of a second one; closed, it comes back.
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  QWidget* tablero = t.ventana();
  EXPECT_EQ(t.ventana_ayuda(), nullptr);

  tecla(tablero, Qt::Key_F1);
  QWidget* ayuda = t.ventana_ayuda();
  ASSERT_NE(ayuda, nullptr);
  EXPECT_TRUE(ayuda->isWindow());
  EXPECT_TRUE(ayuda->isVisible());
  EXPECT_EQ(ayuda->windowTitle(), "Quorvane help");
  EXPECT_EQ(ayuda->windowModality(), Qt::NonModal);
  EXPECT_FALSE(ayuda->isModal());
  EXPECT_EQ(ayuda->parentWidget(), tablero);  // kept with the board, closed with it
  // Beside the board, where the screen has room for both.
  EXPECT_EQ(ayuda->pos(), QPoint(tablero->frameGeometry().right() + 1 + 8, tablero->frameGeometry().top()));
  EXPECT_LE(ayuda->height(), 520) << "a short help";
  EXPECT_TRUE(e.lineas.empty());

  // The board still takes its keys while the help is open.
  tecla(tablero, Qt::Key_B);
  EXPECT_EQ(e.receptor.jugadas, std::vector<std::string>{"BANKER"});

  tecla(tablero, Qt::Key_F1);
  EXPECT_EQ(t.ventana_ayuda(), ayuda);
  EXPECT_TRUE(ayuda->isVisible());

  // Escape, or the window's close button, closes it; F1 shows the same one again.
  tecla(ayuda, Qt::Key_Escape);
  EXPECT_FALSE(ayuda->isVisible());
  tecla(tablero, Qt::Key_F1);
  EXPECT_EQ(t.ventana_ayuda(), ayuda);
  EXPECT_TRUE(ayuda->isVisible());
  EXPECT_TRUE(ayuda->close());
  EXPECT_FALSE(ayuda->isVisible());
  EXPECT_TRUE(tablero->isVisible());

  // A held F1 is one press.
  QKeyEvent repetida(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(tablero, &repetida);
  EXPECT_FALSE(ayuda->isVisible());
}

TEST(Ayuda, helpExplainsKeysMarkersCallAndTieSignalAndShowsTheOddsItIsGiven) {
  // What must hold: the help says what each key does and what a hit, a miss and PASS are;
  // its odds are the figures program control hands over (asked for once, when the help first
  // opens), and it never claims the call beats them.
  EntornoTablero e;
  int preguntas = 0;
  e.tablero->poner_probabilidades([&] {
    ++preguntas;
    return ProbabilidadesJuego{0.458597, 0.446247, 0.095156};
  });
  e.construir();
  EXPECT_EQ(preguntas, 0) << "counted before anyone asked for the help";
  e.tablero->mostrar_ayuda();
  const std::string texto = texto_plano(e.tablero->ventana_ayuda());
  for (const char* frase :
       {"P, T, B", "Ctrl+Z or Backspace", "F1: this help", "RESET", "hit: the side called won",
        "miss: the other side won", "PASS: nothing was called", "strength of 1 (weak) to 7 (strong)",
        "tie signal", "BANKER wins 45.86 %", "PLAYER wins 44.62 %", "TIE 9.52 %", "close to independent",
        "not a proven edge"}) {
    EXPECT_NE(texto.find(frase), std::string::npos) << frase << "\n" << texto;
  }
  e.tablero->ventana_ayuda()->close();
  e.tablero->mostrar_ayuda();
  EXPECT_EQ(preguntas, 1);

  // Other figures are shown as given; none at all leaves the odds out, not the warning.
  struct Caso {
    std::optional<ProbabilidadesJuego> dadas;
    std::vector<std::string> estan, no_estan;
  };
  const Caso casos[] = {
      {ProbabilidadesJuego{0.5, 0.4, 0.1}, {"BANKER wins 50.00 %", "PLAYER wins 40.00 %", "TIE 10.00 %"}, {"45.86"}},
      {std::nullopt, {"not a proven edge"}, {"%", "The odds"}},
  };
  for (const Caso& c : casos) {
    const std::string plano =
        QTextDocumentFragment::fromHtml(texto_ayuda(c.dadas)).toPlainText().replace(QChar(0x00A0), ' ').toStdString();
    for (const std::string& frase : c.estan) EXPECT_NE(plano.find(frase), std::string::npos) << frase;
    for (const std::string& frase : c.no_estan) EXPECT_EQ(plano.find(frase), std::string::npos) << frase;
  }
}

TEST(Ayuda, oddsThatCannotBeCountedLeaveTheHelpWithoutThemAndOneLine) {
  EntornoTablero e;
  e.tablero->poner_probabilidades([]() -> ProbabilidadesJuego { throw std::runtime_error("sin memoria"); });
  e.construir();
  e.tablero->mostrar_ayuda();
  ASSERT_NE(e.tablero->ventana_ayuda(), nullptr);
  EXPECT_TRUE(e.tablero->ventana_ayuda()->isVisible());
  EXPECT_EQ(e.lineas, std::vector<std::string>{"ERROR: No se pudieron calcular las probabilidades para la ayuda: sin memoria"});
  EXPECT_EQ(texto_plano(e.tablero->ventana_ayuda()).find('%'), std::string::npos);
}

}  // namespace
}  // namespace quorvane::prueba
