// The record window F2 opens: a window of its own that enters no play; the figures it shows
// are those of the records it is given, kept while it is hidden; its walk-forward section
// hands the chosen stretch and seeds on, and shows the progress and end it is told; its plot
// puts the band around the running rate.
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "board/grafico_registro.h"
#include "board/panel_cifras.h"
#include "board/panel_evaluacion.h"
#include "board/ventana_registro.h"
#include "entorno_tablero.h"

namespace quorvane::prueba {
namespace {

// A receiver that also takes the record window's requests.
class ReceptorEvaluacion : public ReceptorFalso {
 public:
  bool iniciar_evaluacion(long ultimas_manos, int semillas) override {
    pedidas.emplace_back(ultimas_manos, semillas);
    return al_iniciar ? al_iniciar() : true;
  }
  void cancelar_evaluacion() override { ++canceladas; }

  std::vector<std::pair<long, int>> pedidas;
  int canceladas = 0;
  std::function<bool()> al_iniciar;
};

// A board over the usual pictures whose receiver is `receptor`.
struct EntornoRegistro {
  EntornoRegistro() {
    e.tablero = std::make_unique<Tablero>(
        receptor, [this](const std::string& nombre) { return e.ruta(nombre); },
        [this](const std::string& linea) { e.lineas.push_back(linea); });
    e.construir();
  }
  Tablero& t() { return *e.tablero; }
  VentanaRegistro* abrir() {
    tecla(t().ventana(), Qt::Key_F2);
    return t().ventana_registro();
  }
  PanelEvaluacion* evaluacion() {
    VentanaRegistro* v = abrir();
    v->pestanas()->setCurrentWidget(v->panel_evaluacion());
    return v->panel_evaluacion();
  }

  ReceptorEvaluacion receptor;
  EntornoTablero e;
};

// A label's text as read, no-break spaces as spaces.
std::string leido(const QWidget* padre, const char* nombre) {
  const auto* l = padre->findChild<QLabel*>(QString::fromLatin1(nombre));
  if (l == nullptr) return std::string("<no label ") + nombre + ">";
  return l->text().replace(QChar(0x00A0), QLatin1Char(' ')).toStdString();
}

Llamada llamada(const char* texto, int nivel, int senal_tie = 0) {
  Llamada l;
  l.texto = texto;
  l.nivel = nivel;
  l.confianza = nivel > 0 ? 0.6 : 0.0;
  if (senal_tie > 0) {
    l.texto_tie = "TIE";
    l.senal_tie = senal_tie;
  }
  return l;
}

// Fourteen plays worked by hand: BANKER (level 5) 3 of 4, PLAYER (level 4) 2 of 3, BANKER
// on a tie, two TIE signals (one right), "Training...", PASS, and two plays with no call.
// Of the seven side calls 5 hit; BANKER won 4 of those hands; break-even (4/1.95 + 3/2)/7.
std::vector<ParJugada> pares_a_mano() {
  const Llamada b5 = llamada("BANKER", 5), p4 = llamada("PLAYER", 4);
  return {
      {"BANKER", b5}, {"BANKER", b5}, {"PLAYER", b5}, {"BANKER", b5},
      {"PLAYER", p4}, {"BANKER", p4}, {"PLAYER", p4},
      {"TIE", llamada("BANKER", 7)},
      {"TIE", llamada("PASS", 0, 5)}, {"BANKER", llamada("PASS", 0, 3)},
      {"PLAYER", llamada("Training...", 0)}, {"BANKER", llamada("PASS", 0)},
      {"BANKER", std::nullopt}, {"TIE", std::nullopt},
  };
}

TEST(VentanaRegistro, f2OpensOneRecordWindowThatEntersNoPlayAndLeavesTheBoardWorking) {
  // What must hold: F2 shows a separate, non-modal window that enters no play, F2 again
  // brings the same one back, keys pressed in it enter nothing, Escape or its close button
  // closes it, and the board still takes its keys.
  EntornoRegistro r;
  QWidget* tablero = r.t().ventana();
  EXPECT_EQ(r.t().ventana_registro(), nullptr);

  VentanaRegistro* v = r.abrir();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isWindow());
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(v->windowTitle(), "Quorvane record");
  EXPECT_EQ(v->windowModality(), Qt::NonModal);
  EXPECT_EQ(v->parentWidget(), tablero);
  EXPECT_TRUE(r.receptor.jugadas.empty());
  EXPECT_EQ(r.t().total_jugadas, 0);

