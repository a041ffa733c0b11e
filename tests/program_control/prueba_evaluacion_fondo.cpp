// The walk-forward evaluation as the record window runs it: off the caller's thread, its
// progress and its end posted back, one at a time, cancellable, and every failure ended
// with its line instead of an exception.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>

#include "program_control/evaluacion_fondo.h"
#include "tests/walk_forward/apoyo_evaluacion.h"

namespace quorvane::prueba {
namespace {

// Stands in for the board's queued call: posted calls wait here until the test's thread,
// playing the interface thread, runs them.
class ColaInterfaz {
 public:
  // The callable keeps a pointer to this queue and may run on the evaluation's thread, so the
  // queue must outlive the evaluation. Here it is a fixture member and each evaluation is a local
  // of the test body, which goes first.
  EvaluacionFondo::Publicar publicar() {
    return [this](std::function<void()> llamada) {
      std::lock_guard<std::mutex> c(cerrojo_);
      pendientes_.push_back(std::move(llamada));
      hay_.notify_one();
    };
  }
  // Runs posted calls until `listo` holds.
  template <class F>
  void atender_hasta(F listo) {
    // `listo` is tested without the lock because the state it reads is changed by the calls run
    // below, on this same thread. It is tested before each wait, so a condition that already holds
    // leaves the queue untouched. There is no time limit: if no call ever makes it true, this
    // blocks.
    while (!listo()) {
      std::function<void()> llamada;
      {
        std::unique_lock<std::mutex> c(cerrojo_);
        hay_.wait(c, [&] { return !pendientes_.empty(); });
        llamada = std::move(pendientes_.front());
        pendientes_.pop_front();
      }
      // Run after the lock is released: the mutex is not recursive, so a call that posts another
      // would otherwise block on itself.
      llamada();
    }
  }
  // Runs what is pending now.
  void atender_pendientes() {
    // Taking the whole queue in one swap bounds the work: a call posted while these run stays for
    // the next round. An empty queue returns at once instead of waiting.
    std::deque<std::function<void()>> ahora;
    {
      std::lock_guard<std::mutex> c(cerrojo_);
      ahora.swap(pendientes_);
    }
    for (auto& llamada : ahora) llamada();
  }

 private:
  std::mutex cerrojo_;
  std::condition_variable hay_;
  std::deque<std::function<void()>> pendientes_;
};

// What the end callback delivered. The count tells a single end from a repeated one, and an empty
// `resultado` goes with a `mensaje` that gives the reason.
struct Fin {
  int veces = 0;
  std::optional<ResultadoEvaluacion> resultado;
  std::string mensaje;
};

class EvaluacionFondoPrueba : public testing::Test {
 protected:
  EvaluacionFondoPrueba() : registro_(carpeta_ / "GENdataset.csv") {}

  // Passing nullopt builds an evaluation with no evaluator program, which the failure cases need.
  std::unique_ptr<EvaluacionFondo> nueva(std::optional<fs::path> ejecutable = evaluador()) {
    auto e = std::make_unique<EvaluacionFondo>(registro_, ejecutable, cola_.publicar(),
                                               [this](const std::string& l) { lineas_.push_back(l); });
    e->procesadores = 2;
    e->carpeta_temporal = provisional_.ruta();
    return e;
  }
  // The callbacks hold `fin` by reference and `avances` by pointer, so both must outlive every
  // posted call that may still reach them.
  EvaluacionFondo::Avisos avisos(Fin& fin, std::vector<Avance>* avances = nullptr) {
    return {[avances](const Avance& a) {
              if (avances) avances->push_back(a);
            },
            [&fin](const std::optional<ResultadoEvaluacion>& r, const std::string& m) {
              ++fin.veces;
              fin.resultado = r;
              fin.mensaje = m;
            }};
  }

