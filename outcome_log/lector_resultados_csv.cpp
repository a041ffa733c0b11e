#include "outcome_log/lector_resultados_csv.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {

namespace {

// The ring holds an outcome's index here (0, 1, 2, as the outcome codes elsewhere); the
// names are what the history holds.
constexpr std::string_view kResultados[] = {"BANKER", "PLAYER", "TIE"};

bool es_fin_de_linea(unsigned char c) { return c == '\r' || c == '\n'; }

// ASCII white space as Python's str.strip() sees it: \t \n \v \f \r, the four
// separator controls \x1c-\x1f, and space.
bool es_blanco(unsigned char c) { return (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x20); }

// The non-ASCII characters that can still leave an outcome behind, in UTF-8: the Unicode
// white space that str.strip() removes, and U+0131, whose upper case is 'I' (so "tıe"
// reads as TIE). Every other non-ASCII character either stays non-ASCII when upper-cased
// or turns into letters that no outcome holds (ß -> SS, ﬁ -> FI, ſ -> S ...), so it can
// only make its field no outcome. Being UTF-8, no sequence here begins another.
struct CaracterNoAscii {
  std::string_view utf8;
  char letra;  // 0: white space
};
constexpr CaracterNoAscii kNoAscii[] = {
    {"\xc2\x85", 0},     {"\xc2\xa0", 0},     {"\xc4\xb1", 'I'},   {"\xe1\x9a\x80", 0}, {"\xe2\x80\x80", 0},
    {"\xe2\x80\x81", 0}, {"\xe2\x80\x82", 0}, {"\xe2\x80\x83", 0}, {"\xe2\x80\x84", 0}, {"\xe2\x80\x85", 0},
    {"\xe2\x80\x86", 0}, {"\xe2\x80\x87", 0}, {"\xe2\x80\x88", 0}, {"\xe2\x80\x89", 0}, {"\xe2\x80\x8a", 0},
    {"\xe2\x80\xa8", 0}, {"\xe2\x80\xa9", 0}, {"\xe2\x80\xaf", 0}, {"\xe2\x81\x9f", 0}, {"\xe3\x80\x80", 0},
};

#if defined(__SSE2__)
// For the row path: the only outcome a row can hold by its first byte (-1: none), and each
// outcome as the row's first 8 bytes read it, loaded little-endian and cut to its length.
// One look-up and one compare that almost always goes the same way: a chain of compares
// against the three names mispredicts on random outcomes and makes a million-row log read
// twice as long.
constexpr std::array<std::int8_t, 256> kCodigoPorInicial = [] {
  std::array<std::int8_t, 256> tabla{};
  tabla.fill(-1);
  tabla['B'] = 0;
  tabla['P'] = 1;
  tabla['T'] = 2;
  return tabla;
}();
constexpr std::uint64_t cargado_le(std::string_view texto) {
  std::uint64_t clave = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) clave |= std::uint64_t{static_cast<unsigned char>(texto[i])} << (8 * i);
  return clave;
}
constexpr std::uint64_t kClaveLe[] = {cargado_le(kResultados[0]), cargado_le(kResultados[1]), cargado_le(kResultados[2])};
#endif

}  // namespace

LectorResultadosCsv::LectorResultadosCsv(std::size_t capacidad) : anillo_(capacidad) {}

void LectorResultadosCsv::empezar_fila() {
  en_primer_campo_ = true;
  largo_ = 0;
  blancos_pendientes_ = 0;
  descartado_ = false;
  largo_secuencia_ = 0;
}

// One byte of the first field's value. Builds the trimmed, upper-cased text without
// storing more than kLargoMaximo bytes: blanks before any text are dropped, blanks after
// text are only counted, and text after counted blanks means an inner blank, which no
// outcome has. Bytes of later fields are not looked at.
void LectorResultadosCsv::acumular(unsigned char c) {
  if (!en_primer_campo_ || descartado_) return;
  if (c >= 0x80) {
    acumular_no_ascii(c);
  } else if (largo_secuencia_ > 0) {  // a multi-byte sequence cut short: not UTF-8
    descartado_ = true;
  } else if (es_blanco(c)) {
    if (largo_ > 0) ++blancos_pendientes_;
  } else {
    acumular_letra(c);
  }
}