  for (Qt::Key k : {Qt::Key_P, Qt::Key_T, Qt::Key_B, Qt::Key_Backspace}) tecla(v, k);
  EXPECT_TRUE(r.receptor.jugadas.empty()) << "a key pressed in the record window entered a play";
  EXPECT_EQ(r.receptor.deshacer, 0);

  tecla(tablero, Qt::Key_B);
  EXPECT_EQ(r.receptor.jugadas, std::vector<std::string>{"BANKER"});
  EXPECT_TRUE(v->isVisible());

  EXPECT_EQ(r.abrir(), v);
  tecla(v, Qt::Key_Escape);
  EXPECT_FALSE(v->isVisible());
  // Escape in a spin box, which takes most keys, closes it too.
  r.abrir();
  tecla(v->panel_evaluacion()->semillas(), Qt::Key_Escape);
  EXPECT_FALSE(v->isVisible());
  EXPECT_TRUE(tablero->isVisible());
  EXPECT_EQ(r.abrir(), v);
  EXPECT_TRUE(v->isVisible());
  EXPECT_TRUE(v->close());
  EXPECT_FALSE(v->isVisible());

  // A held F2 is one press; F2 with Ctrl is not the key.
  QKeyEvent repetida(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(tablero, &repetida);
  tecla(tablero, Qt::Key_F2, Qt::ControlModifier);
  EXPECT_FALSE(v->isVisible());
  EXPECT_EQ(r.receptor.jugadas.size(), 1u);
  EXPECT_TRUE(r.e.lineas.empty());
  EXPECT_NE(texto_ayuda(std::nullopt).indexOf(QStringLiteral("<b>F2</b>: the record")), -1) << "the help's keys leave F2 out";
}

TEST(VentanaRegistro, theFiguresShownAreThoseOfTheRecordsGivenEachInItsOwnTab) {
  // What must hold: every figure of the table, the counts and the verdicts read as the
  // record worked out by hand, this run's and all runs' each in its own tab (a swap, a
  // column off by one or a side's break-even taken from the mix shows here).
  EntornoRegistro r;
  std::vector<ParJugada> todos = pares_a_mano();
  todos.push_back({"BANKER", llamada("BANKER", 2)});  // a level the network never gives, from an old row
  r.t().mostrar_registro(calcular_cifras(pares_a_mano()), calcular_cifras(todos));
  VentanaRegistro* v = r.abrir();
  const PanelCifras* esta = v->panel_esta_sesion();
  const PanelCifras* todas = v->panel_todas();

  struct Celda {
    const char* nombre;
    std::string esta, todas;
  };
  const Celda celdas[] = {
      {"lados.llamadas", "7", "8"},
      {"lados.aciertos", "5", "6"},
      {"lados.tasa", "71.43 %", "75.00 %"},
      {"lados.intervalo", "35.89 % to 91.78 %", "40.93 % to 92.85 %"},
      {"lados.siempre_banker", "57.14 %", "62.50 %"},
      {"lados.equilibrio", "50.73 %", "50.80 %"},
      {"banker.llamadas", "4", "5"},
      {"banker.tasa", "75.00 %", "80.00 %"},
      {"banker.intervalo", "30.06 % to 95.44 %", "37.55 % to 96.38 %"},
      {"banker.equilibrio", "51.28 %", "51.28 %"},
      {"player.aciertos", "2", "2"},
      {"player.tasa", "66.67 %", "66.67 %"},
      {"player.intervalo", "20.77 % to 93.85 %", "20.77 % to 93.85 %"},
      {"player.siempre_banker", "33.33 %", "33.33 %"},
      {"player.equilibrio", "50.00 %", "50.00 %"},
      {"nivel_5.llamadas", "4", "4"},
      {"nivel_5.tasa", "75.00 %", "75.00 %"},
      {"nivel_4.intervalo", "20.77 % to 93.85 %", "20.77 % to 93.85 %"},
      {"nivel_7.llamadas", "0", "0"},  // its one call fell on a tie
      {"nivel_7.tasa", "\u2013", "\u2013"},
      {"nivel_7.equilibrio", "\u2013", "\u2013"},
      {"nivel_2.tasa", "\u2013", "100.00 %"},
      {"tie.llamadas", "2", "2"},
      {"tie.aciertos", "1", "1"},
      {"tie.tasa", "50.00 %", "50.00 %"},
      {"tie.intervalo", "9.45 % to 90.55 %", "9.45 % to 90.55 %"},
      {"tie.siempre_banker", "9.52 %", "9.52 %"},
      {"tie.equilibrio", "11.11 %", "11.11 %"},
      {"jugadas", "14", "15"},
      {"pases", "4, of which 1 while training", "4, of which 1 while training"},
      {"lados_en_tie", "1", "1"},
      {"sin_llamada", "2 (hands entered before calls were recorded)", "2 (hands entered before calls were recorded)"},
      {"veredicto",
       "No edge shown: the calls hit 71.43 % of 7 hands (95 % interval 35.89 % to 91.78 %), an interval that "
       "reaches the break-even of 50.73 %.",
       "No edge shown: the calls hit 75.00 % of 8 hands (95 % interval 40.93 % to 92.85 %), an interval that "
       "reaches the break-even of 50.80 %."},
      {"veredicto_tie",
       "No edge shown: the TIE signals were right on 50.00 % of 2 hands (95 % interval 9.45 % to 90.55 %), an "
       "interval that reaches the break-even of 11.11 %.",
       "No edge shown: the TIE signals were right on 50.00 % of 2 hands (95 % interval 9.45 % to 90.55 %), an "
       "interval that reaches the break-even of 11.11 %."},
  };
  for (const Celda& c : celdas) {
    EXPECT_EQ(leido(esta, c.nombre), c.esta) << "this run, " << c.nombre;
    EXPECT_EQ(leido(todas, c.nombre), c.todas) << "all runs, " << c.nombre;
  }

  // Levels 3 to 7 always have their row; another level only when the record holds it.
  for (int nivel = 0; nivel <= NIVEL_MAXIMO; ++nivel) {
    const QString nombre = QStringLiteral("nivel_%1.tasa").arg(nivel);
    EXPECT_EQ(!esta->findChild<QLabel*>(nombre)->isHidden(), nivel >= 3) << nivel;
    EXPECT_EQ(!todas->findChild<QLabel*>(nombre)->isHidden(), nivel >= 2) << nivel;
  }

  // A screen reader reads each cell whole: which record, which row, which column, the figure.
  const auto nombre_accesible = [](const QWidget* panel, const char* celda) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(panel->findChild<QLabel*>(celda));
    return i->text(QAccessible::Name).replace(QChar(0x00A0), QLatin1Char(' ')).toStdString();
  };
  EXPECT_EQ(nombre_accesible(esta, "lados.tasa"), "This run, BANKER and PLAYER, hit rate: 71.43 %");
  EXPECT_EQ(nombre_accesible(todas, "banker.equilibrio"), "All runs kept, BANKER, break-even: 51.28 %");
  EXPECT_EQ(nombre_accesible(esta, "tie.siempre_banker"), "This run, TIE (pays 8 to 1), tie rate: 9.52 %");
  EXPECT_EQ(nombre_accesible(esta, "tie.llamadas"), "This run, TIE (pays 8 to 1), signals: 2");
  EXPECT_EQ(nombre_accesible(esta, "sin_llamada"),
            "This run, no call recorded: 2 (hands entered before calls were recorded)");