  // Members are initialised in this order, and `registro_` is built from `carpeta_`, which must
  // therefore stay above it. The scratch folder is separate from the log's, so finding it empty
  // says something about the evaluation alone.
  CarpetaPrueba carpeta_, provisional_;
  fs::path registro_;
  ColaInterfaz cola_;
  std::vector<std::string> lineas_;  // written by the evaluation's thread, read after its end
};

TEST_F(EvaluacionFondoPrueba, replaysTheLogsLastHandsAndPostsProgressAndOneEnd) {
  // Short stretches near the log's start: few windows per cycle, so this stays quick under the
  // sanitizers too.
  escribir_registro(registro_, manos_al_azar(20, 3));
  auto evaluacion = nueva();
  Fin fin;
  std::vector<Avance> avances;
  ASSERT_TRUE(evaluacion->iniciar(6, 2, avisos(fin, &avances)));
  EXPECT_TRUE(evaluacion->en_marcha());
  Fin otro;
  EXPECT_FALSE(evaluacion->iniciar(6, 2, avisos(otro))) << "a second one while the first runs";

  cola_.atender_hasta([&] { return fin.veces > 0; });
  EXPECT_FALSE(evaluacion->en_marcha());
  ASSERT_TRUE(fin.resultado) << fin.mensaje;
  ASSERT_EQ(fin.resultado->semillas.size(), 2u);
  for (const ResultadoSemilla& s : fin.resultado->semillas) EXPECT_EQ(s.pares.size(), 6u);
  ASSERT_FALSE(avances.empty());
  // The count runs over all seeds: 6 hands for each of 2 seeds make 12.
  EXPECT_EQ(avances.back().manos_hechas, 12);
  EXPECT_TRUE(lineas_.empty());
  EXPECT_EQ(otro.veces, 0);

  // Once ended, another may start.
  Fin segundo;
  ASSERT_TRUE(evaluacion->iniciar(3, 1, avisos(segundo)));
  cola_.atender_hasta([&] { return segundo.veces > 0; });
  ASSERT_TRUE(segundo.resultado) << segundo.mensaje;
  EXPECT_EQ(segundo.resultado->semillas.at(0).pares.size(), 3u);
  // Runs anything still queued, so that a late second end of the first run would show in the count
  // below.
  cola_.atender_pendientes();
  EXPECT_EQ(fin.veces, 1);
}

// The nice of each child process of this one (field 19 of /proc/<pid>/stat).
std::vector<int> nice_de_los_hijos() {
  std::vector<int> nices;
  // The kernel lists children under the thread that started them, so every thread of this process
  // is looked at, not just the caller's.
  for (const auto& entrada : fs::directory_iterator("/proc/self/task")) {
    std::ifstream hijos(entrada.path() / "children");
    for (long pid; hijos >> pid;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string linea;
      std::getline(stat, linea);
      // The name in parentheses may itself hold spaces or parentheses, so fields are counted from
      // the last one. In "12 (a b) S 1" it is at index 7, and the text from index 9 starts with
      // field 3, "S". A child already gone gives an empty line and is skipped.
      const auto cierre = linea.rfind(')');
      if (cierre == std::string::npos) continue;
      std::istringstream campos(linea.substr(cierre + 2));
      std::string campo;
      for (int i = 3; i <= 19 && campos >> campo; ++i) {
        if (i == 19) nices.push_back(std::stoi(campo));
      }
    }
  }
  return nices;
}

TEST_F(EvaluacionFondoPrueba, cancellingEndsItWithItsMessageAndNoLineAndItsSeedsRunAtBackgroundPriority) {
  escribir_registro(registro_, manos_al_azar(400, 4));
  auto evaluacion = nueva();
  Fin fin;
  std::vector<Avance> avances;
  ASSERT_TRUE(evaluacion->iniciar(0, 2, avisos(fin, &avances)));
  // The end is accepted too, so a run that fails before any progress stops the wait and is
  // reported by the checks below.
  cola_.atender_hasta([&] { return !avances.empty() || fin.veces > 0; });
  // -1 is also a valid priority, so only errno tells a failure from a result.
  errno = 0;
  const int propio = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const std::vector<int> nices = nice_de_los_hijos();
  EXPECT_FALSE(nices.empty()) << "no seed's process seen";
  // 19 is the highest nice there is: from 0 a child must reach 10, from 15 it must reach 19, not
  // 25.
  for (int n : nices) EXPECT_GE(n, std::min(propio + 10, 19)) << "a seed's process at the program's priority";
  evaluacion->cancelar();
  cola_.atender_hasta([&] { return fin.veces > 0; });
  EXPECT_FALSE(fin.resultado);
  EXPECT_EQ(fin.mensaje, MENSAJE_EVALUACION_CANCELADA);
  EXPECT_TRUE(lineas_.empty());
  EXPECT_TRUE(fs::is_empty(provisional_.ruta())) << "the scratch folder goes with the children";
}

TEST_F(EvaluacionFondoPrueba, aFailureEndsItWithTheReasonInItsMessageAndALine) {
  struct Caso {
    const char* nombre;
    int manos;  // in the log; -1: no log
    std::size_t ultimas;
    bool con_evaluador;
    const char* en_mensaje;
  };
  const Caso casos[] = {
      {"no log", -1, 0, true, "GENdataset.csv"},
      {"empty log", 0, 0, true, "ninguna mano"},
      {"more hands asked than the log holds", 10, 11, true, "solo tiene 10 manos"},
      {"no evaluator", 10, 0, false, "quorvane-evaluar"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    std::error_code e;
    // The fixture is shared by all the cases, so the previous one's log and lines are cleared by
    // hand.
    fs::remove(registro_, e);
    if (caso.manos >= 0) escribir_registro(registro_, manos_al_azar(std::size_t(caso.manos), 5));
    lineas_.clear();
    auto evaluacion = caso.con_evaluador ? nueva() : nueva(std::nullopt);
    Fin fin;
    ASSERT_TRUE(evaluacion->iniciar(caso.ultimas, 2, avisos(fin)));
    EXPECT_EQ(fin.veces, 0) << "the end is posted, never called from inside iniciar";
    cola_.atender_hasta([&] { return fin.veces > 0; });
    EXPECT_FALSE(fin.resultado);
    EXPECT_NE(fin.mensaje.find(caso.en_mensaje), std::string::npos) << fin.mensaje;
    ASSERT_EQ(lineas_.size(), 1u);
    // Asserted first because the next check cuts the prefix off by length; what remains, the
    // reason, must be the same in the message and the line.
    ASSERT_EQ(fin.mensaje.rfind(PREFIJO_EVALUACION_FALLIDA, 0), 0u) << fin.mensaje;
    EXPECT_EQ(lineas_[0], "ERROR: La evaluación no se pudo completar: " +
                              fin.mensaje.substr(std::string(PREFIJO_EVALUACION_FALLIDA).size()));
  }
}

TEST_F(EvaluacionFondoPrueba, droppingItWhileItRunsEndsItsChildrenAndItsPostsDoNothing) {
  escribir_registro(registro_, manos_al_azar(400, 6));
  Fin fin;
  std::vector<Avance> avances;
  {
    auto evaluacion = nueva();
    ASSERT_TRUE(evaluacion->iniciar(0, 2, avisos(fin, &avances)));
    cola_.atender_hasta([&] { return !avances.empty(); });
  }
  const std::size_t vistos = avances.size();
  // Posts queued before the drop run now, with the evaluation already destroyed; none may reach
  // `fin` or `avances`.
  cola_.atender_pendientes();
  EXPECT_EQ(fin.veces, 0);
  EXPECT_EQ(avances.size(), vistos);
  EXPECT_TRUE(fs::is_empty(provisional_.ruta()));
}

}  // namespace
}  // namespace quorvane::prueba
