#pragma once

// The table through which the outcome log is opened, locked, appended to and cut back.
// Internal to outcome_log; a test swaps single entries to watch the order of the calls or to
// make one of them fail (tests/outcome_log/llamadas_archivo_prueba.h).

#include "archivos/archivos.h"

namespace quorvane::registro_interno {

// The calls in use; starts as archivos::llamadas_del_sistema().
archivos::LlamadasArchivo& llamadas_archivo();

}  // namespace quorvane::registro_interno
