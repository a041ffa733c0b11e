/*
 * Computes the interval around a hit rate and words the verdict that compares it with break-even.
 * calcular_cifras feeds a whole record to an AcumuladorCifras, which in turn calls
 * intervalo_wilson and the two verdict functions to close its figures. The verdicts rely on rates
 * and intervals already filled in and work out none themselves.
 */
#include "call_record/cifras.h"

#include "call_record/acumulador_cifras.h"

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
  // For 6 hits out of 10, denominador is 1.384, centro 0.572 and medio 0.260, so the interval runs
  // from 0.313 to 0.832: its centre is pulled from 0.6 towards one half.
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

std::string tramo(const Intervalo& i) { return porcentaje(i.inferior) + " to " + porcentaje(i.superior); }

}  // namespace

// The comparisons use the unrounded values while the sentence prints two decimals, so a bound can
// read the same as break-even and still lie above or below it.
std::string veredicto_llamadas(const TasaAciertos& l) {
  if (l.llamadas == 0) return "No edge shown: no BANKER or PLAYER call was made on a hand that was not a tie.";
  const std::string figuras = "the calls hit " + porcentaje(l.tasa) + " of " + std::to_string(l.llamadas) +
                              (l.llamadas == 1 ? " hand" : " hands") + " (95 % interval " + tramo(l.intervalo) + ")";
  const std::string equilibrio = porcentaje(l.equilibrio);
  if (l.intervalo.superior < l.equilibrio)
    return "No edge shown: " + figuras + ", below the break-even of " + equilibrio +
           ", so following them lost on this record.";
  // Equality counts as reaching break-even. 60 hits out of 100 give 0.502 to 0.691: that reaches
  // the 0.5128 of BANKER calls alone, but lies wholly above the 0.5 of PLAYER calls alone.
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
  // Same order of cases as for the sides, but the break-even is a constant 1/9, since there is no
  // mix of calls to average.
  if (t.intervalo.superior < CifrasTie::equilibrio)
    return "No edge shown: " + figuras + ", below the break-even of " + equilibrio +
           ", so following them lost on this record.";
  if (t.intervalo.inferior <= CifrasTie::equilibrio)
    return "No edge shown: " + figuras + ", an interval that reaches the break-even of " + equilibrio + ".";
  return "Above break-even on this record: " + figuras + " against a break-even of " + equilibrio +
         "; hands are close to independent, so this holds for these hands and may not for the next ones.";
}

// The order of the pairs matters to the running series, whose points follow the plays. The result
// is returned as a copy, since the accumulator that holds the figures ends here.
Cifras calcular_cifras(const std::vector<ParJugada>& pares) {
  AcumuladorCifras acumulador;
  for (const ParJugada& par : pares) acumulador.anadir(par);
  return acumulador.cifras();
}

}  // namespace quorvane
