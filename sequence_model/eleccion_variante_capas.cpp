// Picks, once per process, the compilation of the network's passes that suits the processor.
#include <stdexcept>

#include "sequence_model/capas_red.h"

namespace quorvane {

// Compiled from capas_red.cpp with -march=x86-64-v2/-v3/-v4 (sequence_model/CMakeLists.txt),
// each when the build asks for its level (by default 3 and 4).
#ifdef QUORVANE_VARIANTE_RED_V2
namespace v2 {
std::unique_ptr<CalculoRed> crear_calculo_red_variante(const ConfiguracionRed& c);
}
#endif
#ifdef QUORVANE_VARIANTE_RED_V3
namespace v3 {
std::unique_ptr<CalculoRed> crear_calculo_red_variante(const ConfiguracionRed& c);
}
#endif
#ifdef QUORVANE_VARIANTE_RED_V4
namespace v4 {
std::unique_ptr<CalculoRed> crear_calculo_red_variante(const ConfiguracionRed& c);
}
#endif

CalculoRed::~CalculoRed() = default;

namespace {

using Creador = std::unique_ptr<CalculoRed> (*)(const ConfiguracionRed&);

struct Variante {
  std::string nombre;
  Creador crear;
};

// Best first. __builtin_cpu_supports also checks that the system saves the wider registers.
const std::vector<Variante>& variantes() {
  static const std::vector<Variante> lista = [] {
    std::vector<Variante> v;
#ifdef QUORVANE_VARIANTES_RED
    __builtin_cpu_init();
#endif
#ifdef QUORVANE_VARIANTE_RED_V4
    if (__builtin_cpu_supports("x86-64-v4")) v.push_back({"x86-64-v4", &v4::crear_calculo_red_variante});
#endif
#ifdef QUORVANE_VARIANTE_RED_V3
    if (__builtin_cpu_supports("x86-64-v3")) v.push_back({"x86-64-v3", &v3::crear_calculo_red_variante});
#endif
#ifdef QUORVANE_VARIANTE_RED_V2
    if (__builtin_cpu_supports("x86-64-v2")) v.push_back({"x86-64-v2", &v2::crear_calculo_red_variante});
#endif
    v.push_back({"base", &base::crear_calculo_red_variante});
    return v;
  }();
  return lista;
}

}  // namespace

const std::string& variante_calculo_red() { return variantes().front().nombre; }

std::vector<std::string> variantes_calculo_red() {
  std::vector<std::string> nombres;
  for (const auto& v : variantes()) nombres.push_back(v.nombre);
  return nombres;
}

std::unique_ptr<CalculoRed> crear_calculo_red(const ConfiguracionRed& c) { return variantes().front().crear(c); }

std::unique_ptr<CalculoRed> crear_calculo_red(const ConfiguracionRed& c, const std::string& variante) {
  for (const auto& v : variantes())
    if (v.nombre == variante) return v.crear(c);
  throw std::invalid_argument("no network variant '" + variante + "' in this build for this processor");
}

}  // namespace quorvane
