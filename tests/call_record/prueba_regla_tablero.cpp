// The record's rule is the board's: the same table of calls and outcomes goes through the
// board (its marker, its strength level, its prediction record) and through call_record,
// and the two must agree case by case.
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <gtest/gtest.h>

#include <cmath>

#include "call_record/llamada.h"
#include "tests/board/entorno_tablero.h"

namespace quorvane::prueba {
namespace {

const char* nombre(Marca m) {
  switch (m) {
    case Marca::punto_propio: return "dot in its own colour";
    case Marca::punto_negro: return "black dot";
    case Marca::punto_lado: return "dot in the call's colour";
    case Marca::cruz: return "cross";
    case Marca::punto_verde: return "green dot";
    case Marca::barra: return "slash";
  }
  return "?";
}

std::string minusculas(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What the board drew for the play, read back from the canvas: a dot's colour tells a
// judged side call (the call's colour) from nothing judged (black) and a tie hit (green).
Marca marca_del_tablero(const Lienzo& l, const MarcadorCuadricula& m, const Llamada& llamada) {
  if (m.es_par()) return Marca::cruz;
  if (l.item_grafico(m.primero)->type() == QGraphicsLineItem::Type) return Marca::barra;
  const QColor color = l.relleno(m.primero);
  if (color == QColor(0, 0, 0)) return Marca::punto_negro;
  if (color == QColor(0, 255, 0)) return Marca::punto_verde;
  const QColor del_lado = llamada.texto == "BANKER" ? QColor(255, 0, 0) : QColor(0, 0, 255);
  return color == del_lado ? Marca::punto_lado : Marca::punto_propio;
}

// Every call text the record can hold, every tie entry (including the two half-set ones a
// journal row could carry), every outcome; first plays apart.
TEST(ReglaTablero, everyCallAndOutcomeIsMarkedAsTheBoardMarksIt) {
  const char* const textos[] = {"PASS", "BANKER", "PLAYER", "Training..."};
  const std::pair<const char*, int> ties[] = {{"", 0}, {"TIE", 3}, {"TIE", 5}, {"TIE", 0}, {"", 3}};
  const char* const resultados[] = {"BANKER", "PLAYER", "TIE"};
  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  for (bool primera : {false, true}) {
    for (const char* texto : textos) {
      for (const auto& [texto_tie, senal] : ties) {
        for (const char* resultado : resultados) {
          const Llamada llamada{texto, 0.9, std::string(texto) == "BANKER" || std::string(texto) == "PLAYER" ? 6 : 0,
                                texto_tie, senal};
          SCOPED_TRACE(testing::Message() << texto << " / '" << texto_tie << "' " << senal << " / " << resultado
                                          << (primera ? " (first play)" : ""));
          t.vaciar_cuadricula();
          t.reiniciar_contadores();
          if (!primera) t.total_jugadas = 1;
          t.prediccion_hecha_para_jugada_actual.bp_pred = {llamada.texto, llamada.confianza, llamada.nivel};
          t.prediccion_hecha_para_jugada_actual.tie_pred = {llamada.texto_tie, llamada.senal_tie};
          t.agregar_jugada(minusculas(resultado));
          ASSERT_EQ(t.jugadas[0].size(), 1u);
          const Marca esperada = marca_de_jugada(llamada, resultado, primera);
          const Marca dibujada = marca_del_tablero(e.lienzo(), t.jugadas[0][0], llamada);
          if (primera) {
            // The board colours a first play by its outcome, which may look like a side hit.
            EXPECT_EQ(esperada, Marca::punto_propio);
            EXPECT_EQ(e.lienzo().relleno(t.jugadas[0][0].primero),
                      QColor(std::string(resultado) == "BANKER" ? QColor(255, 0, 0)
                             : std::string(resultado) == "PLAYER" ? QColor(0, 0, 255)
                                                                  : QColor(0, 255, 0)));
          } else {
            EXPECT_EQ(nombre(dibujada), std::string(nombre(esperada)));
          }
        }
      }
    }
  }
}

// The strength level and the record the board makes of a prediction, for the same
// predictions and tie signals.
TEST(ReglaTablero, aPredictionBecomesTheSameRecordAsOnTheBoard) {
  const double confianzas[] = {1.0, 0.97, 0.9699, 0.85, 0.8499, 0.65, 0.6499, 0.55, 0.5499, 0.5, 0.45,
                               0.4499, 0.35, 0.3499, 0.2, 0.1999, 0.0, -0.5, std::nan("")};
  for (double c : confianzas) EXPECT_EQ(nivel_de_confianza(c), Tablero::nivel_de_confianza(c)) << c;

  EntornoTablero e;
  e.construir();
  Tablero& t = *e.tablero;
  for (const char* texto : {"BANKER", "PLAYER", "PASS", "Training...", "TIE", "banker"}) {
    for (double c : {0.97, 0.55, 0.5, 0.1999, 0.0}) {
      for (int senal : {0, 3, 5}) {
        SCOPED_TRACE(testing::Message() << texto << " " << c << " sig " << senal);
        e.receptor.senal = senal;
        t.actualizar_gui_con_prediccion(texto, c);
        const RegistroPrediccion& r = t.prediccion_hecha_para_jugada_actual;
        const Llamada l = llamada_mostrada(texto, c, senal);
        EXPECT_EQ(l.texto, r.bp_pred.texto);
        EXPECT_EQ(l.confianza, r.bp_pred.confianza);
        EXPECT_EQ(l.nivel, r.bp_pred.nivel);
        EXPECT_EQ(l.texto_tie, r.tie_pred.texto);
        EXPECT_EQ(l.senal_tie, r.tie_pred.nivel);
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::prueba
