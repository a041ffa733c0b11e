#pragma once

// Incremental CSV reader that keeps only the outcomes named by each row's first field.
//
// Fed the file in chunks of any size (the result does not depend on where a chunk ends),
// it follows the usual CSV reading rules: comma separates fields, a field that starts with
// a double quote runs to the matching quote with "" standing for one quote and line breaks
// kept inside, characters after a closing quote join the field, a quote in the middle of
// an unquoted field is an ordinary character, and CR LF, LF or a lone CR end a row.
//
// The first field counts when, read as UTF-8, stripped of white space at both ends and
// upper-cased, it is "BANKER", "PLAYER" or "TIE": the white space is every character that
// Python's str.isspace() accepts (ASCII \t \n \v \f \r, space and \x1c-\x1f; U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), and the one
// non-ASCII letter that upper-cases into an outcome's letters is U+0131 (dotless i -> I).
// Bytes that are not valid UTF-8 anywhere in the field's raw text make it no outcome;
// the rest of the file still counts.
//
// Memory is fixed: the first field is examined byte by byte and never stored beyond the
// length of the longest outcome, and the outcomes live in a ring of `capacidad` one-byte
// codes.
//
// Every byte can go through one state machine, one at a time, and that machine alone gives
// every result. On x86-64 a row whose line break falls within the next 16 bytes, with no
// quote before it (every row the program writes), is taken whole instead, from one SSE2
// load (fila_corta): without it a million-row log reads 5-11 times faster than Python's
// csv module, with it 35-50 times, and the goal is 20 (docs/outcome_log.md).
// A chunk of fewer than 16 bytes never takes the row path, so a reader fed one byte at a
// time is the state machine alone: the tests hold the row path to it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class LectorResultadosCsv {
 public:
  explicit LectorResultadosCsv(std::size_t capacidad);

  void consumir(std::string_view trozo);
  // End of input: a row (or quoted field) still open is closed here.
  void terminar();

  // The last `capacidad` outcomes seen, oldest first.
  std::vector<std::string> resultados() const;

  // Every outcome seen so far, not only the ring's: the ordinal of the newest one in the
  // text consumed. A row counts once its first field ends, so a row still open counts only
  // after terminar(), as it would once an append ends it.
  std::uint64_t total() const { return total_; }

  // When given, every outcome's code (0 BANKER, 1 PLAYER, 2 TIE) is also appended to
  // `destino` as it is found, so a caller can see every row of a log of any size chunk by
  // chunk, emptying it between chunks. Null stops it.
  void recoger_codigos(std::vector<std::uint8_t>* destino) { recogidos_ = destino; }

  // Where the text consumed so far stops, as an append after it must know: after a whole
  // row (or nothing), inside a row, or inside a quoted field, where a row appended as it
  // is would become part of that field. Meaningful before terminar().
  enum class Final : std::uint8_t { fin_de_fila, fila_abierta, comillas_abiertas };
  Final final_del_texto() const;

 private:
  enum class Estado : std::uint8_t {
    inicio_fila,          // before the first byte of a row (also between line-break bytes)
    inicio_campo,         // right after a comma, or at the row's first byte
    en_campo,             // inside an unquoted field (or after a quoted part)
    en_comillas,          // inside a quoted field
    comilla_en_comillas,  // a quote seen inside a quoted field: closing or doubled?
  };

  static constexpr std::size_t kLargoMaximo = 6;  // "BANKER", "PLAYER"

  void acumular(unsigned char c);
  void acumular_letra(unsigned char c);
  void acumular_no_ascii(unsigned char c);
  void cortar_secuencia();
  void cerrar_primer_campo();
  void guardar(std::uint8_t codigo);
  void empezar_fila();
  const char* fila_corta(const char* p, const char* fin);  // SSE2 builds only

  Estado estado_ = Estado::inicio_fila;
  bool en_primer_campo_ = false;

  // The first field so far, trimmed at the front and upper-cased. Leading blanks are
  // dropped; blanks after text are only counted.
  std::array<char, kLargoMaximo> texto_{};
  std::size_t largo_ = 0;
  std::size_t blancos_pendientes_ = 0;
  bool descartado_ = false;  // too long, inner blank or other character: not an outcome

  // A multi-byte UTF-8 sequence under way in the first field: only the white-space
  // characters and U+0131 are followed, anything else discards. The longest is 3 bytes.
  std::array<char, 3> secuencia_{};
  std::size_t largo_secuencia_ = 0;

  // Outcome codes; the next one goes to anillo_[fin_], the oldest is at fin_ once full.
  std::vector<std::uint8_t> anillo_;
  std::size_t fin_ = 0;
  std::size_t cuenta_ = 0;
  std::uint64_t total_ = 0;
  std::vector<std::uint8_t>* recogidos_ = nullptr;
};

}  // namespace quorvane
