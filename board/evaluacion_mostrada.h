#pragma once
// What the record window shows of a walk-forward evaluation, as plain figures: program
// control fills it from the evaluation's result, so that the board needs nothing of the
// replay (which trains networks) to show it.
#include <cstdint>
#include <vector>
#include <string>

#include "call_record/cifras.h"

namespace quorvane {

struct SemillaMostrada {
  std::uint64_t semilla = 0;
  Cifras cifras;  // of that seed's calls over the hands replayed
};

struct DispersionMostrada {
  double minimo = 0, mediana = 0, maximo = 0;
};

struct EvaluacionMostrada {
  std::vector<SemillaMostrada> semillas;  // in seed order
  DispersionMostrada tasa;                // of the BANKER and PLAYER calls' hit rate over the seeds
  DispersionMostrada inferior;            // of its interval's lower bound
  std::string veredicto;                  // over every seed
};

}  // namespace quorvane
