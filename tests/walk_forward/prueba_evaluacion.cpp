// The seeds in processes of their own: they replay exactly as in this process, report their
// progress, stop when cancelled, and a seed that fails fails the evaluation; the verdict and
// the spread over the seeds.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "tests/walk_forward/apoyo_evaluacion.h"
#include "walk_forward/evaluacion.h"
#include "walk_forward/repeticion.h"

namespace quorvane::prueba {
namespace {

// The program's own network (children always use it): 24 hands from an empty history make
// 8 cycles of at most 8 windows, so this stays quick under the sanitizers too.
TEST(Evaluacion, eachSeedsChildReplaysAsThisProcessDoes) {
  TramoRegistro tramo;
  tramo.manos = manos_al_azar(24, 77);
  tramo.total = tramo.manos.size();
  CarpetaPrueba provisional;
  OpcionesEvaluacion opciones;
  opciones.ejecutable = evaluador();
  // Seeds are numbered consecutively from semilla_inicial, so 2 seeds starting at 11 are 11 and
  // 12; the loop below checks that order as well.
  opciones.semillas = 2;
  opciones.semilla_inicial = 11;
  opciones.procesadores = 2;
  opciones.carpeta_temporal = provisional.ruta();
  std::vector<Avance> avances;
  const auto resultado = evaluar(tramo, opciones, [&](const Avance& a) { avances.push_back(a); });
  ASSERT_TRUE(resultado);
  // The evaluation has to clear its own scratch files before it returns; provisional is still
  // alive here and would only delete them later, in its destructor.
  EXPECT_TRUE(fs::is_empty(provisional.ruta()));

  ASSERT_EQ(resultado->semillas.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    const ResultadoSemilla& semilla = resultado->semillas[s];
    SCOPED_TRACE(testing::Message() << "seed " << semilla.semilla);
    EXPECT_EQ(semilla.semilla, 11 + s);
    // Default configuration and options, because the children are given no other: any difference
    // in a result or call would come from running in another process.
    const auto aqui = repetir_semilla({}, tramo.manos, semilla.semilla, OpcionesRepeticion{});
    ASSERT_TRUE(aqui);
    ASSERT_EQ(semilla.pares.size(), aqui->size());
    for (std::size_t k = 0; k < aqui->size(); ++k) {
      EXPECT_EQ(semilla.pares[k].resultado, (*aqui)[k].resultado) << "hand " << k + 1;
      EXPECT_EQ(semilla.pares[k].llamada, (*aqui)[k].llamada) << "hand " << k + 1;
    }
    EXPECT_EQ(semilla.cifras.lados.llamadas, calcular_cifras(*aqui).lados.llamadas);
  }

  ASSERT_FALSE(avances.empty());
  // Progress is summed over the seeds, so it may repeat a value but never go back, even with two
  // children reporting. The last report has to reach 2 seeds x 24 hands = 48.
  for (std::size_t i = 1; i < avances.size(); ++i) EXPECT_GE(avances[i].manos_hechas, avances[i - 1].manos_hechas);
  EXPECT_EQ(avances.back().manos_hechas, 48);
  EXPECT_EQ(avances.back().manos_total, 48);
  EXPECT_EQ(avances.back().semillas_terminadas, 2);
}

TEST(Evaluacion, cancellingEndsEveryChildAndRemovesTheScratchFolder) {
  TramoRegistro tramo;
  tramo.manos = manos_al_azar(120, 5);
  tramo.previas = manos_al_azar(150, 6);
  CarpetaPrueba provisional;
  OpcionesEvaluacion opciones;
  opciones.ejecutable = evaluador();
  opciones.semillas = 3;
  opciones.procesadores = 2;
  opciones.carpeta_temporal = provisional.ruta();
  // The callback raises this flag only once a hand is done, so the cancellation arrives while
  // children are at work and not before they start. It is passed by pointer and has to outlive the
  // call.
  std::atomic<bool> cancelar{false};
  const auto resultado = evaluar(tramo, opciones, [&](const Avance& a) {
    if (a.manos_hechas > 0) cancelar = true;
  }, &cancelar);
  // Cancelling is reported as an empty result, not as an ErrorEvaluacion.
  EXPECT_FALSE(resultado);
  EXPECT_TRUE(fs::is_empty(provisional.ruta()));
}

TEST(Evaluacion, aSeedThatCannotRunFailsTheEvaluationWithItsReason) {
  TramoRegistro tramo;
  tramo.manos = manos_al_azar(20, 5);
  struct Caso {
    fs::path ejecutable;
    const char* mensaje;
  };
  // Two ways to fail: a path that cannot be executed, and a program that starts but exits with
  // status 1 without replaying a hand, hence "0 de 20".
  const Caso casos[] = {
      {"/nonexistent/quorvane-evaluar", "No se pudo iniciar '/nonexistent/quorvane-evaluar': No such file or directory."},
      {"/bin/false", "La repetición de la semilla 1 no terminó: salió con el estado 1 tras 0 de 20 manos."},
  };
  for (const Caso& c : casos) {
    CarpetaPrueba provisional;
    OpcionesEvaluacion opciones;
    opciones.ejecutable = c.ejecutable;
    opciones.semillas = 2;
    opciones.procesadores = 1;
    opciones.carpeta_temporal = provisional.ruta();
    try {
      evaluar(tramo, opciones);
      // Unlike FAIL, ADD_FAILURE does not return, so the folder check and the remaining case still
      // run.
      ADD_FAILURE() << c.ejecutable << ": no error";
    } catch (const ErrorEvaluacion& e) {
      EXPECT_EQ(std::string(e.what()), c.mensaje);
    }
    EXPECT_TRUE(fs::is_empty(provisional.ruta()));
  }
}

// The installed layout and the build tree's, and a program with no evaluator near it.
TEST(Evaluacion, theEvaluatorIsFoundBesideTheProgramOrInItsBuildFolder) {
  CarpetaPrueba c;
  // The temporary stream closes at the end of its statement, before the permissions change. The
  // scripts are only looked up, never run.
  const auto ejecutable = [](const fs::path& f) {
    fs::create_directories(f.parent_path());
    std::ofstream(f) << "#!/bin/sh\n";
    fs::permissions(f, fs::perms::owner_all);
  };
  ejecutable(c / "usr/bin/quorvane");
  ejecutable(c / "usr/bin/quorvane-evaluar");
  ejecutable(c / "build/quorvane");
  ejecutable(c / "build/walk_forward/quorvane-evaluar");
  ejecutable(c / "solo/quorvane");
  // Right name and place but no execute permission, so existence alone must not be enough for a
  // match.
  std::ofstream(c / "solo/quorvane-evaluar") << "not executable";
  EXPECT_EQ(ejecutable_evaluador(c / "usr/bin/quorvane"), c / "usr/bin/quorvane-evaluar");
  EXPECT_EQ(ejecutable_evaluador(c / "build/quorvane"), c / "build/walk_forward/quorvane-evaluar");
  EXPECT_FALSE(ejecutable_evaluador(c / "solo/quorvane"));
}

// Seeds whose calls on hands that were not a tie are 0/10 .. 10/10 of a made-up record.
ResultadoSemilla semilla_con(std::uint64_t semilla, int aciertos, int llamadas) {
  // The first `aciertos` hands come out BANKER and the rest PLAYER against a constant BANKER call,
  // so (52, 100) is exactly 52 hits. Only pares is filled; cifras keeps its defaults.
  ResultadoSemilla s;
  s.semilla = semilla;
  for (int i = 0; i < llamadas; ++i)
    s.pares.push_back({i < aciertos ? "BANKER" : "PLAYER", Llamada{"BANKER", 0.6, 4, "", 0}});
  return s;
}

TEST(Evaluacion, theVerdictOverSeedsShowsAnEdgeOnlyWhenEverySeedDoes) {
  struct Caso {
    std::vector<std::pair<int, int>> semillas;  // hits, calls
    const char* empieza;
  };
  // The interval's lower bound decides, not the hit rate: 75 of 100 gives 65.70 %, while 52 of 100
  // falls to about 42 %. The {0, 0} seeds cover a rate with no calls to divide by.
  const Caso casos[] = {
      {{{50, 100}, {52, 100}, {47, 100}}, "No edge shown: no seed's calls have a 95 % interval above break-even"},
      {{{80, 100}, {52, 100}}, "No edge shown: only 1 of the 2 seeds have calls"},
      {{{80, 100}, {75, 100}}, "Above break-even on this record for all 2 seeds: the lowest lower bound is 65.70 %"},
      {{{0, 0}, {0, 0}}, "No edge shown: no seed made a BANKER or PLAYER call"},
      {{{80, 100}}, "Above break-even on this record: the calls hit 80.00 % of 100 hands"},
  };
  for (const Caso& c : casos) {
    std::vector<ResultadoSemilla> semillas;
    for (const auto& [aciertos, llamadas] : c.semillas)
      semillas.push_back(semilla_con(semillas.size() + 1, aciertos, llamadas));
    const ResultadoEvaluacion r = reunir_resultados(semillas);
    // rfind from position 0 matches only at the start, so the rest of the verdict's wording is
    // left open.
    EXPECT_EQ(r.veredicto.rfind(c.empieza, 0), 0u) << r.veredicto;
  }

  std::vector<ResultadoSemilla> cuatro;
  // Deliberately unsorted: in order the rates are 0.40, 0.50, 0.55, 0.70, and the median of four
  // is the mean of the middle two, (0.50 + 0.55) / 2 = 0.525.
  for (int aciertos : {55, 40, 70, 50}) cuatro.push_back(semilla_con(cuatro.size() + 1, aciertos, 100));
  const ResultadoEvaluacion r = reunir_resultados(cuatro);
  EXPECT_DOUBLE_EQ(r.tasa.minimo, 0.40);
  EXPECT_DOUBLE_EQ(r.tasa.mediana, 0.525);
  EXPECT_DOUBLE_EQ(r.tasa.maximo, 0.70);
  EXPECT_DOUBLE_EQ(r.inferior.minimo, intervalo_wilson(40, 100).inferior);
  // Dropping the 50 leaves 55, 40 and 70, an odd count whose median is the middle rate itself,
  // 0.55.
  cuatro.pop_back();
  EXPECT_DOUBLE_EQ(reunir_resultados(cuatro).tasa.mediana, 0.55);
}

}  // namespace
}  // namespace quorvane::prueba