  // No record yet: counts of 0, no rate, and the verdict for no calls.
  EntornoRegistro vacio;
  const PanelCifras* nada = vacio.abrir()->panel_esta_sesion();
  EXPECT_EQ(leido(nada, "lados.llamadas"), "0");
  EXPECT_EQ(leido(nada, "lados.intervalo"), "\u2013");
  EXPECT_EQ(leido(nada, "banker.equilibrio"), "51.28 %");
  EXPECT_EQ(leido(nada, "veredicto"), "No edge shown: no BANKER or PLAYER call was made on a hand that was not a tie.");
}

TEST(VentanaRegistro, figuresThatComeWhileTheWindowIsHiddenAreKeptAndShownWhenItOpens) {
  // What must hold: a record handed over before the window exists, or while it is closed,
  // reaches the labels when it opens, and not before (a press pays only for keeping it);
  // while it is open, one record after another fills the labels at once and costs the
  // plot one paint, not one per record.
  EntornoRegistro r;
  const Cifras primeras = calcular_cifras(pares_a_mano());
  r.t().mostrar_registro(primeras, primeras);
  VentanaRegistro* v = r.abrir();
  EXPECT_EQ(leido(v->panel_esta_sesion(), "lados.llamadas"), "7");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  v->close();

  std::vector<ParJugada> mas = pares_a_mano();
  mas.push_back({"PLAYER", llamada("PLAYER", 6)});
  r.t().mostrar_registro(calcular_cifras(mas), primeras);
  EXPECT_EQ(leido(v->panel_esta_sesion(), "lados.llamadas"), "7") << "the hidden window did the work of a shown one";
  r.abrir();
  EXPECT_EQ(leido(v->panel_esta_sesion(), "lados.llamadas"), "8");
  EXPECT_EQ(leido(v->panel_esta_sesion(), "nivel_6.aciertos"), "1");

  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  QCoreApplication::processEvents();
  struct Contador : QObject {
    int pintadas = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++pintadas;
      return false;
    }
  } contador;
  GraficoRegistro* grafico = v->panel_esta_sesion()->grafico();
  grafico->installEventFilter(&contador);
  for (int i = 0; i < 5; ++i) {
    mas.push_back({"BANKER", llamada("BANKER", 5)});
    r.t().mostrar_registro(calcular_cifras(mas), primeras);
    EXPECT_EQ(leido(v->panel_esta_sesion(), "lados.llamadas"), std::to_string(9 + i));
  }
  EXPECT_EQ(contador.pintadas, 0) << "painted inside the call instead of at the next paint";
  QCoreApplication::processEvents();
  EXPECT_EQ(contador.pintadas, 1);
  EXPECT_TRUE(grafico->accessibleDescription().startsWith(QStringLiteral("After 13 calls: hit rate")))
      << grafico->accessibleDescription().toStdString();
}

