// The order and the failures of the file calls behind an append and its undo, seen through
// the recorder that stands in for the system calls.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "outcome_log/registro_resultados.h"
#include "tests/outcome_log/carpeta_registro.h"
#include "tests/outcome_log/llamadas_archivo_prueba.h"

namespace quorvane {
namespace {

using prueba::Grabadora;
using prueba::guion;
using prueba::Llamada;
using prueba::RegistroResultadosTest;

// Index of the first call named `nombre` on `fd` at or after `desde`, or -1.
int buscar(const std::vector<Llamada>& llamadas, const std::string& nombre, int fd, std::size_t desde = 0) {
  for (std::size_t i = desde; i < llamadas.size(); ++i) {
    if (llamadas[i].nombre == nombre && llamadas[i].fd == fd) return static_cast<int>(i);
  }
  return -1;
}

int descriptor_escrito(const std::vector<Llamada>& llamadas) {
  for (const Llamada& l : llamadas) {
    if (l.nombre == "escribir") return l.fd;
  }
  return -1;
}

// A row counts as logged only once it is on the disk: the descriptor the row went to is
// fsync'd after the write, with no write after it, before the append returns true (the
// call log is complete when it returns). Taking a row back syncs its cut the same way.
TEST_F(RegistroResultadosTest, rowIsSyncedAfterItsWriteBeforeTheAppendReturns) {
  escribir("WINNER,VALUE\r\nBANKER,1.0\r\n");
  FilaRegistrada fila;
  {
    Grabadora grabadora;
    std::mt19937_64 generador(1);
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_, &fila));
    const auto& llamadas = grabadora.registro();
    const int fd = descriptor_escrito(llamadas);
    ASSERT_GE(fd, 0);
    const int escritura = buscar(llamadas, "escribir", fd);
    const int sincronizado = buscar(llamadas, "sincronizar", fd, static_cast<std::size_t>(escritura));
    ASSERT_GE(sincronizado, 0) << "no fsync of the written descriptor after the write";
    EXPECT_EQ(buscar(llamadas, "escribir", fd, static_cast<std::size_t>(sincronizado)), -1);
    const int cerrado = buscar(llamadas, "cerrar", fd);
    EXPECT_TRUE(cerrado < 0 || cerrado > sincronizado) << "closed before the fsync";
  }
  {
    Grabadora grabadora;
    ASSERT_EQ(deshacer_jugada_en_csv(archivo_, fila, salida_), ResultadoDeshacer::quitada);
    const auto& llamadas = grabadora.registro();
    int fd = -1;
    for (const Llamada& l : llamadas) {
      if (l.nombre == "recortar") fd = l.fd;
    }
    ASSERT_GE(fd, 0);
    const int recorte = buscar(llamadas, "recortar", fd);
    EXPECT_EQ(llamadas[static_cast<std::size_t>(recorte)].valor, static_cast<long long>(fila.longitud_anterior));
    EXPECT_GE(buscar(llamadas, "sincronizar", fd, static_cast<std::size_t>(recorte)), 0) << "cut not synced";
  }
  EXPECT_TRUE(lineas_.empty());
}

// The append that creates the log (or gives an empty one its header) also syncs the folder
// after the row, so a crash cannot take away the file's name with the row in it; an append to
// a log that already holds rows leaves the folder alone.
TEST_F(RegistroResultadosTest, anAppendThatCreatesTheLogSyncsItsFolderAfterTheRow) {
  const auto carpeta_sincronizada = [](const std::vector<Llamada>& llamadas) {
    const int fila = buscar(llamadas, "sincronizar", descriptor_escrito(llamadas));
    for (std::size_t i = static_cast<std::size_t>(std::max(fila, 0)); fila >= 0 && i < llamadas.size(); ++i) {
      if (llamadas[i].nombre == "abrir" && (llamadas[i].valor & O_DIRECTORY) && llamadas[i].fd >= 0) {
        return buscar(llamadas, "sincronizar", llamadas[i].fd, i) > 0;
      }
    }
    return false;
  };
  std::mt19937_64 generador(1);
  for (const bool previo : {false, true}) {
    Grabadora grabadora;
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_));
    EXPECT_EQ(carpeta_sincronizada(grabadora.registro()), !previo) << (previo ? "later append" : "first append");
  }
  std::filesystem::remove(archivo_);
  escribir("");
  Grabadora grabadora;
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_));
  EXPECT_TRUE(carpeta_sincronizada(grabadora.registro())) << "an empty log given its header";
}

struct CasoFalloLlamada {
  const char* nombre;
  const char* falla;             // the call that fails
  int error;
  long long escritura_corta;     // -1: whole writes
  bool archivo_previo;           // false: the append creates the file
  const char* linea;             // the ERROR line
  bool intacto;                  // the file holds exactly what it held before
};

void PrintTo(const CasoFalloLlamada& caso, std::ostream* salida) { *salida << caso.nombre; }

constexpr const char* kPrevio = "WINNER,VALUE\r\nBANKER,1.0\r\n";

