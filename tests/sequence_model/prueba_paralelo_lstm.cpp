// The training step shared out over the pool's threads: same results whatever the thread
// count, and failures of one chunk reported to the caller.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "contexto_prueba.h"
#include "sequence_model/grupo_hilos.h"
#include "sequence_model/operaciones_modelo.h"

namespace quorvane {
namespace {

bool mismos_bits(const Eigen::VectorXf& a, const Eigen::VectorXf& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * std::size_t(a.size())) == 0;
}

DatosEntrenamiento ventanas_al_azar(int historial, std::uint64_t semilla) {
  static const char* const textos[] = {"BANKER", "PLAYER", "TIE"};
  std::mt19937_64 g(semilla);
  std::vector<std::string> h;
  for (int i = 0; i < historial; ++i) h.emplace_back(textos[g() % 3]);
  return preparar_datos_lstm(h);
}

// Two epochs with dropout on 45 windows (batches of 32 and 13, so a short last chunk too):
// weights, both Adam moments and the losses must be the same bit for bit on 1 thread and on
// several, odd counts and more threads than a batch has tasks included. A thread-dependent
// order of mask draws, of the gradient sum, or of the two directions' input gradients shows
// here.
TEST(EntrenamientoParalelo, weightsAreBitIdenticalWhateverTheThreadCount) {
  const DatosEntrenamiento datos = ventanas_al_azar(60, 4);
  ASSERT_EQ(datos.numero(), 45);
  struct Resultado {
    Eigen::VectorXf pesos, m, v;
    double perdida;
  };
  auto entrenar_con = [&](int hilos) {
    std::mt19937_64 g(21);
    auto red = construir_modelo_lstm(ConfiguracionRed::por_defecto(), g);
    red->fijar_hilos(hilos);
    const double perdida = red->entrenar(datos, 2, 32, g);
    return Resultado{red->pesos(), red->momento_1(), red->momento_2(), perdida};
  };
  const Resultado uno = entrenar_con(1);
  for (int hilos : {2, 3, 4, 5, 7, MAX_HILOS_RED, MAX_HILOS_RED + 3}) {
    const Resultado varios = entrenar_con(hilos);
    EXPECT_TRUE(mismos_bits(uno.pesos, varios.pesos)) << hilos << " threads: weights differ";
    EXPECT_TRUE(mismos_bits(uno.m, varios.m)) << hilos << " threads: first moments differ";
    EXPECT_TRUE(mismos_bits(uno.v, varios.v)) << hilos << " threads: second moments differ";
    EXPECT_EQ(uno.perdida, varios.perdida) << hilos << " threads";
  }
}

// A batch cut into chunks gives the gradient of the whole batch: the LSTM weight matrices'
// summed across the chunks part by part, the other tensors through the chunks' buffers,
// against one pass over all the windows at once, dropout off. 20 windows: chunks of 8, 8
// and 4. The default network, and the tiny one, whose gate rows fill one tile, fewer than
// the parts its matrices are shared out in.
TEST(EntrenamientoParalelo, aBatchCutIntoChunksGivesTheWholeBatchsGradient) {
  const DatosEntrenamiento datos = ventanas_al_azar(35, 6);
  ASSERT_EQ(datos.numero(), 20);
  for (const ConfiguracionRed& c : {ConfiguracionRed::por_defecto(), pruebas::red_diminuta()}) {
    std::mt19937_64 g(5);
    const auto inicial = construir_modelo_lstm(c, g);
    const Eigen::VectorXf theta = inicial->pesos();
    Eigen::VectorXf entero = Eigen::VectorXf::Zero(theta.size());
    const auto una_pasada = crear_calculo_red(c);
    una_pasada->adelante(theta, datos.ventanas, nullptr);
    una_pasada->atras(theta, datos.etiquetas, entero, double(datos.numero()), true);
    for (int hilos : {1, 3}) {
      RedLstm red(c);
      red.pesos() = theta;
      red.fijar_hilos(hilos);
      red.paso(datos.ventanas, datos.etiquetas, nullptr);
      for (const TramoPesos& t : red.tramos()) {
        const Eigen::VectorXf a = red.gradiente().segment(t.inicio, t.tamano), b = entero.segment(t.inicio, t.tamano);
        EXPECT_LE((a - b).cwiseAbs().maxCoeff(), 1e-5f * b.cwiseAbs().maxCoeff() + 1e-9f)
            << t.nombre << ", " << c.unidades_capa_1 << " units, " << hilos << " threads";
      }
    }
  }
}

// A window the network rejects in one chunk fails the whole step on the caller's thread,
// with the chunk's own error, before Adam touches anything; the pool stays usable.
TEST(EntrenamientoParalelo, aChunkThatFailsFailsTheStepAndLeavesTheNetworkUnchanged) {
  DatosEntrenamiento datos = ventanas_al_azar(47, 8);  // 32 windows: four chunks of 8
  std::mt19937_64 g(3);
  auto red = construir_modelo_lstm(pruebas::red_diminuta(), g);
  red->fijar_hilos(4);
  const Eigen::VectorXf antes = red->pesos();
  MatrizVentanas x = datos.ventanas;
  x(27, 5) = 7;  // a code outside the vocabulary, in the fourth chunk
  EXPECT_THROW(red->paso(x, datos.etiquetas, &g), std::invalid_argument);
  EXPECT_TRUE(mismos_bits(antes, red->pesos()));
  EXPECT_EQ(red->pasos_adam(), 0);
  EXPECT_NO_THROW(red->paso(datos.ventanas, datos.etiquetas, &g));
  EXPECT_EQ(red->pasos_adam(), 1);
}

// Every task index runs exactly once, whatever the split between threads, also when there
// are more threads than tasks and when jobs follow each other on the same helpers.
TEST(GrupoHilos, runsEveryTaskOnceForAnyThreadCount) {
  const struct {
    int tareas, hilos;
  } casos[] = {{1, 1}, {5, 1}, {1, 4}, {3, 8}, {16, 4}, {7, 7}, {64, 3}};
  for (int repeticion = 0; repeticion < 20; ++repeticion)
    for (const auto& c : casos) {
      std::vector<int> veces(std::size_t(c.tareas), 0);
      GrupoHilos::compartido().repartir(c.tareas, c.hilos, [&](int k) { ++veces[std::size_t(k)]; });
      for (int k = 0; k < c.tareas; ++k)
        ASSERT_EQ(veces[std::size_t(k)], 1) << c.tareas << " tasks on " << c.hilos << " threads, task " << k;
    }
}

// Two threads meeting over and over: what one wrote before a meeting the other reads after
// it, round after round, whether its partner arrived first or was still spinning or asleep.
// The values are plain ints, so under ThreadSanitizer a meeting that orders nothing is a
// report as well as a wrong value.
TEST(EncuentroDos, eachMeetingOrdersTheWritesBeforeItForBothThreads) {
  EncuentroDos encuentro;
  int valores[2] = {0, 0};
  bool bien[2] = {true, true};
  constexpr int kRondas = 3000;
  auto lado = [&](int yo) {
    for (int r = 1; r <= kRondas; ++r) {
      if (r % 500 == yo * 250) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the other goes to sleep
      valores[yo] = 2 * r + yo;
      encuentro.esperar();
      if (valores[1 - yo] != 2 * r + 1 - yo) bien[yo] = false;
      encuentro.esperar();  // neither writes the next round's value before the other has read
    }
  };
  std::thread otro(lado, 1);
  lado(0);
  otro.join();
  EXPECT_TRUE(bien[0]);
  EXPECT_TRUE(bien[1]);
}

// The pool only ever trains: its helpers run at background priority, so that on two cores
// they never keep the interface thread waiting for a processor, while the thread that shares
// out a job keeps its own. Each task holds its thread until all four threads have one, so
// that every helper called takes a task whatever the number of cores.
TEST(GrupoHilos, helpersRunAtBackgroundPriorityAndTheCallerKeepsItsOwn) {
  constexpr int kHilos = 4;
  struct Visto {
    pid_t hilo = 0;
    int nice = -100;
  };
  std::vector<Visto> vistos(kHilos);
  std::mutex m;
  std::condition_variable llegada;
  int llegados = 0;
  bool a_tiempo = true;
  ASSERT_EQ(::gettid(), ::getpid()) << "the base of the helpers' nice is the main thread's";
  errno = 0;
  const int nice_llamador = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  GrupoHilos::compartido().repartir(kHilos, kHilos, [&](int k) {
    Visto& v = vistos[std::size_t(k)];
    v.hilo = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(v.hilo));
    if (errno == 0) v.nice = nice;
    std::unique_lock<std::mutex> l(m);
    ++llegados;
    llegada.notify_all();
    if (!llegada.wait_for(l, std::chrono::seconds(60), [&] { return llegados == kHilos; })) a_tiempo = false;
  });
  ASSERT_TRUE(a_tiempo) << "the helpers did not all take a task";
  int ayudantes = 0;
  for (const Visto& v : vistos) {
    if (v.hilo == ::gettid()) {
      EXPECT_EQ(v.nice, nice_llamador) << "the caller's own priority changed";
      continue;
    }
    ++ayudantes;
    EXPECT_EQ(v.nice, std::min(nice_llamador + NICE_FONDO, 19)) << "helper " << v.hilo;
  }
  EXPECT_EQ(ayudantes, kHilos - 1);
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), nice_llamador);
}

}  // namespace
}  // namespace quorvane
