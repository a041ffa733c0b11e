// Taking back the last append: the file goes back to what it was byte for byte, or, when it
// is no longer exactly what that append left, stays as it is.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "outcome_log/registro_resultados.h"
#include "tests/outcome_log/carpeta_registro.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using prueba::RegistroResultadosTest;

struct CasoDeshacer {
  const char* nombre;
  bool existe;          // whether the log is there before the append
  std::string previo;   // its content then
  int avisos;           // lines the append prints (closing a quote)
};

void PrintTo(const CasoDeshacer& caso, std::ostream* salida) { *salida << caso.nombre; }

const CasoDeshacer kCasosDeshacer[] = {
    {"after_whole_rows", true, "WINNER,VALUE\r\nBANKER,1.0\r\nTIE,-2.5\r\n", 0},
    {"append_wrote_the_header_to_an_empty_log", true, "", 0},
    {"append_ended_an_unterminated_row", true, "WINNER,VALUE\r\nBANKER,1.0", 0},
    {"append_closed_an_open_quote", true, "WINNER,VALUE\r\nBANKER,1.0\r\n\"PLAYER,2.0\r\n", 1},
    // The file stays, empty: an empty log reads like a missing one and gets its header
    // with the next append.
    {"append_created_the_log", false, "", 0},
};

class DeshacerTabla : public RegistroResultadosTest, public ::testing::WithParamInterface<CasoDeshacer> {};

// The plain case: the row goes, the file is as before byte for byte, and the append after
// that behaves as the first one did: the note is back to the end of the file before the
// append, quote and all, with nothing read but the file's last bytes.
TEST_P(DeshacerTabla, undoRestoresTheFileAndTheNextAppendWritesTheSame) {
  const CasoDeshacer& caso = GetParam();
  if (caso.existe) escribir(caso.previo);
  NotaRegistro nota;
  leer(&nota);
  lineas_.clear();

  std::mt19937_64 generador(8);
  FilaRegistrada fila;
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &fila, &nota));
  const std::string con_fila = contenido();
  EXPECT_EQ(fila.longitud_anterior, caso.previo.size());
  EXPECT_EQ(fila.longitud_posterior, con_fila.size());
  EXPECT_EQ(caso.previo + fila.anadido, con_fila);

  EXPECT_EQ(deshacer_jugada_en_csv(archivo_, fila, salida_, &nota), ResultadoDeshacer::quitada);
  EXPECT_EQ(contenido(), caso.previo);
  EXPECT_EQ(lineas_.size(), static_cast<std::size_t>(caso.avisos)) << (lineas_.empty() ? "" : lineas_.back());

  std::mt19937_64 mismo(8);
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", mismo, salida_, nullptr, &nota));
  EXPECT_EQ(contenido(), con_fila);
  EXPECT_EQ(lineas_.size(), static_cast<std::size_t>(2 * caso.avisos));
}