// After a failed fsync the row may or may not reach the disk, and a later fsync may even
// report success for it; since the caller is told "no row", the file is cut back so that
// it does not show one either. A short write is cut back the same way. Only when the cut
// fails too is the torn row left, and the line says so.
const CasoFalloLlamada kCasosFalloLlamada[] = {
    {"fsync_fails", "sincronizar", EIO, -1, true, "ERROR: No se pudo escribir en el archivo CSV: Input/output error",
     true},
    {"fsync_fails_on_a_new_file", "sincronizar", EIO, -1, false,
     "ERROR: No se pudo escribir en el archivo CSV: Input/output error", true},
    {"write_fails", "escribir", ENOSPC, -1, true,
     "ERROR: No se pudo escribir en el archivo CSV: No space left on device", true},
    {"short_write", "", 0, 3, true, "ERROR: No se pudo escribir en el archivo CSV: escritura incompleta (3 de ",
     true},
    {"short_write_and_the_cut_fails", "recortar", EIO, 3, true,
     "ERROR: No se pudo escribir en el archivo CSV: escritura incompleta (3 de ", false},
    {"fstat_fails", "estado", EIO, -1, true, "ERROR: No se pudo escribir en el archivo CSV: Input/output error",
     true},
};

class FalloLlamadaTabla : public RegistroResultadosTest, public ::testing::WithParamInterface<CasoFalloLlamada> {};

TEST_P(FalloLlamadaTabla, failedAppendReturnsFalseAndLeavesNoRow) {
  const CasoFalloLlamada& caso = GetParam();
  if (caso.archivo_previo) escribir(kPrevio);
  bool escrito;
  {
    Grabadora grabadora;
    guion().falla = caso.falla;
    guion().error = caso.error;
    guion().escritura_corta = caso.escritura_corta;
    std::mt19937_64 generador(2);
    FilaRegistrada fila;
    escrito = registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &fila);
    EXPECT_EQ(fila.anadido, "") << "filled for a row that was not written";
  }
  EXPECT_FALSE(escrito);
  ASSERT_EQ(lineas_.size(), 1u);
  EXPECT_EQ(lineas_[0].rfind(caso.linea, 0), 0u) << lineas_[0];
  const std::string antes = caso.archivo_previo ? kPrevio : "";
  if (caso.intacto) {
    EXPECT_EQ(contenido(), antes);
  } else {
    EXPECT_NE(lineas_[0].find("no se pudo quitar lo escrito: Input/output error"), std::string::npos) << lineas_[0];
    EXPECT_EQ(contenido(), antes + "PLA");
  }
  // And nothing is left half done for the next append.
  lineas_.clear();
  std::mt19937_64 generador(3);
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_));
  EXPECT_EQ(leer(), caso.archivo_previo ? (std::vector<std::string>{"BANKER", "TIE"}) : std::vector<std::string>{"TIE"});
}

INSTANTIATE_TEST_SUITE_P(Casos, FalloLlamadaTabla, ::testing::ValuesIn(kCasosFalloLlamada),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

struct CasoFalloDeshacer {
  const char* nombre;
  const char* falla;
  ResultadoDeshacer resultado;  // what the undo returns: whether the row is gone from the file
  const char* linea;
};

void PrintTo(const CasoFalloDeshacer& caso, std::ostream* salida) { *salida << caso.nombre; }

// The result says what every reader of the file now sees: a failed cut leaves the row
// (dejada), a failed fsync after the cut leaves it gone but maybe not on disk (quitada, with
// a line saying so).
const CasoFalloDeshacer kCasosFalloDeshacer[] = {
    {"cut_fails", "recortar", ResultadoDeshacer::dejada,
     "ADVERTENCIA: No se quitó la jugada de 'GENdataset.csv': Input/output error"},
    {"fsync_after_the_cut_fails", "sincronizar", ResultadoDeshacer::quitada,
     "ADVERTENCIA: La jugada se quitó de 'GENdataset.csv', pero no se pudo asegurar en el disco: Input/output error"},
};

class FalloDeshacerTabla : public RegistroResultadosTest, public ::testing::WithParamInterface<CasoFalloDeshacer> {};

TEST_P(FalloDeshacerTabla, resultAndLineSayWhetherTheRowIsGone) {
  escribir(kPrevio);
  std::mt19937_64 generador(4);
  FilaRegistrada fila;
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &fila));
  const std::string con_fila = contenido();
  ResultadoDeshacer resultado;
  {
    Grabadora grabadora;
    guion().falla = GetParam().falla;
    resultado = deshacer_jugada_en_csv(archivo_, fila, salida_);
  }
  EXPECT_EQ(resultado, GetParam().resultado);
  EXPECT_EQ(lineas_, std::vector<std::string>{GetParam().linea});
  EXPECT_EQ(contenido(), GetParam().resultado == ResultadoDeshacer::quitada ? std::string(kPrevio) : con_fila);
}

