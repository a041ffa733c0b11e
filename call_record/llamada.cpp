/*
 * Turns a prediction into a call record and judges outcomes against it. llamada_mostrada settles
 * the text and level, juzgar_jugada derives two optional verdicts from them, and marca_de_jugada
 * reduces those to one marker. Nothing is stored between calls.
 */
#include "call_record/llamada.h"

namespace quorvane {

// The bounds must be tested from the highest down: 0.6 fails 0.65 and passes 0.55, giving 4. NaN
// fails them all and gives 0.
int nivel_de_confianza(double confianza) {
  // Compared as received against the literals, as the board does.
  if (confianza >= 0.97) return 7;
  if (confianza >= 0.85) return 6;
  if (confianza >= 0.65) return 5;
  if (confianza >= 0.55) return 4;
  if (confianza >= 0.45) return 3;
  if (confianza >= 0.35) return 2;
  if (confianza >= 0.2) return 1;
  return 0;
}

Llamada llamada_mostrada(const std::string& texto, double confianza, int senal_tie) {
  Llamada llamada;
  if (texto == "Training...") {
    llamada.texto = texto;
  } else if (texto == "BANKER" || texto == "PLAYER") {
    llamada.nivel = nivel_de_confianza(confianza);
    // BANKER at 0.15 has level 0 and keeps the default PASS, though its confidence is still
    // recorded.
    if (llamada.nivel > 0) llamada.texto = texto;
  }
  llamada.confianza = confianza;
  llamada.texto_tie = senal_tie > 0 ? "TIE" : "";
  llamada.senal_tie = senal_tie;
  return llamada;
}

Lado lado_llamado(const Llamada& llamada) {
  if (llamada.texto == "BANKER") return Lado::banker;
  if (llamada.texto == "PLAYER") return Lado::player;
  return Lado::ninguno;
}

bool tie_llamado(const Llamada& llamada) { return llamada.senal_tie > 0 && llamada.texto_tie == "TIE"; }

Juicio juzgar_jugada(const Llamada& llamada, std::string_view resultado) {
  Juicio juicio;
  juicio.lado = lado_llamado(llamada);
  const bool tie = resultado == "TIE";
  if (juicio.lado != Lado::ninguno && !tie) {
    juicio.acierto_lado = resultado == (juicio.lado == Lado::banker ? "BANKER" : "PLAYER");
  }
  if (tie_llamado(llamada)) juicio.acierto_tie = tie;
  return juicio;
}

Marca marca_de_jugada(const Llamada& llamada, std::string_view resultado, bool primera) {
  if (primera) return Marca::punto_propio;
  const Juicio juicio = juzgar_jugada(llamada, resultado);
  // The side verdict outranks the TIE signal: a lost side call is a cross even with a signal in
  // force.
  if (juicio.acierto_lado) return *juicio.acierto_lado ? Marca::punto_lado : Marca::cruz;
  // Left: no side call, or a side call on a tie.
  if (juicio.acierto_tie) return *juicio.acierto_tie ? Marca::punto_verde : Marca::barra;
  // Reached only without a TIE signal, so a side here means the hand was a tie.
  return juicio.lado == Lado::ninguno ? Marca::punto_negro : Marca::barra;
}

}  // namespace quorvane
