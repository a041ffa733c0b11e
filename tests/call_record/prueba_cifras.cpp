// The figures of a record: Wilson intervals against an independent closed form, the counts,
// baselines and break-even lines of a handmade record, and what the verdict may say.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "call_record/acumulador_cifras.h"
#include "call_record/cifras.h"

namespace quorvane {
namespace {

// Bounds computed with Python's decimal module at 40 digits as the two roots of
// (1 + z²/n)·q² − (2p + z²/n)·q + p² = 0, the quadratic whose roots Wilson's interval is,
// rather than from the centre and half-width the library uses.
TEST(Cifras, wilsonBoundsMatchTheRootsOfTheScoreQuadratic) {
  struct Caso {
    long aciertos, n;
    double inferior, superior;
  };
  const Caso casos[] = {
      {0, 1, 0.0, 0.7934506856227626},
      {1, 1, 0.20654931437723742, 1.0},
      {0, 10, 0.0, 0.2775327998628892},
      {5, 10, 0.236593090512564, 0.763406909487436},
      {9, 10, 0.5958499732047615, 0.9821237869049271},
      {1, 7, 0.02567962434474356, 0.5131278292743189},
      {50, 100, 0.4038315303659956, 0.5961684696340044},
      {51, 100, 0.4134801193402716, 0.6057800106955886},
      {221, 430, 0.4667988638045532, 0.5608610099950128},
      {513, 1000, 0.4820302687300168, 0.5438702355493588},
      {12, 12, 0.7575059933447591, 1.0},
      {3, 40, 0.025836025774588205, 0.19864233524310543},
  };
  for (const Caso& c : casos) {
    const Intervalo i = intervalo_wilson(c.aciertos, c.n);
    EXPECT_NEAR(i.inferior, c.inferior, 1e-12) << c.aciertos << "/" << c.n;
    EXPECT_NEAR(i.superior, c.superior, 1e-12) << c.aciertos << "/" << c.n;
  }
  // No calls: nothing is known.
  EXPECT_EQ(intervalo_wilson(0, 0).inferior, 0.0);
  EXPECT_EQ(intervalo_wilson(0, 0).superior, 1.0);
}

Llamada lado(const char* texto, int nivel, const char* texto_tie = "", int senal = 0) {
  return {texto, 0.5 + 0.07 * nivel, nivel, texto_tie, senal};
}
Llamada pase(const char* texto_tie = "", int senal = 0) { return {"PASS", 0.0, 0, texto_tie, senal}; }

// Fourteen plays, each line's comment says what it adds up to.
std::vector<ParJugada> registro_a_mano() {
  return {
      {"BANKER", std::nullopt},                          // 1 no call recorded
      {"PLAYER", pase()},                                // 2 PASS
      {"TIE", Llamada{"Training...", 0.0, 0, "", 0}},     // 3 PASS, while training
      {"BANKER", lado("BANKER", 4)},                     // 4 BANKER hit
      {"PLAYER", lado("BANKER", 4)},                     // 5 BANKER miss
      {"PLAYER", lado("PLAYER", 5)},                     // 6 PLAYER hit
      {"TIE", lado("PLAYER", 5)},                        // 7 side call on a tie: not counted
      {"TIE", lado("BANKER", 7, "TIE", 5)},              // 8 side call on a tie; TIE hit
      {"BANKER", pase("TIE", 3)},                        // 9 PASS; TIE miss
      {"BANKER", lado("PLAYER", 3, "TIE", 3)},           // 10 PLAYER miss; TIE miss
      {"BANKER", lado("BANKER", 3)},                     // 11 BANKER hit
      {"PLAYER", lado("PLAYER", 6)},                     // 12 PLAYER hit
      {"TIE", pase("TIE", 0)},                           // 13 PASS; a TIE text without a signal is none
      {"TIE", pase("", 5)},                              // 14 PASS; a signal without the TIE text is none
  };
}

TEST(Cifras, aHandmadeRecordGivesItsCountsRatesAndBaselines) {
  const Cifras c = calcular_cifras(registro_a_mano());
  EXPECT_EQ(c.jugadas, 14);
  EXPECT_EQ(c.sin_llamada, 1);
  EXPECT_EQ(c.pases, 5);
  EXPECT_EQ(c.pases_entrenando, 1);
  EXPECT_EQ(c.lados_en_tie, 2);

  // Side calls on hands 4, 5, 6, 10, 11, 12: hits on 4, 6, 11, 12; BANKER won 4, 10, 11.
  EXPECT_EQ(c.lados.llamadas, 6);
  EXPECT_EQ(c.lados.aciertos, 4);
  EXPECT_DOUBLE_EQ(c.lados.tasa, 4.0 / 6);
  EXPECT_DOUBLE_EQ(c.lados.siempre_banker, 3.0 / 6);
  EXPECT_DOUBLE_EQ(c.lados.equilibrio, (3 / 1.95 + 3 * 0.5) / 6);
  EXPECT_EQ(c.banker.llamadas, 3);
  EXPECT_EQ(c.banker.aciertos, 2);
  EXPECT_DOUBLE_EQ(c.banker.siempre_banker, 2.0 / 3);
  EXPECT_DOUBLE_EQ(c.banker.equilibrio, 1 / 1.95);
  EXPECT_EQ(c.player.llamadas, 3);
  EXPECT_EQ(c.player.aciertos, 2);
  EXPECT_DOUBLE_EQ(c.player.siempre_banker, 1.0 / 3);
  EXPECT_DOUBLE_EQ(c.player.equilibrio, 0.5);

  struct Nivel {
    int nivel;
    long llamadas, aciertos;
  };
  for (const Nivel& n : {Nivel{3, 2, 1}, {4, 2, 1}, {5, 1, 1}, {6, 1, 1}, {7, 0, 0}}) {
    EXPECT_EQ(c.por_nivel[std::size_t(n.nivel)].llamadas, n.llamadas) << "level " << n.nivel;
    EXPECT_EQ(c.por_nivel[std::size_t(n.nivel)].aciertos, n.aciertos) << "level " << n.nivel;
  }

  // Signals on 8 (a tie), 9 and 10.
  EXPECT_EQ(c.tie.senales, 3);
  EXPECT_EQ(c.tie.aciertos, 1);
  EXPECT_DOUBLE_EQ(c.tie.tasa, 1.0 / 3);
  EXPECT_EQ(CifrasTie::base, 0.095156);
  EXPECT_DOUBLE_EQ(CifrasTie::equilibrio, 1.0 / 9);

  // The running series: one point per counted side call.
  struct Punto {
    double tasa, siempre_banker, equilibrio;
  };
  const double b = 1 / 1.95, p = 0.5;
  const Punto serie[] = {{1.0, 1.0, b},
                         {1.0 / 2, 1.0 / 2, (2 * b) / 2},
                         {2.0 / 3, 1.0 / 3, (2 * b + p) / 3},
                         {2.0 / 4, 2.0 / 4, (2 * b + 2 * p) / 4},
                         {3.0 / 5, 3.0 / 5, (3 * b + 2 * p) / 5},
                         {4.0 / 6, 3.0 / 6, (3 * b + 3 * p) / 6}};
  ASSERT_EQ(c.serie.size(), 6u);
  for (std::size_t k = 0; k < c.serie.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "after call " << k + 1);
    EXPECT_EQ(c.serie[k].llamada, long(k + 1));
    EXPECT_DOUBLE_EQ(c.serie[k].tasa, serie[k].tasa);
    EXPECT_DOUBLE_EQ(c.serie[k].siempre_banker, serie[k].siempre_banker);
    EXPECT_DOUBLE_EQ(c.serie[k].equilibrio, serie[k].equilibrio);
  }
  EXPECT_DOUBLE_EQ(c.serie.back().intervalo.inferior, c.lados.intervalo.inferior);
}

void esperar_iguales(const TasaAciertos& a, const TasaAciertos& b, const char* que) {
  SCOPED_TRACE(que);
  EXPECT_EQ(a.llamadas, b.llamadas);
  EXPECT_EQ(a.aciertos, b.aciertos);
  EXPECT_EQ(a.tasa, b.tasa);
  EXPECT_EQ(a.intervalo.inferior, b.intervalo.inferior);
  EXPECT_EQ(a.intervalo.superior, b.intervalo.superior);
  EXPECT_EQ(a.siempre_banker, b.siempre_banker);
  EXPECT_EQ(a.equilibrio, b.equilibrio);
}

// Every figure, bit for bit: an undo must leave exactly what the shorter record gives.
void esperar_iguales(const Cifras& a, const Cifras& b) {
  EXPECT_EQ(a.jugadas, b.jugadas);
  esperar_iguales(a.lados, b.lados, "lados");
  esperar_iguales(a.banker, b.banker, "banker");
  esperar_iguales(a.player, b.player, "player");
  for (std::size_t k = 0; k < a.por_nivel.size(); ++k) esperar_iguales(a.por_nivel[k], b.por_nivel[k], "nivel");
  EXPECT_EQ(a.lados_en_tie, b.lados_en_tie);
  EXPECT_EQ(a.tie.senales, b.tie.senales);
  EXPECT_EQ(a.tie.aciertos, b.tie.aciertos);
  EXPECT_EQ(a.tie.tasa, b.tie.tasa);
  EXPECT_EQ(a.tie.intervalo.inferior, b.tie.intervalo.inferior);
  EXPECT_EQ(a.tie.intervalo.superior, b.tie.intervalo.superior);
  EXPECT_EQ(a.pases, b.pases);
  EXPECT_EQ(a.pases_entrenando, b.pases_entrenando);
  EXPECT_EQ(a.sin_llamada, b.sin_llamada);
  ASSERT_EQ(a.serie.size(), b.serie.size());
  for (std::size_t k = 0; k < a.serie.size(); ++k) {
    EXPECT_EQ(a.serie[k].llamada, b.serie[k].llamada);
    EXPECT_EQ(a.serie[k].tasa, b.serie[k].tasa);
    EXPECT_EQ(a.serie[k].intervalo.inferior, b.serie[k].intervalo.inferior);
    EXPECT_EQ(a.serie[k].equilibrio, b.serie[k].equilibrio);
  }
  EXPECT_EQ(a.veredicto, b.veredicto);
  EXPECT_EQ(a.veredicto_tie, b.veredicto_tie);
}

// The figures kept one play at a time (program control's, beside each press and undo): after
// any run of plays added and the last ones taken back, they are those of the record that is
// left, computed afresh. Taking back through the handmade record's every kind of play, from
// its end to its start, and adding them again, then a long record taken back half-way.
TEST(Cifras, figuresKeptPlayByPlayAreThoseOfTheRecordLeftAfterUndos) {
  const std::vector<ParJugada> registro = registro_a_mano();
  AcumuladorCifras acumulador;
  for (const ParJugada& par : registro) acumulador.anadir(par);
  for (std::size_t quedan = registro.size(); quedan-- > 0;) {
    SCOPED_TRACE(testing::Message() << quedan << " plays left");
    acumulador.quitar_ultima(registro[quedan]);
    esperar_iguales(acumulador.cifras(), calcular_cifras({registro.begin(), registro.begin() + long(quedan)}));
  }
  for (std::size_t k = 0; k < registro.size(); ++k) {
    acumulador.anadir(registro[k]);
    // Asked in between, as the board asks after each press: the figures still follow.
    esperar_iguales(acumulador.cifras(), calcular_cifras({registro.begin(), registro.begin() + long(k) + 1}));
  }

  std::vector<ParJugada> largo;
  for (int vuelta = 0; vuelta < 300; ++vuelta)
    for (const ParJugada& par : registro) largo.push_back(par);
  AcumuladorCifras otro;
  for (const ParJugada& par : largo) otro.anadir(par);
  for (std::size_t k = largo.size(); k > largo.size() / 2; --k) otro.quitar_ultima(largo[k - 1]);
  esperar_iguales(otro.cifras(), calcular_cifras({largo.begin(), largo.begin() + long(largo.size() / 2)}));
}

TEST(Cifras, theEightDeckFiguresAreTheExactOnes) {
  EXPECT_NEAR(EQUILIBRIO_BANKER, 0.5128, 5e-5);
  EXPECT_NEAR(ESPERADO_SIEMPRE_BANKER, 0.458597 / (0.458597 + 0.446247), 1e-15);
  EXPECT_NEAR(PROBABILIDAD_BANKER + PROBABILIDAD_PLAYER + PROBABILIDAD_TIE, 1.0, 1e-6);
}

// The verdict says "No edge shown" unless the lower bound is above break-even, a lower
// bound exactly at break-even included, and never claims an edge in the other cases.
TEST(Cifras, theVerdictClaimsNoMoreThanTheIntervalCarries) {
  struct Caso {
    long llamadas, aciertos;
    std::optional<Intervalo> intervalo;  // instead of Wilson's
    const char* empieza;
    const char* contiene;
  };
  const Caso casos[] = {
      {0, 0, std::nullopt, "No edge shown: no BANKER or PLAYER call", ""},
      {100, 50, std::nullopt, "No edge shown: the calls hit 50.00 % of 100 hands", "reaches the break-even of 50.64 %"},
      {100, 30, std::nullopt, "No edge shown: the calls hit 30.00 % of 100 hands", "below the break-even"},
      {1000, 600, std::nullopt, "Above break-even on this record: the calls hit 60.00 % of 1000 hands", "may not for the next"},
      {1000, 560, Intervalo{0.5064102564102564, 0.6}, "No edge shown", "reaches the break-even"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.aciertos << "/" << c.llamadas);
    TasaAciertos t;
    t.llamadas = c.llamadas;
    t.aciertos = c.aciertos;
    t.tasa = c.llamadas > 0 ? double(c.aciertos) / double(c.llamadas) : 0.0;
    t.intervalo = c.intervalo.value_or(intervalo_wilson(c.aciertos, c.llamadas));
    t.equilibrio = 0.5064102564102564;
    const std::string v = veredicto_llamadas(t);
    EXPECT_EQ(v.rfind(c.empieza, 0), 0u) << v;
    EXPECT_NE(v.find(c.contiene), std::string::npos) << v;
  }

  CifrasTie tie;
  EXPECT_EQ(veredicto_tie(tie), "No edge shown: no TIE signal was raised.");
  tie.senales = 40;
  tie.aciertos = 12;
  tie.tasa = 0.3;
  tie.intervalo = intervalo_wilson(12, 40);
  EXPECT_EQ(veredicto_tie(tie).rfind("Above break-even on this record: the TIE signals were right on 30.00 % of 40", 0), 0u);
  tie.aciertos = 4;
  tie.tasa = 0.1;
  tie.intervalo = intervalo_wilson(4, 40);
  EXPECT_EQ(veredicto_tie(tie).rfind("No edge shown", 0), 0u);
}

}  // namespace
}  // namespace quorvane