TEST(VentanaRegistro, evaluateHandsOnTheChosenStretchAndSeedsAndCancelAsksToStop) {
  // What must hold: Evaluate passes the seeds and the last hands as set (0: the whole log)
  // and is offered again only at the end; Cancel asks once; progress moves the bar and the
  // time left; the end shows its message and, with a result, each seed's figures, the
  // spread and the verdict; a report after the end changes nothing.
  EntornoRegistro r;
  PanelEvaluacion* p = r.evaluacion();
  EXPECT_EQ(p->semillas()->value(), 4);
  EXPECT_EQ(p->ultimas_manos()->value(), 0);
  EXPECT_EQ(p->ultimas_manos()->text(), "whole log");
  EXPECT_FALSE(p->boton_cancelar()->isEnabled());

  QTest::mouseClick(p->boton_evaluar(), Qt::LeftButton);
  ASSERT_EQ(r.receptor.pedidas, (std::vector<std::pair<long, int>>{{0, 4}}));
  EXPECT_FALSE(p->boton_evaluar()->isEnabled());
  EXPECT_FALSE(p->semillas()->isEnabled());
  EXPECT_TRUE(p->boton_cancelar()->isEnabled());
  QTest::mouseClick(p->boton_evaluar(), Qt::LeftButton);
  EXPECT_EQ(r.receptor.pedidas.size(), 1u) << "a second evaluation was asked for while one runs";

  r.t().avance_evaluacion(300, 1000, 125);
  EXPECT_EQ(p->barra()->value(), 300);
  EXPECT_EQ(p->barra()->text(), "300 of 1000 hands");
  EXPECT_EQ(leido(p, "restante"), "Time left: 2 min 05 s");
  r.t().avance_evaluacion(310, 1000, -1);
  EXPECT_EQ(leido(p, "restante"), "Time left: estimating");

  QTest::mouseClick(p->boton_cancelar(), Qt::LeftButton);
  EXPECT_EQ(r.receptor.canceladas, 1);
  EXPECT_FALSE(p->boton_cancelar()->isEnabled());
  QTest::mouseClick(p->boton_cancelar(), Qt::LeftButton);
  EXPECT_EQ(r.receptor.canceladas, 1);
  EXPECT_FALSE(p->boton_evaluar()->isEnabled()) << "offered again before the evaluation ended";

  r.t().fin_evaluacion(std::nullopt, "Cancelled after 310 of 1000 hands.");
  EXPECT_EQ(leido(p, "mensaje"), "Cancelled after 310 of 1000 hands.");
  EXPECT_TRUE(p->boton_evaluar()->isEnabled());
  EXPECT_TRUE(p->semillas()->isEnabled());
  EXPECT_FALSE(p->boton_cancelar()->isEnabled());
  EXPECT_EQ(p->findChild<QWidget*>("resultado"), nullptr);
  r.t().avance_evaluacion(900, 1000, 10);
  EXPECT_EQ(p->barra()->value(), 310) << "a report after the end moved the bar";

  // A second run with other choices, to its end.
  p->semillas()->setValue(3);
  p->ultimas_manos()->setValue(500);
  QTest::mouseClick(p->boton_evaluar(), Qt::LeftButton);
  ASSERT_EQ(r.receptor.pedidas.back(), (std::pair<long, int>{500, 3}));
  EXPECT_EQ(p->barra()->value(), 0);
  EvaluacionMostrada resultado;
  const std::vector<ParJugada> pares = pares_a_mano();
  std::vector<ParJugada> menos(pares.begin() + 1, pares.end());  // one BANKER hit fewer: 4 of 6
  resultado.semillas = {{1, calcular_cifras(pares)}, {2, calcular_cifras(menos)}, {3, calcular_cifras(pares)}};
  resultado.tasa = {0.6667, 0.7143, 0.7143};
  resultado.inferior = {0.3, 0.3589, 0.3589};
  resultado.veredicto = "No edge shown: not every seed's interval lies above break-even.";
  r.t().fin_evaluacion(resultado, "");
  EXPECT_TRUE(p->boton_evaluar()->isEnabled());
  EXPECT_EQ(p->barra()->value(), p->barra()->maximum());
  const QWidget* tabla = p->findChild<QWidget*>("resultado");
  ASSERT_NE(tabla, nullptr);
  EXPECT_EQ(leido(tabla, "semilla_1.tasa"), "71.43 %");
  EXPECT_EQ(leido(tabla, "semilla_2.llamadas"), "6");
  EXPECT_EQ(leido(tabla, "semilla_2.tasa"), "66.67 %");
  EXPECT_EQ(leido(tabla, "semilla_3.intervalo"), "35.89 % to 91.78 %");
  EXPECT_EQ(leido(tabla, "manos"), "Hands replayed: 14");
  EXPECT_EQ(leido(tabla, "dispersion_tasa"), "Hit rate over the seeds: lowest 66.67 %, median 71.43 %, highest 71.43 %");
  EXPECT_EQ(leido(tabla, "dispersion_inferior"),
            "Interval's lower bound over the seeds: lowest 30.00 %, median 35.89 %, highest 35.89 %");
  EXPECT_EQ(leido(tabla, "veredicto"), resultado.veredicto);
  EXPECT_EQ(leido(p, "mensaje"), "Done.");

  // The next run clears the last one's result while it runs.
  QTest::mouseClick(p->boton_evaluar(), Qt::LeftButton);
  EXPECT_EQ(p->findChild<QWidget*>("resultado"), nullptr);

  // Every control a screen reader meets has a name.
  for (QWidget* w : std::initializer_list<QWidget*>{p->boton_evaluar(), p->boton_cancelar(), p->semillas(),
                                                    p->ultimas_manos(), p->barra()}) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(i, nullptr);
    EXPECT_FALSE(i->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
  }
  EXPECT_TRUE(r.e.lineas.empty());
}

