#include "outcome_log/lector_resultados_csv.h"

#include <cstring>

namespace quorvane {

namespace {

// Codes in the ring; the names are what the history holds.
constexpr std::array<std::string_view, 3> kResultados = {"BANKER", "PLAYER", "TIE"};

bool es_fin_de_linea(unsigned char c) { return c == '\r' || c == '\n'; }
bool es_blanco(unsigned char c) { return c == ' ' || c == '\t'; }

}  // namespace

LectorResultadosCsv::LectorResultadosCsv(std::size_t capacidad) : anillo_(capacidad) {}

void LectorResultadosCsv::empezar_fila() {
  en_primer_campo_ = true;
  largo_ = 0;
  blancos_pendientes_ = 0;
  descartado_ = false;
}

// Builds the trimmed, upper-cased first field without storing more than kLargoMaximo
// bytes: blanks before any text are dropped, blanks after text are only counted, and
// text after counted blanks means an inner blank, which no outcome has.
void LectorResultadosCsv::acumular(unsigned char c) {
  if (!en_primer_campo_ || descartado_) return;
  if (es_blanco(c)) {
    if (largo_ > 0) ++blancos_pendientes_;
    return;
  }
  if (blancos_pendientes_ > 0 || largo_ == kLargoMaximo || c >= 0x80) {
    descartado_ = true;
    return;
  }
  texto_[largo_++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
}

// The row's outcome is decided as soon as its first field ends; later fields only have
// to be parsed far enough to find where the row ends.
void LectorResultadosCsv::cerrar_primer_campo() {
  if (!en_primer_campo_) return;
  en_primer_campo_ = false;
  if (descartado_ || anillo_.empty()) return;
  const std::string_view campo(texto_.data(), largo_);
  for (std::size_t codigo = 0; codigo < kResultados.size(); ++codigo) {
    if (campo != kResultados[codigo]) continue;
    const std::size_t capacidad = anillo_.size();
    if (cuenta_ < capacidad) {
      anillo_[(inicio_ + cuenta_) % capacidad] = static_cast<std::uint8_t>(codigo);
      ++cuenta_;
    } else {
      anillo_[inicio_] = static_cast<std::uint8_t>(codigo);  // overwrite the oldest
      inicio_ = (inicio_ + 1) % capacidad;
    }
    return;
  }
}

void LectorResultadosCsv::consumir(std::string_view trozo) {
  const char* p = trozo.data();
  const char* const fin = p + trozo.size();
  while (p < fin) {
    // Fast paths for the bytes that cannot change the outcome: the rest of a row after
    // its first field. They only look for the byte that ends the current state.
    if (!en_primer_campo_) {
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

void LectorResultadosCsv::terminar() {
  if (estado_ != Estado::inicio_fila) cerrar_primer_campo();
  estado_ = Estado::inicio_fila;
}

std::vector<std::string> LectorResultadosCsv::resultados() const {
  std::vector<std::string> salida;
  salida.reserve(cuenta_);
  for (std::size_t i = 0; i < cuenta_; ++i) {
    salida.emplace_back(kResultados[anillo_[(inicio_ + i) % anillo_.size()]]);
  }
  return salida;
}

}  // namespace quorvane