void LectorResultadosCsv::acumular_letra(unsigned char c) {
  if (blancos_pendientes_ > 0 || largo_ == kLargoMaximo) {
    descartado_ = true;
    return;
  }
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  texto_[largo_++] = static_cast<char>(c);
}

// One byte of a multi-byte character: kept while the bytes so far begin one of the
// characters that matter, judged when one is complete, and the field discarded as soon as
// they cannot (another character, or no valid UTF-8 at all).
void LectorResultadosCsv::acumular_no_ascii(unsigned char c) {
  if (largo_secuencia_ == secuencia_.size()) {
    descartado_ = true;
    return;
  }
  secuencia_[largo_secuencia_++] = static_cast<char>(c);
  const std::string_view hasta_ahora(secuencia_.data(), largo_secuencia_);
  for (const CaracterNoAscii& caracter : kNoAscii) {
    if (!caracter.utf8.starts_with(hasta_ahora)) continue;
    if (caracter.utf8.size() > hasta_ahora.size()) return;  // more bytes to come
    largo_secuencia_ = 0;
    if (caracter.letra == 0) {
      if (largo_ > 0) ++blancos_pendientes_;
    } else {
      acumular_letra(static_cast<unsigned char>(caracter.letra));
    }
    return;
  }
  descartado_ = true;
}

// A byte of the raw text that is not part of the field's value (a closing or doubling
// quote) still sits between the bytes of a character: such a character is not UTF-8.
void LectorResultadosCsv::cortar_secuencia() {
  if (en_primer_campo_ && largo_secuencia_ > 0) descartado_ = true;
}

// The row's outcome is decided as soon as its first field ends; later fields only have
// to be parsed far enough to find where the row ends.
void LectorResultadosCsv::cerrar_primer_campo() {
  if (!en_primer_campo_) return;
  en_primer_campo_ = false;
  if (descartado_ || largo_secuencia_ > 0) return;
  const std::string_view texto(texto_.data(), largo_);
  for (std::uint8_t codigo = 0; codigo < std::size(kResultados); ++codigo) {
    if (texto == kResultados[codigo]) guardar(codigo);
  }
}

void LectorResultadosCsv::guardar(std::uint8_t codigo) {
  ++total_;
  if (recogidos_ != nullptr) recogidos_->push_back(codigo);
  if (anillo_.empty()) return;
  anillo_[fin_] = codigo;
  if (++fin_ == anillo_.size()) fin_ = 0;
  if (cuenta_ < anillo_.size()) ++cuenta_;
}

#if defined(__SSE2__)
// A whole row at p whose line break is among the next 16 bytes and that has no quote
// before it: every row the program writes ("BANKER,-1.2345\r\n" is the longest, 16 bytes).
// One load and byte compares give the row's end and its first comma as bit masks, with no
// branch per byte; a first field that is an outcome exactly is recorded from the table
// above, any other is judged byte by byte as the state machine would. Returns where the
// next row starts (past the LF of a CR LF in the same load; otherwise the LF reads as an
// empty line), or nullptr, having changed nothing, when the row does not qualify or fewer
// than 16 bytes are left: the state machine then takes it.
const char* LectorResultadosCsv::fila_corta(const char* p, const char* fin) {
  if (fin - p < 16) return nullptr;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto mascara = [&v](char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
  };
  const unsigned cr = mascara('\r');
  const unsigned lf = mascara('\n');
  const unsigned fin_fila = cr | lf;
  if (fin_fila == 0) return nullptr;
  const unsigned largo_fila = static_cast<unsigned>(std::countr_zero(fin_fila));
  if ((mascara('"') & ((1u << largo_fila) - 1)) != 0) return nullptr;
  const unsigned largo = static_cast<unsigned>(std::countr_zero(mascara(',') | fin_fila));

  std::uint64_t inicio;
  std::memcpy(&inicio, p, sizeof inicio);
  if (largo < 8) inicio &= (std::uint64_t{1} << (8 * largo)) - 1;
  const int codigo = kCodigoPorInicial[static_cast<unsigned char>(*p)];
  // The length matters as well: "TIE" followed by NUL bytes loads as TIE.
  if (codigo >= 0 && largo == kResultados[codigo].size() && inicio == kClaveLe[codigo]) {
    guardar(static_cast<std::uint8_t>(codigo));
  } else {
    empezar_fila();
    for (unsigned i = 0; i < largo; ++i) acumular(static_cast<unsigned char>(p[i]));
    cerrar_primer_campo();
  }
  const unsigned crlf = (cr >> largo_fila) & (lf >> (largo_fila + 1)) & 1u;
  return p + largo_fila + 1 + crlf;
}
#endif

