#include "call_record/cifras.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane {

Intervalo intervalo_wilson(long aciertos, long n, double z) {
  if (n <= 0) return {};
  // centre = (p + z²/2n) / (1 + z²/n); half = z·sqrt(p(1−p)/n + z²/4n²) / (1 + z²/n)
  const double nn = double(n);
  const double p = double(aciertos) / nn;
  const double z2 = z * z;
  const double denominador = 1.0 + z2 / nn;
  const double centro = (p + z2 / (2.0 * nn)) / denominador;
  const double medio = z * std::sqrt(p * (1.0 - p) / nn + z2 / (4.0 * nn * nn)) / denominador;
  // At 0 or n hits one bound is exactly 0 or 1; rounding must not put it outside.
  return {aciertos == 0 ? 0.0 : std::max(0.0, centro - medio), aciertos == n ? 1.0 : std::min(1.0, centro + medio)};
}

std::string porcentaje(double tasa) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.2f %%", 100.0 * tasa);
  return texto;
}

namespace {

// Running sums for one kind of call; `cerrar` turns them into the figures.
struct Suma {
  long llamadas = 0, aciertos = 0, banker_gana = 0;
  double equilibrio = 0.0;  // sum of each call's break-even

  void anadir(Lado lado, bool acierto, bool gano_banker) {
    ++llamadas;
    if (acierto) ++aciertos;
    if (gano_banker) ++banker_gana;
    equilibrio += lado == Lado::banker ? EQUILIBRIO_BANKER : EQUILIBRIO_PLAYER;
  }
  TasaAciertos cerrar() const {
    TasaAciertos t;
    t.llamadas = llamadas;
    t.aciertos = aciertos;
    t.intervalo = intervalo_wilson(aciertos, llamadas);
    if (llamadas > 0) {
      const double n = double(llamadas);
      t.tasa = double(aciertos) / n;
      t.siempre_banker = double(banker_gana) / n;
      t.equilibrio = equilibrio / n;
    }
    return t;
  }
};

std::string tramo(const Intervalo& i) { return porcentaje(i.inferior) + " to " + porcentaje(i.superior); }

}  // namespace

std::string veredicto_llamadas(const TasaAciertos& l) {
  if (l.llamadas == 0) return "No edge shown: no BANKER or PLAYER call was made on a hand that was not a tie.";
  const std::string figuras = "the calls hit " + porcentaje(l.tasa) + " of " + std::to_string(l.llamadas) +
                              (l.llamadas == 1 ? " hand" : " hands") + " (95 % interval " + tramo(l.intervalo) + ")";
  const std::string equilibrio = porcentaje(l.equilibrio);
  if (l.intervalo.superior < l.equilibrio)
    return "No edge shown: " + figuras + ", below the break-even of " + equilibrio +
           ", so following them lost on this record.";
  if (l.intervalo.inferior <= l.equilibrio)
    return "No edge shown: " + figuras + ", an interval that reaches the break-even of " + equilibrio + ".";
  return "Above break-even on this record: " + figuras + " against a break-even of " + equilibrio +
         "; hands are close to independent, so this holds for these hands and may not for the next ones.";
}

std::string veredicto_tie(const CifrasTie& t) {
  if (t.senales == 0) return "No edge shown: no TIE signal was raised.";
  const std::string figuras = "the TIE signals were right on " + porcentaje(t.tasa) + " of " +
                              std::to_string(t.senales) + (t.senales == 1 ? " hand" : " hands") +
                              " (95 % interval " + tramo(t.intervalo) + ")";
  const std::string equilibrio = porcentaje(CifrasTie::equilibrio);
  if (t.intervalo.superior < CifrasTie::equilibrio)
    return "No edge shown: " + figuras + ", below the break-even of " + equilibrio +
           ", so following them lost on this record.";
  if (t.intervalo.inferior <= CifrasTie::equilibrio)
    return "No edge shown: " + figuras + ", an interval that reaches the break-even of " + equilibrio + ".";
  return "Above break-even on this record: " + figuras + " against a break-even of " + equilibrio +
         "; hands are close to independent, so this holds for these hands and may not for the next ones.";
}

Cifras calcular_cifras(const std::vector<ParJugada>& pares) {
  Cifras c;
  Suma lados, banker, player;
  std::array<Suma, NIVEL_MAXIMO + 1> niveles{};
  for (const ParJugada& par : pares) {
    ++c.jugadas;
    if (!par.llamada) {
      ++c.sin_llamada;
      continue;
    }
    const Llamada& llamada = *par.llamada;
    const Juicio juicio = juzgar_jugada(llamada, par.resultado);
    if (juicio.lado == Lado::ninguno) {
      ++c.pases;
      if (llamada.texto == "Training...") ++c.pases_entrenando;
    } else if (!juicio.acierto_lado) {
      ++c.lados_en_tie;
    } else {
      const bool acierto = *juicio.acierto_lado;
      const bool gano_banker = par.resultado == "BANKER";
      lados.anadir(juicio.lado, acierto, gano_banker);
      (juicio.lado == Lado::banker ? banker : player).anadir(juicio.lado, acierto, gano_banker);
      if (llamada.nivel >= 0 && llamada.nivel <= NIVEL_MAXIMO)
        niveles[std::size_t(llamada.nivel)].anadir(juicio.lado, acierto, gano_banker);
      const TasaAciertos hasta_aqui = lados.cerrar();
      c.serie.push_back({hasta_aqui.llamadas, hasta_aqui.tasa, hasta_aqui.intervalo, hasta_aqui.siempre_banker,
                         hasta_aqui.equilibrio});
    }
    if (juicio.acierto_tie) {
      ++c.tie.senales;
      if (*juicio.acierto_tie) ++c.tie.aciertos;
    }
  }
  c.lados = lados.cerrar();
  c.banker = banker.cerrar();
  c.player = player.cerrar();
  for (std::size_t k = 0; k < niveles.size(); ++k) c.por_nivel[k] = niveles[k].cerrar();
  c.tie.intervalo = intervalo_wilson(c.tie.aciertos, c.tie.senales);
  if (c.tie.senales > 0) c.tie.tasa = double(c.tie.aciertos) / double(c.tie.senales);
  c.veredicto = veredicto_llamadas(c.lados);
  c.veredicto_tie = veredicto_tie(c.tie);
  return c;
}

}  // namespace quorvane
