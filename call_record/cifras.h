#pragma once
// The figures of a record of calls: how often the calls on show were right, the interval
// that hit rate carries, and the two lines it has to be read against (always calling
// BANKER, and the hit rate at which following the calls breaks even). Formulas and their
// reasons in docs/record.md.
//
// Hands of baccarat are close to independent, so a record of calls shows an edge only when
// its interval says so; the verdict sentences never claim more than that.
#include <array>
#include <string>
#include <vector>

#include "call_record/llamada.h"

namespace quorvane {

// Eight-deck probabilities of the first hand of a shoe (tie_signal's probabilidades_exactas).
inline constexpr double PROBABILIDAD_BANKER = 0.458597;
inline constexpr double PROBABILIDAD_PLAYER = 0.446247;
inline constexpr double PROBABILIDAD_TIE = 0.095156;
// BANKER's share of the hands that are not a tie: what always calling BANKER hits on them.
inline constexpr double ESPERADO_SIEMPRE_BANKER = PROBABILIDAD_BANKER / (PROBABILIDAD_BANKER + PROBABILIDAD_PLAYER);

// Hit rates at which a call breaks even. BANKER pays 0.95 to 1 (the 5 % commission):
// 0.95·p = 1 − p. PLAYER pays 1 to 1. TIE pays 8 to 1: 8·p = 1 − p. A BANKER or PLAYER
// stake comes back on a tie, so those two count hands that were not a tie.
inline constexpr double EQUILIBRIO_BANKER = 1.0 / 1.95;
inline constexpr double EQUILIBRIO_PLAYER = 0.5;
inline constexpr double EQUILIBRIO_TIE = 1.0 / 9.0;

// The 0.975 quantile of the standard normal distribution: two-sided 95 % intervals.
inline constexpr double Z_95 = 1.959963984540054;

struct Intervalo {
  double inferior = 0.0;
  double superior = 1.0;
};

// Wilson's score interval for `aciertos` out of `n`: [0, 1] when n is 0. Unlike the normal
// approximation it stays inside [0, 1] and keeps its coverage on short records and on rates
// near 0 or 1 (a TIE signal's).
Intervalo intervalo_wilson(long aciertos, long n, double z = Z_95);

// Calls of one kind on hands that were not a tie.
struct TasaAciertos {
  long llamadas = 0;
  long aciertos = 0;
  double tasa = 0.0;           // aciertos / llamadas; 0 without calls
  Intervalo intervalo;         // Wilson 95 %
  double siempre_banker = 0.0; // BANKER's share of the same hands: what always calling BANKER hit
  double equilibrio = 0.0;     // break-even hit rate of this mix of BANKER and PLAYER calls
};

struct CifrasTie {
  long senales = 0;
  long aciertos = 0;
  double tasa = 0.0;
  Intervalo intervalo;
  static constexpr double base = PROBABILIDAD_TIE;
  static constexpr double equilibrio = EQUILIBRIO_TIE;
};

// The running record after each BANKER or PLAYER call on a hand that was not a tie.
struct PuntoSerie {
  long llamada = 0;  // calls so far, 1..
  double tasa = 0.0;
  Intervalo intervalo;
  double siempre_banker = 0.0;
  double equilibrio = 0.0;
};

// A side's share is at least 0.5, so a BANKER or PLAYER call has level 3 or more.
inline constexpr int NIVEL_MINIMO_TABLA = 3;

struct Cifras {
  long jugadas = 0;
  TasaAciertos lados;   // BANKER and PLAYER calls together
  TasaAciertos banker;  // BANKER calls (break-even 51.28 %)
  TasaAciertos player;  // PLAYER calls (break-even 50 %)
  std::array<TasaAciertos, NIVEL_MAXIMO + 1> por_nivel;  // by strength level 0..7
  long lados_en_tie = 0;      // BANKER or PLAYER calls on a tie: stakes returned, not counted
  CifrasTie tie;
  long pases = 0;             // PASS in force ("Training..." included)
  long pases_entrenando = 0;  // of those, "Training..."
  long sin_llamada = 0;       // plays with no call recorded
  std::vector<PuntoSerie> serie;
  std::string veredicto;      // on the BANKER and PLAYER calls
  std::string veredicto_tie;  // on the TIE signals
};

Cifras calcular_cifras(const std::vector<ParJugada>& pares);

// The verdict sentences. "No edge shown" whenever the interval's lower bound is not above
// break-even.
std::string veredicto_llamadas(const TasaAciertos& lados);
std::string veredicto_tie(const CifrasTie& tie);

// "51.28 %": a rate as a percentage with two decimals.
std::string porcentaje(double tasa);

}  // namespace quorvane
