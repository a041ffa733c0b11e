// Two instances of the program on one resource folder share the log. An undo looks at the
// file's end and then cuts it, and so does the clean-up after a failed append: the other
// instance's row must never land between the look and the cut, where the cut would take it
// too. And an instance that finds the log held must say so.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "outcome_log/llamadas_archivo.h"
#include "outcome_log/registro_resultados.h"
#include "tests/outcome_log/carpeta_registro.h"
#include "tests/outcome_log/llamadas_archivo_prueba.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using prueba::RegistroResultadosTest;

const std::string kBase = "WINNER,VALUE\r\nBANKER,1.0\r\nTIE,-2.5\r\n";
const std::string kLineaBloqueado =
    "ERROR: No se pudo escribir en el archivo CSV: otro proceso lo tiene bloqueado, quizá otra instancia de "
    "Quorvane con la misma carpeta de datos";

// The other instance's press, made while this instance stands right before its ftruncate,
// after it has looked at the file's end: where the scheduler, or a debugger, may stop it. It
// runs on a thread of its own with its own open of the log, as another process would, and
// this instance goes on once that press has returned.
struct OtraInstancia {
  fs::path archivo;
  bool hecha = false;
  bool escrita = false;
  std::string fila;
  std::vector<std::string> lineas;
};
OtraInstancia* g_otra = nullptr;
bool g_fallar_sincronizacion = false;

int recortar_tras_la_otra(int fd, off_t longitud) {
  if (g_otra != nullptr && !g_otra->hecha) {
    g_otra->hecha = true;
    std::thread([] {
      std::mt19937_64 generador(99);
      FilaRegistrada fila;
      g_otra->escrita = registrar_jugada_en_csv(g_otra->archivo, "TIE", generador,
                                                [](const std::string& l) { g_otra->lineas.push_back(l); }, &fila);
      g_otra->fila = fila.anadido;
    }).join();
  }
  return archivos::llamadas_del_sistema().recortar(fd, longitud);
}

int sincronizar_fallando_una_vez(int fd) {
  if (g_fallar_sincronizacion) {
    g_fallar_sincronizacion = false;
    errno = EIO;
    return -1;
  }
  return archivos::llamadas_del_sistema().sincronizar(fd);
}

struct CasoCorte {
  const char* nombre;
  bool por_deshacer;  // false: the clean-up of an append whose fsync failed
};

void PrintTo(const CasoCorte& caso, std::ostream* salida) { *salida << caso.nombre; }

class CorteTabla : public RegistroResultadosTest, public ::testing::WithParamInterface<CasoCorte> {};

// Mend: the other instance's row was written and fsync'd, its press reported it logged,
// and then this instance's cut took it away with its own, both instances silent. Now the
// look and the cut are made under the log's lock: the other press waits for it and, held
// up past its bound, fails with a line; either way no row it reported written is lost.
TEST_P(CorteTabla, theOtherInstancesRowIsNeverCutWithOurs) {
  escribir(kBase);
  std::mt19937_64 generador(5);
  FilaRegistrada nuestra;
  if (GetParam().por_deshacer) {
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &nuestra));
  }

  OtraInstancia otra;
  otra.archivo = archivo_;
  g_otra = &otra;
  archivos::LlamadasArchivo llamadas = archivos::llamadas_del_sistema();
  llamadas.recortar = recortar_tras_la_otra;
  llamadas.sincronizar = sincronizar_fallando_una_vez;
  {
    prueba::SustitucionLlamadas sustitucion(llamadas);
    if (GetParam().por_deshacer) {
      deshacer_jugada_en_csv(archivo_, nuestra, salida_);
    } else {
      g_fallar_sincronizacion = true;
      EXPECT_FALSE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_));
    }
  }
  g_otra = nullptr;
  ASSERT_TRUE(otra.hecha) << "no cut was made";

  if (otra.escrita) {
    EXPECT_EQ(contenido(), kBase + otra.fila) << "the other instance's row, reported written, was cut";
    EXPECT_TRUE(otra.lineas.empty());
  } else {
    EXPECT_EQ(contenido(), kBase);
    EXPECT_EQ(otra.lineas, std::vector<std::string>{kLineaBloqueado}) << "the other instance was not told why";
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, CorteTabla,
                         ::testing::Values(CasoCorte{"undo", true}, CasoCorte{"clean_up_after_a_failed_fsync", false}),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// While another process holds the log's lock past the bound, an append fails with the usual
// ERROR line and the reason, and an undo changes nothing and says so, so that it can be
// asked again; once the lock is let go, both work.
TEST_F(RegistroResultadosTest, aLogHeldByAnotherProcessIsNeitherWrittenNorCut) {
  escribir(kBase);
  std::mt19937_64 generador(6);
  FilaRegistrada fila;
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &fila));
  const std::string con_fila = contenido();

  const int otro = ::open(archivo_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(otro, 0);
  ASSERT_EQ(::flock(otro, LOCK_EX), 0);
  EXPECT_FALSE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_));
  EXPECT_EQ(deshacer_jugada_en_csv(archivo_, fila, salida_), ResultadoDeshacer::ocupada);
  EXPECT_EQ(contenido(), con_fila);
  EXPECT_EQ(lineas_, (std::vector<std::string>{
                         kLineaBloqueado,
                         "ADVERTENCIA: No se quitó la jugada de 'GENdataset.csv': otro proceso lo tiene bloqueado, "
                         "quizá otra instancia de Quorvane con la misma carpeta de datos; vuelva a deshacer"}));
  ::close(otro);

  lineas_.clear();
  EXPECT_EQ(deshacer_jugada_en_csv(archivo_, fila, salida_), ResultadoDeshacer::quitada);
  EXPECT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_));
  EXPECT_TRUE(lineas_.empty());
  EXPECT_EQ(leer(), (std::vector<std::string>{"BANKER", "TIE", "TIE"}));
}

}  // namespace
}  // namespace quorvane
