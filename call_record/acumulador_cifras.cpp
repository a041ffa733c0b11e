/*
 * Keeps the counts of a record and turns them into rates, intervals and verdicts on request.
 * Adding and taking back a play both go through one method, with a step of 1 or -1, so an undo
 * follows the same branches and subtracts what was added. Some counts sit directly in cifras_,
 * others in sums by side and level that cifras() closes into it, caching the result until the next
 * change.
 */
#include "call_record/acumulador_cifras.h"

namespace quorvane {

void AcumuladorCifras::Suma::cambiar(Lado lado, bool acierto, bool gano_banker, long paso) {
  llamadas += paso;
  if (acierto) aciertos += paso;
  if (gano_banker) banker_gana += paso;
  if (lado == Lado::banker) de_banker += paso;
}

TasaAciertos AcumuladorCifras::Suma::cerrar() const {
  TasaAciertos t;
  t.llamadas = llamadas;
  t.aciertos = aciertos;
  t.intervalo = intervalo_wilson(aciertos, llamadas);
  // Without calls the rates stay 0 and nothing is divided by zero. With 3 BANKER calls and 1
  // PLAYER call, equilibrio is (3 × 0.51282 + 0.5) / 4 = 0.50962.
  if (llamadas > 0) {
    const double n = double(llamadas);
    t.tasa = double(aciertos) / n;
    t.siempre_banker = double(banker_gana) / n;
    // Each call's own break-even, averaged; from the counts, so a call taken back leaves
    // exactly the figure it found.
    t.equilibrio = (double(de_banker) * EQUILIBRIO_BANKER + double(llamadas - de_banker) * EQUILIBRIO_PLAYER) / n;
  }
  return t;
}

void AcumuladorCifras::cambiar(std::string_view resultado, const Llamada* llamada, long paso) {
  cerradas_ = false;
  Cifras& c = cifras_;
  c.jugadas += paso;
  if (llamada == nullptr) {
    c.sin_llamada += paso;
    return;
  }
  const Juicio juicio = juzgar_jugada(*llamada, resultado);
  if (juicio.lado == Lado::ninguno) {
    c.pases += paso;
    if (llamada->texto == "Training...") c.pases_entrenando += paso;
  } else if (!juicio.acierto_lado) {
    c.lados_en_tie += paso;
  } else {
    const bool acierto = *juicio.acierto_lado;
    const bool gano_banker = resultado == "BANKER";
    // Each counted call adds one point to the series, so the last point belongs to the play being
    // taken back.
    if (paso < 0 && !c.serie.empty()) c.serie.pop_back();
    lados_.cambiar(juicio.lado, acierto, gano_banker, paso);
    (juicio.lado == Lado::banker ? banker_ : player_).cambiar(juicio.lado, acierto, gano_banker, paso);
    // Guards the array index; a call with a level outside the range still counts in the totals and
    // under its side.
    if (llamada->nivel >= 0 && llamada->nivel <= NIVEL_MAXIMO)
      niveles_[std::size_t(llamada->nivel)].cambiar(juicio.lado, acierto, gano_banker, paso);
    if (paso > 0) {
      // lados_ already includes this play, so the point shows the record after it.
      const TasaAciertos hasta_aqui = lados_.cerrar();
      c.serie.push_back({hasta_aqui.llamadas, hasta_aqui.tasa, hasta_aqui.intervalo, hasta_aqui.siempre_banker,
                         hasta_aqui.equilibrio});
    }
  }
  // Outside the chain above, so a TIE signal is counted whichever branch the side took.
  if (juicio.acierto_tie) {
    c.tie.senales += paso;
    if (*juicio.acierto_tie) c.tie.aciertos += paso;
  }
}

void AcumuladorCifras::anadir(std::string_view resultado, const Llamada* llamada) { cambiar(resultado, llamada, 1); }

void AcumuladorCifras::quitar_ultima(std::string_view resultado, const Llamada* llamada) {
  cambiar(resultado, llamada, -1);
}

const Cifras& AcumuladorCifras::cifras() const {
  if (cerradas_) return cifras_;
  Cifras& c = cifras_;
  c.lados = lados_.cerrar();
  c.banker = banker_.cerrar();
  c.player = player_.cerrar();
  for (std::size_t k = 0; k < niveles_.size(); ++k) c.por_nivel[k] = niveles_[k].cerrar();
  c.tie.intervalo = intervalo_wilson(c.tie.aciertos, c.tie.senales);
  c.tie.tasa = c.tie.senales > 0 ? double(c.tie.aciertos) / double(c.tie.senales) : 0.0;
  // The verdicts read the rates and intervals closed above, so they come last.
  c.veredicto = veredicto_llamadas(c.lados);
  c.veredicto_tie = veredicto_tie(c.tie);
  cerradas_ = true;
  return cifras_;
}

}  // namespace quorvane