INSTANTIATE_TEST_SUITE_P(Casos, FalloDeshacerTabla, ::testing::ValuesIn(kCasosFalloDeshacer),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// On a file system whose change-time clock is coarse, a rewrite in place within one tick
// keeps the change time; here every fstat reports the same one. A log noted as ending inside
// a quoted field, rewritten to the same length with that quote gone, must not be taken for
// the noted one: its last bytes differ. Trusted, the note would have the append write a
// closing quote that opens a field instead, and the play would vanish into it.
TEST_F(RegistroResultadosTest, rewriteWithinOneClockTickIsNotTakenForTheNotedLog) {
  archivos::LlamadasArchivo llamadas = archivos::llamadas_del_sistema();
  llamadas.estado = [](int fd, struct stat* estado) {
    const int resultado = archivos::llamadas_del_sistema().estado(fd, estado);
    estado->st_ctim = {};
    return resultado;
  };
  prueba::SustitucionLlamadas sustitucion(llamadas);

  escribir("WINNER,VALUE\r\nBANKER,1.0\r\n\"TIE,2.0\r\n");
  NotaRegistro nota;
  leer(&nota);
  {
    std::fstream en_su_sitio(archivo_, std::ios::binary | std::ios::in | std::ios::out);
    en_su_sitio.seekp(std::string("WINNER,VALUE\r\nBANKER,1.0\r\n").size());
    en_su_sitio << "T";
  }
  lineas_.clear();
  std::mt19937_64 generador(6);
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, nullptr, &nota));
  EXPECT_TRUE(lineas_.empty()) << lineas_.front();
  EXPECT_EQ(leer(), (std::vector<std::string>{"BANKER", "PLAYER"}));
}

// Mend: once the note no longer described the log (another instance or program appended,
// two plays were taken back in a row, a new file was put in its place), the next press read
// the whole log on the interface thread, 0.9 s for a 600 MB log. An append given its note
// now reads no more than the log's last 32 bytes whatever happened before, and its row is
// still one the next read sees.
TEST_F(RegistroResultadosTest, anAppendGivenItsNoteNeverReadsTheLogThrough) {
  std::string base = "WINNER,VALUE\r\n";
  for (int i = 0; i < 300; ++i) base += i % 2 == 0 ? "BANKER,1.0\r\n" : "TIE,-2.5\r\n";
  struct Caso {
    const char* nombre;
    void (*antes)(RegistroResultadosTest& t, const fs::path& archivo, NotaRegistro& nota);
    std::vector<std::string> anadidas;  // outcomes between the log's and the append's
  };
  const Caso casos[] = {
      {"another writer appended a row",
       [](RegistroResultadosTest&, const fs::path& a, NotaRegistro&) { std::ofstream(a, std::ios::app) << "TIE,1.0\r\n"; },
       {"TIE"}},
      {"another writer appended a row without its line break",
       [](RegistroResultadosTest&, const fs::path& a, NotaRegistro&) { std::ofstream(a, std::ios::app) << "PLAYER,1.0"; },
       {"PLAYER"}},
      {"two undos in a row",
       [](RegistroResultadosTest&, const fs::path& a, NotaRegistro& nota) {
         std::mt19937_64 g(1);
         const SalidaDiagnostico nada = [](const std::string&) {};
         FilaRegistrada primera, segunda;
         ASSERT_TRUE(registrar_jugada_en_csv(a, "BANKER", g, nada, &primera, &nota));
         ASSERT_TRUE(registrar_jugada_en_csv(a, "TIE", g, nada, &segunda, &nota));
         ASSERT_EQ(deshacer_jugada_en_csv(a, segunda, nada, &nota), ResultadoDeshacer::quitada);
         ASSERT_EQ(deshacer_jugada_en_csv(a, primera, nada, &nota), ResultadoDeshacer::quitada);
       },
       {}},
      {"a copy put in its place",
       [](RegistroResultadosTest&, const fs::path& a, NotaRegistro&) {
         fs::copy_file(a, a.string() + ".nuevo");
         fs::rename(a.string() + ".nuevo", a);
       },
       {}},
      {"never read", [](RegistroResultadosTest&, const fs::path&, NotaRegistro& nota) { nota = {}; }, {}},
  };
  std::vector<std::string> esperado;
  for (int i = 0; i < 300; ++i) esperado.emplace_back(i % 2 == 0 ? "BANKER" : "TIE");
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    escribir(base);
    NotaRegistro nota;
    leer(&nota);
    caso.antes(*this, archivo_, nota);
    lineas_.clear();
    std::mt19937_64 generador(7);
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      Grabadora grabadora;
      ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, nullptr, &nota));
      for (const Llamada& l : grabadora.registro()) {
        if (l.nombre == "leer_en") {
          EXPECT_LE(l.valor, 32) << "append " << vuelta << " read the log through";
        }
      }
    }
    EXPECT_TRUE(lineas_.empty());
    std::vector<std::string> con_jugadas = esperado;
    con_jugadas.insert(con_jugadas.end(), caso.anadidas.begin(), caso.anadidas.end());
    con_jugadas.insert(con_jugadas.end(), {"PLAYER", "PLAYER"});
    EXPECT_EQ(leer(), std::vector<std::string>(con_jugadas.end() - 200, con_jugadas.end()));
  }
}

}  // namespace
}  // namespace quorvane
