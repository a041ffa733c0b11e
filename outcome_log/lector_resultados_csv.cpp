#include "outcome_log/lector_resultados_csv.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {

namespace {

constexpr std::uint64_t empaquetar(std::string_view texto) {
  std::uint64_t clave = 0;
  for (char c : texto) clave = (clave << 8) | static_cast<unsigned char>(c);
  return clave;
}

// Codes in the ring (as the outcome codes elsewhere: 0, 1, 2); the names are what the
// history holds.
struct Resultado {
  std::string_view nombre;
  std::uint64_t clave;
};
constexpr Resultado kResultados[] = {
    {"BANKER", empaquetar("BANKER")}, {"PLAYER", empaquetar("PLAYER")}, {"TIE", empaquetar("TIE")}};

// First ',', CR or LF in [p, fin), or fin. Eight bytes per step where the byte order
// allows: a byte of the word equals `b` exactly where (word ^ b...b) has a zero byte, and
// the classic zero-byte test is exact for the lowest such byte, which is all we need.
const char* buscar_separador(const char* p, const char* fin) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t unos = 0x0101010101010101ULL;
    constexpr std::uint64_t altos = 0x8080808080808080ULL;
    const auto tiene_cero = [](std::uint64_t v) { return (v - unos) & ~v & altos; };
    while (fin - p >= 8) {
      std::uint64_t palabra;
      std::memcpy(&palabra, p, sizeof palabra);
      const std::uint64_t marcas =
          tiene_cero(palabra ^ (unos * ',')) | tiene_cero(palabra ^ (unos * '\r')) | tiene_cero(palabra ^ (unos * '\n'));
      if (marcas != 0) return p + std::countr_zero(marcas) / 8;
      p += 8;
    }
  }
  while (p < fin && *p != ',' && *p != '\r' && *p != '\n') ++p;
  return p;
}

// The outcomes as an 8-byte little-endian load of the row start sees them.
constexpr std::uint64_t cargado_le(std::string_view texto) {
  std::uint64_t clave = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) clave |= std::uint64_t{static_cast<unsigned char>(texto[i])} << (8 * i);
  return clave;
}

// Outcome code by the first letter of an exact upper-case outcome, -1 for any other byte:
// one table look-up instead of a chain of compares that random outcomes would mispredict.
constexpr std::array<std::int8_t, 256> kCodigoPorInicial = [] {
  std::array<std::int8_t, 256> tabla{};
  tabla.fill(-1);
  tabla['B'] = 0;
  tabla['P'] = 1;
  tabla['T'] = 2;
  return tabla;
}();
constexpr std::uint64_t kClaveLe[] = {cargado_le("BANKER"), cargado_le("PLAYER"), cargado_le("TIE")};
constexpr unsigned kLargo[] = {6, 6, 3};

bool es_fin_de_linea(unsigned char c) { return c == '\r' || c == '\n'; }

// ASCII white space as Python's str.strip() sees it: \t \n \v \f \r, the four
// separator controls \x1c-\x1f, and space.
bool es_blanco(unsigned char c) { return (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x20); }

// The non-ASCII characters that can still leave an outcome behind, in UTF-8: the Unicode
// white space that str.strip() removes, and U+0131, whose upper case is 'I' (so "tıe"
// reads as TIE). Every other non-ASCII character either stays non-ASCII when upper-cased
// or turns into letters that no outcome holds (ß -> SS, ﬁ -> FI, ſ -> S ...), so it can
// only make its field no outcome.
struct SecuenciaUtf8 {
  std::uint32_t bytes;  // packed, first byte highest
  std::uint8_t largo;
  char letra;  // 0: white space
};
constexpr SecuenciaUtf8 kSecuencias[] = {
    {0xC285, 2, 0},     {0xC2A0, 2, 0},     {0xC4B1, 2, 'I'},   {0xE19A80, 3, 0},   {0xE28080, 3, 0},
    {0xE28081, 3, 0},   {0xE28082, 3, 0},   {0xE28083, 3, 0},   {0xE28084, 3, 0},   {0xE28085, 3, 0},
    {0xE28086, 3, 0},   {0xE28087, 3, 0},   {0xE28088, 3, 0},   {0xE28089, 3, 0},   {0xE2808A, 3, 0},
    {0xE280A8, 3, 0},   {0xE280A9, 3, 0},   {0xE280AF, 3, 0},   {0xE2819F, 3, 0},   {0xE38080, 3, 0},
};

}  // namespace

LectorResultadosCsv::LectorResultadosCsv(std::size_t capacidad) : anillo_(capacidad) {}

