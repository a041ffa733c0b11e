#pragma once
// The call in force for a play, and how the play is judged against it.
//
// A call is what the board's prediction record holds when the play is entered: the side
// text with its confidence and strength level, and the tie text with its signal. The rule
// lives here alone: the board makes its record with llamada_mostrada and draws each marker
// by marca_de_jugada (board/tablero.cpp), and the record of calls judges plays with
// juzgar_jugada, so what the grid shows and what the figures count cannot drift apart.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct Llamada {
  std::string texto = "PASS";  // "BANKER", "PLAYER", "PASS" or "Training..."
  double confianza = 0.0;      // as the network gave it, 0..1
  int nivel = 0;               // strength level 0..7 (0 unless BANKER or PLAYER)
  std::string texto_tie;       // "TIE" or ""
  int senal_tie = 0;           // 0, 3 or 5
  bool operator==(const Llamada&) const = default;
};

// One play of the outcome log with the call that was in force when it was entered; no call
// when none was recorded for it (plays entered before the record existed, or whose row
// could not be paired).
struct ParJugada {
  std::string resultado;  // "BANKER", "PLAYER" or "TIE"
  std::optional<Llamada> llamada;
};

inline constexpr int NIVEL_MAXIMO = 7;

// Level 0..7 for a confidence, bounds inclusive: 0.97 is level 7, 0.9699 level 6.
int nivel_de_confianza(double confianza);

// The record the board makes of a prediction (`texto`, `confianza`) shown with tie signal
// `senal_tie`: BANKER or PLAYER keep their text when their level is above 0 and become PASS
// otherwise; "Training..." stays, anything else is PASS; the tie text is "TIE" while the
// signal is above 0.
Llamada llamada_mostrada(const std::string& texto, double confianza, int senal_tie);

// The side a play is judged against: BANKER or PLAYER, or none for any other text
// ("Training..." counts as no call).
enum class Lado { ninguno, banker, player };
Lado lado_llamado(const Llamada& llamada);
// A TIE signal is in force: signal above 0 and tie text "TIE".
bool tie_llamado(const Llamada& llamada);

// What a play says about its call. `acierto_lado` only for a side call on a hand that was
// not a tie (a tie hand returns BANKER and PLAYER stakes); `acierto_tie` only under a TIE
// signal, whatever the hand.
struct Juicio {
  Lado lado = Lado::ninguno;
  std::optional<bool> acierto_lado;
  std::optional<bool> acierto_tie;
};
// `resultado`: "BANKER", "PLAYER" or "TIE".
Juicio juzgar_jugada(const Llamada& llamada, std::string_view resultado);

// The marker the board draws for the play. The first play since start or reset is drawn in
// its own colour and judges nothing; its call is always the initial PASS record anyway.
enum class Marca {
  punto_propio,  // first play: a dot in the outcome's colour
  punto_negro,   // no call, no TIE signal: nothing judged
  punto_lado,    // the side call won: a dot in its colour
  cruz,          // the side call lost: a cross in its colour
  punto_verde,   // a TIE signal and a tie
  barra,         // a tie with a side call and no TIE signal, or a TIE signal without a tie
};
Marca marca_de_jugada(const Llamada& llamada, std::string_view resultado, bool primera);

}  // namespace quorvane