INSTANTIATE_TEST_SUITE_P(Casos, DeshacerTabla, ::testing::ValuesIn(kCasosDeshacer),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

struct CasoArchivoCambiado {
  const char* nombre;
  void (*cambiar)(const fs::path& archivo, const std::string& actual);
  const char* razon;
};

void PrintTo(const CasoArchivoCambiado& caso, std::ostream* salida) { *salida << caso.nombre; }

void escribir_en(const fs::path& archivo, const std::string& texto) {
  std::ofstream(archivo, std::ios::binary) << texto;
}

// Put `texto` in place of `archivo` as a new file, as an editor saving it does.
void sustituir(const fs::path& archivo, const std::string& texto) {
  escribir_en(archivo.parent_path() / "nuevo.csv", texto);
  fs::rename(archivo.parent_path() / "nuevo.csv", archivo);
}

constexpr const char* kCambiado = "el archivo cambió desde que se escribió la jugada";

const CasoArchivoCambiado kCasosArchivoCambiado[] = {
    {"another_writer_appended",
     [](const fs::path& archivo, const std::string&) { std::ofstream(archivo, std::ios::binary | std::ios::app) << "TIE,1.0\r\n"; },
     kCambiado},
    {"replaced_by_another_file_of_the_same_length",
     [](const fs::path& archivo, const std::string& actual) { sustituir(archivo, std::string(actual.size(), 'x')); },
     kCambiado},
    {"replaced_by_a_copy_of_itself",
     [](const fs::path& archivo, const std::string& actual) { sustituir(archivo, actual); }, kCambiado},
    {"rewritten_in_place_to_the_same_length",
     [](const fs::path& archivo, const std::string& actual) {
       std::string otro = actual;
       otro[otro.size() - 3] = '9';
       escribir_en(archivo, otro);
     },
     kCambiado},
    {"cut_shorter", [](const fs::path& archivo, const std::string& actual) { fs::resize_file(archivo, actual.size() - 1); },
     kCambiado},
    {"missing", [](const fs::path& archivo, const std::string&) { fs::remove(archivo); }, "No such file or directory"},
    {"a_fifo_in_its_place",
     [](const fs::path& archivo, const std::string&) {
       fs::remove(archivo);
       ASSERT_EQ(::mkfifo(archivo.c_str(), 0644), 0);
     },
     "no es un archivo regular"},
};

class ArchivoCambiadoTabla : public RegistroResultadosTest,
                             public ::testing::WithParamInterface<CasoArchivoCambiado> {};

// When the file is no longer exactly what the append left, cutting it would lose or tear
// someone else's data: it is left as it is, and one line says why.
TEST_P(ArchivoCambiadoTabla, undoLeavesAChangedFileAlone) {
  escribir("WINNER,VALUE\r\nBANKER,1.0\r\n");
  std::mt19937_64 generador(9);
  FilaRegistrada fila;
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &fila));
  GetParam().cambiar(archivo_, contenido());
  const bool existia = fs::exists(archivo_);
  const std::string cambiado = existia && fs::is_regular_file(archivo_) ? contenido() : "";

  const fs::path archivo = archivo_;
  const auto lineas = std::make_shared<std::vector<std::string>>();
  const auto quitado = prueba::dentro_de_plazo<ResultadoDeshacer>([archivo, fila, lineas] {
    return deshacer_jugada_en_csv(archivo, fila, [lineas](const std::string& l) { lineas->push_back(l); });
  });
  ASSERT_TRUE(quitado.has_value()) << "the undo did not return within 10 s";
  EXPECT_EQ(*quitado, ResultadoDeshacer::dejada);
  EXPECT_EQ(*lineas, std::vector<std::string>{"ADVERTENCIA: No se quitó la jugada de 'GENdataset.csv': " +
                                              std::string(GetParam().razon)});
  EXPECT_EQ(fs::exists(archivo_), existia);
  if (existia && fs::is_regular_file(archivo_)) {
    EXPECT_EQ(contenido(), cambiado);
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, ArchivoCambiadoTabla, ::testing::ValuesIn(kCasosArchivoCambiado),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// An append is taken back once: a second undo of the same row finds the file shorter.
TEST_F(RegistroResultadosTest, sameRowIsTakenBackOnlyOnce) {
  std::mt19937_64 generador(10);
  FilaRegistrada primera, segunda;
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "BANKER", generador, salida_, &primera));
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_, &segunda));
  EXPECT_EQ(deshacer_jugada_en_csv(archivo_, primera, salida_), ResultadoDeshacer::dejada) << "not the last append";
  EXPECT_EQ(deshacer_jugada_en_csv(archivo_, segunda, salida_), ResultadoDeshacer::quitada);
  EXPECT_EQ(deshacer_jugada_en_csv(archivo_, segunda, salida_), ResultadoDeshacer::dejada);
  EXPECT_EQ(deshacer_jugada_en_csv(archivo_, primera, salida_), ResultadoDeshacer::quitada);
  EXPECT_EQ(contenido(), "");
  EXPECT_EQ(lineas_, (std::vector<std::string>(2, std::string("ADVERTENCIA: No se quitó la jugada de 'GENdataset.csv': ") + kCambiado)));
}

}  // namespace
}  // namespace quorvane