void LectorResultadosCsv::empezar_fila() {
  en_primer_campo_ = true;
  clave_ = 0;
  largo_ = 0;
  blancos_pendientes_ = 0;
  descartado_ = false;
  secuencia_ = 0;
  largo_secuencia_ = 0;
}

// Builds the trimmed, upper-cased first field without storing more than kLargoMaximo
// bytes: blanks before any text are dropped, blanks after text are only counted, and
// text after counted blanks means an inner blank, which no outcome has.
inline void LectorResultadosCsv::acumular(unsigned char c) {
  if (!en_primer_campo_ || descartado_) return;
  if (c >= 0x80) {
    acumular_no_ascii(c);
    return;
  }
  if (largo_secuencia_ > 0) {  // a multi-byte sequence cut short: not UTF-8
    descartado_ = true;
    return;
  }
  if (es_blanco(c)) {
    if (largo_ > 0) ++blancos_pendientes_;
    return;
  }
  acumular_letra(c);
}

void LectorResultadosCsv::acumular_letra(unsigned char c) {
  if (blancos_pendientes_ > 0 || largo_ == kLargoMaximo) {
    descartado_ = true;
    return;
  }
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  clave_ = (clave_ << 8) | c;
  ++largo_;
}

// One byte of a multi-byte character: kept while the bytes so far begin one of the
// sequences that matter, judged when one is complete, and the field discarded as soon as
// they cannot (another character, or no valid UTF-8 at all).
void LectorResultadosCsv::acumular_no_ascii(unsigned char c) {
  const std::uint32_t bytes = (secuencia_ << 8) | c;
  const std::uint8_t largo = static_cast<std::uint8_t>(largo_secuencia_ + 1);
  for (const SecuenciaUtf8& s : kSecuencias) {
    if (s.largo < largo || (s.bytes >> (8 * (s.largo - largo))) != bytes) continue;
    if (s.largo > largo) {
      secuencia_ = bytes;
      largo_secuencia_ = largo;
      return;
    }
    secuencia_ = 0;
    largo_secuencia_ = 0;
    if (s.letra == 0) {
      if (largo_ > 0) ++blancos_pendientes_;
    } else {
      acumular_letra(static_cast<unsigned char>(s.letra));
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
  if (descartado_ || largo_secuencia_ > 0 || anillo_.empty()) return;
  for (std::uint8_t codigo = 0; codigo < std::size(kResultados); ++codigo) {
    // The length matters as well: leading NUL bytes pack to zeros ("\0\0\0TIE").
    if (clave_ != kResultados[codigo].clave || largo_ != kResultados[codigo].nombre.size()) continue;
    anillo_[fin_] = codigo;
    if (++fin_ == anillo_.size()) fin_ = 0;
    if (cuenta_ < anillo_.size()) ++cuenta_;
    return;
  }
}

// A whole row at p that needs no quote handling (the rows the program writes): its first
// field is judged and the row skipped in word-sized steps. Returns where the next row
// starts, or nullptr, having changed nothing, when the row is not simple or not wholly
// inside [p, fin); the byte-wise machine then takes it.
const char* LectorResultadosCsv::fila_simple(const char* p, const char* fin) {
#if defined(__SSE2__)
  // A row the program wrote ("BANKER,-1.2345\r\n" is the longest) fits in 16 bytes: one
  // load, four byte compares, and bit masks give the row's end, its first comma and
  // whether a quote is in it, without a branch per byte.
  if (fin - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mascara = [&v](char c) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
    };
    const unsigned cr = mascara('\r');
    const unsigned lf = mascara('\n');
    const unsigned fin_fila = cr | lf;
    if (fin_fila != 0) {
      const unsigned largo_fila = static_cast<unsigned>(std::countr_zero(fin_fila));
      const unsigned antes = (1u << largo_fila) - 1;
      if ((mascara('"') & antes) == 0) {
        const unsigned largo = static_cast<unsigned>(std::countr_zero(mascara(',') | fin_fila));
        if (largo > 0) {
          std::uint64_t inicio;
          std::memcpy(&inicio, p, sizeof inicio);
          if (largo < 8) inicio &= (std::uint64_t{1} << (8 * largo)) - 1;
          const int codigo = kCodigoPorInicial[static_cast<unsigned char>(*p)];
          if (codigo >= 0 && largo == kLargo[codigo] && inicio == kClaveLe[codigo]) {
            if (!anillo_.empty()) {
              anillo_[fin_] = static_cast<std::uint8_t>(codigo);
              if (++fin_ == anillo_.size()) fin_ = 0;
              if (cuenta_ < anillo_.size()) ++cuenta_;
            }
          } else {
            // Lower case, blanks or no outcome at all: judge it the slow way.
            empezar_fila();
            for (unsigned i = 0; i < largo; ++i) acumular(static_cast<unsigned char>(p[i]));
            cerrar_primer_campo();
          }
        }
        // Past the terminator, and past the LF of a CR LF when it is in the same load.
        const unsigned crlf = (cr >> largo_fila) & (lf >> (largo_fila + 1)) & 1u;
        return p + largo_fila + 1 + crlf;
      }
    }
  }
#endif
  if (es_fin_de_linea(static_cast<unsigned char>(*p))) return p + 1;  // no row here
  if (*p == '"') return nullptr;
  const char* q = buscar_separador(p, fin);
  if (q == fin) return nullptr;
  const char* const fin_primer_campo = q;
  while (*q == ',') {
    ++q;
    if (q == fin || *q == '"') return nullptr;
    q = buscar_separador(q, fin);
    if (q == fin) return nullptr;
  }
  empezar_fila();
  for (const char* c = p; c < fin_primer_campo; ++c) acumular(static_cast<unsigned char>(*c));
  cerrar_primer_campo();
  return q + 1;  // past the CR or LF; the LF of a CR LF reads as an empty line
}

void LectorResultadosCsv::consumir(std::string_view trozo) {
  const char* p = trozo.data();
  const char* const fin = p + trozo.size();
  while (p < fin) {
    if (estado_ == Estado::inicio_fila) {
      const char* siguiente;
      while (p < fin && (siguiente = fila_simple(p, fin)) != nullptr) p = siguiente;
      if (p == fin) break;
    }
    // Fast paths for the bytes that cannot change the outcome: the rest of a row after
    // its first field. They only look for the byte that ends the current state.
    if (en_primer_campo_) {
      if (estado_ == Estado::en_campo) {
        // Unquoted first field, the usual case: one byte at a time, no state changes.
        while (p < fin && *p != ',' && *p != '\r' && *p != '\n') acumular(static_cast<unsigned char>(*p++));
        if (p == fin) break;
      }
    } else {
      if (estado_ == Estado::en_campo) {
        while (p < fin && *p != ',' && *p != '\r' && *p != '\n') ++p;
        if (p == fin) break;
      } else if (estado_ == Estado::en_comillas) {
        const void* comilla = std::memchr(p, '"', static_cast<std::size_t>(fin - p));
        if (comilla == nullptr) break;
        p = static_cast<const char*>(comilla);
      }
    }

    const auto c = static_cast<unsigned char>(*p++);
    switch (estado_) {
      case Estado::inicio_fila:
        if (es_fin_de_linea(c)) break;  // CR of CR LF, or an empty line: no row
        empezar_fila();
        estado_ = Estado::inicio_campo;
        [[fallthrough]];
      case Estado::inicio_campo:
        if (es_fin_de_linea(c)) {
          cerrar_primer_campo();
          estado_ = Estado::inicio_fila;
        } else if (c == '"') {
          estado_ = Estado::en_comillas;
        } else if (c == ',') {
          cerrar_primer_campo();
        } else {
          acumular(c);
          estado_ = Estado::en_campo;
        }
        break;
      case Estado::en_campo:
        if (es_fin_de_linea(c)) {
          cerrar_primer_campo();
          estado_ = Estado::inicio_fila;
        } else if (c == ',') {
          cerrar_primer_campo();
          estado_ = Estado::inicio_campo;
        } else {
          acumular(c);
        }
        break;
      case Estado::en_comillas:
        if (c == '"') {
          cortar_secuencia();
          estado_ = Estado::comilla_en_comillas;
        } else {
          acumular(c);  // line breaks included: they belong to the field
        }
        break;
      case Estado::comilla_en_comillas:
        if (c == '"') {
          acumular(c);  // "" inside quotes is one quote
          estado_ = Estado::en_comillas;
        } else if (c == ',') {
          cerrar_primer_campo();
          estado_ = Estado::inicio_campo;
        } else if (es_fin_de_linea(c)) {
          cerrar_primer_campo();
          estado_ = Estado::inicio_fila;
        } else {
          acumular(c);  // text after the closing quote joins the field
          estado_ = Estado::en_campo;
        }
        break;
    }
  }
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
    salida.emplace_back(kResultados[anillo_[i]].nombre);
    if (++i == anillo_.size()) i = 0;
  }
  return salida;
}

}  // namespace quorvane