TEST(VentanaRegistro, anEvaluationThatCannotStartSaysWhyAndOffersTheButtonAgain) {
  // What must hold: whichever way the receiver turns the request down (it runs none, it
  // ends it before returning, it throws), the window says so and Evaluate is offered again.
  struct Caso {
    const char* nombre;
    std::function<bool(Tablero&)> responder;
    std::string mensaje;
    std::vector<std::string> lineas;
  };
  const Caso casos[] = {
      {"runs none", [](Tablero&) { return false; }, "No walk-forward evaluation can be run from this program.", {}},
      {"ends it at once",
       [](Tablero& t) {
         t.fin_evaluacion(std::nullopt, "The evaluator 'quorvane-evaluar' was not found.");
         return true;
       },
       "The evaluator 'quorvane-evaluar' was not found.",
       {}},
      {"ends it at once and says false",
       [](Tablero& t) {
         t.fin_evaluacion(std::nullopt, "The log holds no hands.");
         return false;
       },
       "The log holds no hands.",
       {}},
      {"throws", [](Tablero&) -> bool { throw std::runtime_error("sin memoria"); },
       "The evaluation could not be started: sin memoria", {"ERROR: No se pudo iniciar la evaluación: sin memoria"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EntornoRegistro r;
    r.receptor.al_iniciar = [&] { return c.responder(r.t()); };
    PanelEvaluacion* p = r.evaluacion();
    QTest::mouseClick(p->boton_evaluar(), Qt::LeftButton);
    EXPECT_EQ(r.receptor.pedidas.size(), 1u);
    EXPECT_EQ(leido(p, "mensaje"), c.mensaje);
    EXPECT_TRUE(p->boton_evaluar()->isEnabled());
    EXPECT_FALSE(p->boton_cancelar()->isEnabled());
    EXPECT_EQ(r.e.lineas, c.lineas);
  }
  // The board's own receiver, which runs none.
  EntornoTablero e;
  e.construir();
  tecla(e.tablero->ventana(), Qt::Key_F2);
  PanelEvaluacion* p = e.tablero->ventana_registro()->panel_evaluacion();
  QTest::mouseClick(p->boton_evaluar(), Qt::LeftButton);
  EXPECT_TRUE(p->boton_evaluar()->isEnabled());
}

TEST(VentanaRegistro, timeLeftReadsInTheUnitsThatFitIt) {
  const std::pair<double, const char*> casos[] = {
      {-1, "estimating"}, {0, "0 s"}, {59.4, "59 s"}, {59.6, "1 min 00 s"}, {125, "2 min 05 s"},
      {3599, "59 min 59 s"}, {3600, "1 h 00 min"}, {7322, "2 h 02 min"},
  };
  for (const auto& [segundos, texto] : casos) EXPECT_EQ(texto_tiempo_restante(segundos), texto) << segundos;
}

// ---- the plot ----

// A series of `n` side calls: BANKER calls hit two hands in three (BANKER won them), with
// PLAYER calls that miss on the third, so that the rate (2/3), always BANKER (1) and the
// break-even (about 51 %) are apart.
Cifras serie_de(int n) {
  std::vector<ParJugada> pares;
  for (int i = 0; i < n; ++i) {
    if (i % 3 == 2) pares.push_back({"BANKER", llamada("PLAYER", 4)});
    else pares.push_back({"BANKER", llamada("BANKER", 5)});
  }
  return calcular_cifras(pares);
}

QImage pintado(GraficoRegistro& g) { return g.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(GraficoRegistro, theBandLiesAroundTheRateAndInsideThePlotForNoneOneAndManyCalls) {
  // What must hold: with no call, one call or many, the plot paints; the range it shows is
  // inside [0, 1] and holds every line and the band from the 30th call on; and the band is
  // painted where the interval is: between its bounds at a call, not above the upper one or
  // below the lower one (an axis upside down or a band drawn from the wrong bounds shows).
  for (int n : {0, 1, 3, 200}) {
    SCOPED_TRACE(n);
    GraficoRegistro g;
    g.resize(460, 220);
    const Cifras c = serie_de(n);
    g.poner_cifras(std::make_shared<const Cifras>(c));
    const GraficoRegistro::Rango rango = GraficoRegistro::rango_vertical(c.serie);
    EXPECT_GE(rango.inferior, 0.0);
    EXPECT_LE(rango.superior, 1.0);
    EXPECT_GE(rango.superior - rango.inferior, 0.1 - 1e-12);
    for (std::size_t i = std::min<std::size_t>(29, c.serie.size() / 2); i < c.serie.size(); ++i) {
      EXPECT_LE(rango.inferior, c.serie[i].intervalo.inferior);
      EXPECT_GE(rango.superior, c.serie[i].intervalo.superior);
      EXPECT_GE(rango.superior, c.serie[i].siempre_banker);
    }
    const QImage imagen = pintado(g);
    ASSERT_FALSE(imagen.isNull());
    if (n == 0) continue;
    // At a call inside the plot (its middle, or three quarters of the way), or the only one.
    const PuntoSerie& p = c.serie[std::size_t(n == 1 ? 0 : n < 10 ? n / 2 : 150)];
    const int x = int(std::lround(g.x_de(p.llamada)));
    const double y_alta = g.y_de(p.intervalo.superior), y_tasa = g.y_de(p.tasa), y_baja = g.y_de(p.intervalo.inferior);
    // Inside the band: halfway from the rate to its farther bound, clear of the other lines.
    const double y_dentro = (y_tasa + (y_baja - y_tasa > y_tasa - y_alta ? y_baja : y_alta)) / 2;
    for (double otra : {p.siempre_banker, p.equilibrio})
      ASSERT_GT(std::abs(g.y_de(otra) - y_dentro), 4) << "the fixture puts a line where the band is looked at";
    EXPECT_EQ(QColor(imagen.pixel(x, int(y_dentro))), GraficoRegistro::color_banda());
    if (y_alta - 4 > g.zona().top()) {
      EXPECT_NE(QColor(imagen.pixel(x, int(y_alta) - 4)), GraficoRegistro::color_banda());
    }
    if (y_baja + 4 < g.zona().bottom()) {
      EXPECT_NE(QColor(imagen.pixel(x, int(y_baja) + 4)), GraficoRegistro::color_banda());
    }
    // The rate's own line (or dot) is on it.
    const QColor en_tasa = imagen.pixel(x, int(std::floor(y_tasa)));
    const QColor tasa = GraficoRegistro::color_tasa();
    EXPECT_LT(std::abs(en_tasa.red() - tasa.red()) + std::abs(en_tasa.green() - tasa.green()) +
                  std::abs(en_tasa.blue() - tasa.blue()),
              90)
        << en_tasa.name().toStdString();
  }

  // Rates at the ends of [0, 1] keep the range inside it, on a step of 5 %.
  for (const char* ganador : {"BANKER", "PLAYER"}) {
    std::vector<ParJugada> pares(80, ParJugada{ganador, llamada("BANKER", 5)});
    const GraficoRegistro::Rango rango = GraficoRegistro::rango_vertical(calcular_cifras(pares).serie);
    EXPECT_GE(rango.inferior, 0.0) << ganador;
    EXPECT_LE(rango.superior, 1.0) << ganador;
    EXPECT_NEAR(rango.inferior * 20, std::round(rango.inferior * 20), 1e-9);
    EXPECT_NEAR(rango.superior * 20, std::round(rango.superior * 20), 1e-9);
  }
}

}  // namespace
}  // namespace quorvane::prueba