void LectorResultadosCsv::consumir(std::string_view trozo) {
  const char* p = trozo.data();
  const char* const fin = p + trozo.size();
  Estado estado = estado_;  // in a register across the calls below, not in memory
  while (p < fin) {
#if defined(__SSE2__)
    if (estado == Estado::inicio_fila) {
      if (const char* siguiente = fila_corta(p, fin)) {
        p = siguiente;
        continue;
      }
    }
#endif
    const auto c = static_cast<unsigned char>(*p++);
    switch (estado) {
      case Estado::inicio_fila:
        if (es_fin_de_linea(c)) break;  // LF of CR LF, or an empty line: no row
        empezar_fila();
        estado = Estado::inicio_campo;
        [[fallthrough]];
      case Estado::inicio_campo:
        if (es_fin_de_linea(c)) {
          cerrar_primer_campo();
          estado = Estado::inicio_fila;
        } else if (c == '"') {
          estado = Estado::en_comillas;
        } else if (c == ',') {
          cerrar_primer_campo();
        } else {
          acumular(c);
          estado = Estado::en_campo;
        }
        break;
      case Estado::en_campo:
        if (es_fin_de_linea(c)) {
          cerrar_primer_campo();
          estado = Estado::inicio_fila;
        } else if (c == ',') {
          cerrar_primer_campo();
          estado = Estado::inicio_campo;
        } else {
          acumular(c);
        }
        break;
      case Estado::en_comillas:
        if (c == '"') {
          cortar_secuencia();
          estado = Estado::comilla_en_comillas;
        } else {
          acumular(c);  // line breaks included: they belong to the field
        }
        break;
      case Estado::comilla_en_comillas:
        if (c == '"') {
          acumular(c);  // "" inside quotes is one quote
          estado = Estado::en_comillas;
        } else if (c == ',') {
          cerrar_primer_campo();
          estado = Estado::inicio_campo;
        } else if (es_fin_de_linea(c)) {
          cerrar_primer_campo();
          estado = Estado::inicio_fila;
        } else {
          acumular(c);  // text after the closing quote joins the field
          estado = Estado::en_campo;
        }
        break;
    }
  }
  estado_ = estado;
}

LectorResultadosCsv::Final LectorResultadosCsv::final_del_texto() const {
  switch (estado_) {
    case Estado::inicio_fila:
      return Final::fin_de_fila;
    case Estado::en_comillas:
      return Final::comillas_abiertas;
    default:
      return Final::fila_abierta;  // a quote seen last in a quoted field closed it
  }
}

void LectorResultadosCsv::terminar() {
  if (estado_ != Estado::inicio_fila) cerrar_primer_campo();
  estado_ = Estado::inicio_fila;
}

std::vector<std::string> LectorResultadosCsv::resultados() const {
  std::vector<std::string> salida;
  salida.reserve(cuenta_);
  std::size_t i = cuenta_ < anillo_.size() ? 0 : fin_;
  for (std::size_t n = 0; n < cuenta_; ++n) {
    salida.emplace_back(kResultados[anillo_[i]]);
    if (++i == anillo_.size()) i = 0;
  }
  return salida;
}

}  // namespace quorvane
