#pragma once
// The network the tests train: sizes small enough that a cycle takes milliseconds.
#include "sequence_model/configuracion_red.h"

namespace quorvane::pruebas {

inline ConfiguracionRed red_diminuta() {
  ConfiguracionRed c = ConfiguracionRed::por_defecto();
  c.embedding_dim = 2;
  c.unidades_capa_1 = 3;
  c.unidades_capa_2 = 3;
  c.unidades_densa = 4;
  return c;
}

}  // namespace quorvane::pruebas
