#include "outcome_log/registro_resultados.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/outcome_log/carpeta_registro.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using prueba::RegistroResultadosTest;

std::string cargado(std::size_t n) { return "INFO: Historial cargado. " + std::to_string(n) + " jugadas en memoria."; }

struct CasoLectura {
  const char* nombre;
  std::string contenido;
  std::vector<std::string> historial;
};

void PrintTo(const CasoLectura& caso, std::ostream* salida) { *salida << caso.nombre; }

std::string cabecera_y_filas(int n) {
  std::string texto = "WINNER,VALUE\r\n";
  const char* nombres[] = {"BANKER", "PLAYER", "TIE"};
  for (int i = 0; i < n; ++i) texto += std::string(nombres[i % 3]) + "," + std::to_string(i) + ".0\r\n";
  return texto;
}

std::vector<std::string> ultimos_de_250() {
  const char* nombres[] = {"BANKER", "PLAYER", "TIE"};
  std::vector<std::string> salida;
  for (int i = 50; i < 250; ++i) salida.emplace_back(nombres[i % 3]);
  return salida;
}

const CasoLectura kCasosLectura[] = {
    {"header_and_250_rows_keep_rows_51_to_250", cabecera_y_filas(250), ultimos_de_250()},
    {"header_only", "WINNER,VALUE\r\n", {}},
    {"empty_file", "", {}},
    {"empty_lines_anywhere", "\r\n\r\nWINNER,VALUE\r\n\r\nTIE,1.0\r\n\n\r\nBANKER,2.0\r\n\r\n", {"TIE", "BANKER"}},
    {"case_and_blanks_are_normalised",
     "WINNER,VALUE\r\n Banker ,1\r\n\tplayer\t,2\r\nTiE  \r\n \"tie\" ,3\r\n",
     {"BANKER", "PLAYER", "TIE"}},  // a quote after a blank is an ordinary character
    {"non_outcomes_are_skipped",
     "WINNER,VALUE\r\nB,1\r\nWINNER,2\r\n,3\r\nBANKERS,4\r\nBAN KER,5\r\nPLAYER2,6\r\n\"\",7\r\nPLAYER,8\r\n",
     {"PLAYER"}},
    {"quoted_fields",
     "WINNER,VALUE\r\n\"PLAYER\",1\r\n\"TIE,X\",2\r\n\"BANKER\",\"a\"\"b,c\"\r\n\"PLA\"\"YER\",3\r\n"
     "\"x\r\nBANKER\",4\r\nTIE,\"line\r\nBANKER,5\r\n\"\r\n\"BAN\"KER,6\r\n",
     {"PLAYER", "BANKER", "TIE", "BANKER"}},  // the BANKER lines inside quotes are not rows
    {"cr_lf_and_crlf_all_end_rows", "WINNER,VALUE\rBANKER,1\rPLAYER,2\nTIE,3\r\nBANKER,4\n\rTIE", {"BANKER", "PLAYER", "TIE", "BANKER", "TIE"}},
    // Mend: a first row that is a play is kept, not dropped as if it were the header.
    {"first_row_is_a_play", "BANKER,1.0\r\nTIE,-2.5\r\n", {"BANKER", "TIE"}},
    {"non_ascii_bytes_make_their_field_no_outcome",
     "WINNER,VALUE\r\nBANK\xc3\x89R,1\r\n\xef\xbb\xbfTIE,2\r\nPLAYER\x80,3\r\n\xff\xfe,4\r\nPLAYER,\xe2\x82\xac\r\n",
     {"PLAYER"}},
    {"nul_bytes_are_characters_not_padding", std::string("WINNER,VALUE\r\n\0\0\0TIE,1\r\nTIE\0,2\r\nBANKER,3\r\n", 42),
     {"BANKER"}},
    {"quote_open_at_end_of_file_ends_there", "WINNER,VALUE\r\nBANKER,1\r\n\"TIE", {"BANKER", "TIE"}},
    {"open_quote_swallows_the_rest_of_the_file", "WINNER,VALUE\r\nBANKER,\"1\r\nPLAYER,2\r\nTIE,3\r\n", {"BANKER"}},
    {"overlong_first_field_is_not_kept", "WINNER,VALUE\r\n" + std::string(100000, 'B') + "ANKER,1\r\nTIE,2\r\n", {"TIE"}},
    {"no_line_break_at_end", "WINNER,VALUE\r\nPLAYER,1", {"PLAYER"}},
    // Mend: the first field is trimmed of all white space, as Python's str.strip() after
    // its csv module; a hand-edited log keeps these plays.
    {"ascii_white_space_is_trimmed",
     "WINNER,VALUE\r\n\"BANKER\n\",1\r\nBANKER\x0b,1\r\n\x0cTIE,2\r\n\"\r\n PLAYER\r\n\",3\r\n"
     "\x1c\x1d\x1etie\x1f,4\r\n\"\rBANKER\",5\r\n",
     {"BANKER", "BANKER", "TIE", "PLAYER", "TIE", "BANKER"}},
    {"unicode_white_space_is_trimmed",
     "WINNER,VALUE\r\n\xc2\x85PLAYER\xc2\xa0,1\r\n\xe1\x9a\x80TIE\xe2\x80\x80,2\r\n\xe2\x80\x8a\xe2\x80\xa8" "BANKER\xe2\x80\xa9,3\r\n"
     "\xe2\x80\xafTIE\xe2\x81\x9f\xe3\x80\x80,4\r\n",
     {"PLAYER", "TIE", "BANKER", "TIE"}},
    {"dotless_i_upper_cases_to_i", "WINNER,VALUE\r\nt\xc4\xb1" "e,1\r\nT\xc4\xb1" "E,2\r\n", {"TIE", "TIE"}},
    {"white_space_inside_the_outcome_is_not_trimmed",
     "WINNER,VALUE\r\nBAN\x0bKER,1\r\n\"TI\nE\",2\r\nPLA\xc2\xa0YER,3\r\nTIE,4\r\n", {"TIE"}},
    // Not white space in Python either: BOM, zero-width space, U+180E, NUL.
    {"other_invisible_characters_are_not_white_space",
     "WINNER,VALUE\r\n\xef\xbb\xbfTIE,1\r\n\xe2\x80\x8bTIE,2\r\n\xe1\xa0\x8eTIE,3\r\n\0TIE,4\r\nTIE,5\r\n"s,
     {"TIE"}},
    // Bytes that are not UTF-8 make their field no outcome, even when they are the bytes of
    // a space in another encoding or a white-space sequence cut by a quote; the file still
    // reads.
    {"bytes_that_are_not_utf8_make_their_field_no_outcome",
     "WINNER,VALUE\r\n\xa0TIE,1\r\n\x85TIE,2\r\nTIE\xc2,3\r\n\xc0\xa0TIE,4\r\n\xe2\x80TIE,5\r\n"
     "\"\xc2\"\xa0TIE,6\r\n\"\xc2\"\"\xa0\"TIE,7\r\nTIE\xe2\x80\r\nPLAYER,8\r\n",
     {"PLAYER"}},
};

class LecturaTabla : public RegistroResultadosTest, public ::testing::WithParamInterface<CasoLectura> {};

// Each file content gives exactly this history and the one INFO line with its size.
TEST_P(LecturaTabla, fileContentGivesHistoryAndCount) {
  escribir(GetParam().contenido);
  EXPECT_EQ(leer(), GetParam().historial);
  EXPECT_EQ(lineas_, std::vector<std::string>{cargado(GetParam().historial.size())});
}

INSTANTIATE_TEST_SUITE_P(Casos, LecturaTabla, ::testing::ValuesIn(kCasosLectura),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// A missing log is the normal first start: empty history and the INFO line naming the file.
TEST_F(RegistroResultadosTest, missingFileGivesEmptyHistoryAndInfoLine) {
  EXPECT_TRUE(leer().empty());
  EXPECT_EQ(lineas_, std::vector<std::string>{"INFO: Archivo de datos 'GENdataset.csv' no encontrado. Se creará uno nuevo."});
}

// A path that is there but is no regular file is an ERROR with the reason, not "missing".
TEST_F(RegistroResultadosTest, directoryAtThePathGivesEmptyHistoryAndErrorLine) {
  fs::create_directory(archivo_);
  EXPECT_TRUE(leer().empty());
  EXPECT_EQ(lineas_,
            std::vector<std::string>{"ERROR: No se pudo leer el archivo CSV 'GENdataset.csv': no es un archivo regular"});
}

struct CasoNoRegular {
  const char* nombre;
  void (*preparar)(const fs::path& archivo);
};

void PrintTo(const CasoNoRegular& caso, std::ostream* salida) { *salida << caso.nombre; }

// A FIFO has no writer (its open would block) and no end; /dev/zero never ends either.
const CasoNoRegular kCasosNoRegular[] = {
    {"fifo", [](const fs::path& archivo) { ASSERT_EQ(::mkfifo(archivo.c_str(), 0644), 0); }},
    {"link_to_a_fifo",
     [](const fs::path& archivo) {
       ASSERT_EQ(::mkfifo((archivo.parent_path() / "tuberia").c_str(), 0644), 0);
       fs::create_symlink("tuberia", archivo);
     }},
    {"link_to_dev_zero", [](const fs::path& archivo) { fs::create_symlink("/dev/zero", archivo); }},
};

class NoRegularTabla : public RegistroResultadosTest, public ::testing::WithParamInterface<CasoNoRegular> {};

// Mend: the reader and the append used to block in open() or read forever while their
// caller held both locks, freezing the board for good. Now they refuse at once, with the
// usual ERROR line and the reason.
TEST_P(NoRegularTabla, readAndAppendRefuseAtOnce) {
  GetParam().preparar(archivo_);
  const fs::path archivo = archivo_;
  const auto lineas = std::make_shared<std::vector<std::string>>();
  const SalidaDiagnostico salida = [lineas](const std::string& linea) { lineas->push_back(linea); };

  const auto historial = prueba::dentro_de_plazo<std::vector<std::string>>([archivo, salida] {
    std::vector<std::string> h = {"stale"};
    cargar_historial_para_lstm_desde_csv(archivo, h, salida);
    return h;
  });
  ASSERT_TRUE(historial.has_value()) << "the read did not return within 10 s";
  EXPECT_TRUE(historial->empty());
  const auto escrito = prueba::dentro_de_plazo<bool>([archivo, salida] {
    std::mt19937_64 generador(1);
    return registrar_jugada_en_csv(archivo, "TIE", generador, salida);
  });
  ASSERT_TRUE(escrito.has_value()) << "the append did not return within 10 s";
  EXPECT_FALSE(*escrito);
  EXPECT_EQ(*lineas, (std::vector<std::string>{
                         "ERROR: No se pudo leer el archivo CSV 'GENdataset.csv': no es un archivo regular",
                         "ERROR: No se pudo escribir en el archivo CSV: no es un archivo regular"}));
}

INSTANTIATE_TEST_SUITE_P(Casos, NoRegularTabla, ::testing::ValuesIn(kCasosNoRegular),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// The first append to a missing file writes the header and the row, both ended by CR LF;
// the second adds one row. VALUE comes from the injected generator, one draw per call.
TEST_F(RegistroResultadosTest, firstAppendCreatesHeaderAndRowsEndWithCrLf) {
  std::mt19937_64 generador(7);
  EXPECT_TRUE(registrar_jugada_en_csv(archivo_, "BANKER", generador, salida_));
  EXPECT_TRUE(registrar_jugada_en_csv(archivo_, "tie", generador, salida_));
  EXPECT_TRUE(lineas_.empty());

  std::mt19937_64 mismo(7);
  std::uniform_real_distribution<double> valor(-5.0, 5.0);
  const std::string primero = formatear_valor_csv(valor(mismo));
  const std::string segundo = formatear_valor_csv(valor(mismo));
  EXPECT_EQ(contenido(), "WINNER,VALUE\r\nBANKER," + primero + "\r\nTIE," + segundo + "\r\n");
}

// Mend: an existing empty file gets the header too, so its first play survives a read.
TEST_F(RegistroResultadosTest, appendToEmptyFileWritesHeaderAndThePlayIsReadBack) {
  escribir("");
  std::mt19937_64 generador(1);
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_));
  EXPECT_EQ(contenido().rfind("WINNER,VALUE\r\nPLAYER,", 0), 0u) << contenido();
  EXPECT_EQ(leer(), std::vector<std::string>{"PLAYER"});
}

// A log whose last row lacks its line break (edited by hand) must not have the next play
// glued onto that row, which would lose both rows' outcomes to the reader.
TEST_F(RegistroResultadosTest, appendAfterUnterminatedLastRowStartsANewRow) {
  escribir("WINNER,VALUE\r\nBANKER,1.0");
  std::mt19937_64 generador(3);
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_));
  EXPECT_EQ(contenido().rfind("WINNER,VALUE\r\nBANKER,1.0\r\nPLAYER,", 0), 0u) << contenido();
  EXPECT_EQ(leer(), (std::vector<std::string>{"BANKER", "PLAYER"}));
}

struct CasoFinal {
  const char* nombre;
  std::string previo;      // the log before the append
  std::string anadido;     // what the append must put in front of its row
  bool aviso;              // whether it says it closed a quote
  std::vector<std::string> historial;  // read after the append of PLAYER
};

void PrintTo(const CasoFinal& caso, std::ostream* salida) { *salida << caso.nombre; }

const std::string kAvisoComillas =
    "ADVERTENCIA: La última fila de 'GENdataset.csv' tenía unas comillas sin cerrar; se cierran antes de añadir "
    "la jugada.";

const CasoFinal kCasosFinal[] = {
    {"after_a_whole_row", "WINNER,VALUE\r\nBANKER,1.0\r\n", "", false, {"BANKER", "PLAYER"}},
    {"after_a_lone_cr", "WINNER,VALUE\r\nBANKER,1.0\r", "", false, {"BANKER", "PLAYER"}},
    {"inside_an_unquoted_row", "WINNER,VALUE\r\nBANKER,1.0", "\r\n", false, {"BANKER", "PLAYER"}},
    {"right_after_a_closing_quote", "WINNER,VALUE\r\n\"BANKER\"", "\r\n", false, {"BANKER", "PLAYER"}},
    {"after_a_quote_inside_an_unquoted_field", "WINNER,VALUE\r\nBANKER,1\"x", "\r\n", false, {"BANKER", "PLAYER"}},
    // Mend: a quoted field left open at the end swallowed every later row.
    {"inside_a_quoted_field", "WINNER,VALUE\r\nBANKER,1.0\r\n\"PLAYER,2.0\r\n", "\"\r\n", true, {"BANKER", "PLAYER"}},
    {"inside_a_quoted_second_field", "WINNER,VALUE\r\nTIE,\"1.0\r\n", "\"\r\n", true, {"TIE", "PLAYER"}},
    {"after_a_doubled_quote_inside_quotes", "WINNER,VALUE\r\n\"TIE\"\"", "\"\r\n", true, {"PLAYER"}},
    {"quote_opened_at_the_first_byte_of_a_long_log", "\"" + cabecera_y_filas(20000), "\"\r\n", true, {"PLAYER"}},
};

class FinalTabla : public RegistroResultadosTest, public ::testing::WithParamInterface<CasoFinal> {};

// However the log ends, the appended row must be one the next read sees: the append puts a
// line break, or a closing quote and a line break, in front of it, and says so for the
// quote. Both with the end noted by a read at start (as the program appends) and with no
// note, when the append reads the file through.
TEST_P(FinalTabla, appendedRowIsSeenByTheNextRead) {
  for (const bool leido_al_inicio : {false, true}) {
    SCOPED_TRACE(leido_al_inicio ? "noted by a read at start" : "no note");
    escribir(GetParam().previo);
    NotaRegistro nota;
    if (leido_al_inicio) leer(&nota);
    lineas_.clear();
    std::mt19937_64 generador(3);
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, nullptr, leido_al_inicio ? &nota : nullptr));
    const std::string despues = contenido();
    EXPECT_TRUE(despues.compare(0, GetParam().previo.size(), GetParam().previo) == 0) << "the old rows changed";
    EXPECT_EQ(despues.substr(GetParam().previo.size(), GetParam().anadido.size() + 7), GetParam().anadido + "PLAYER,");
    EXPECT_EQ(lineas_, GetParam().aviso ? std::vector<std::string>{kAvisoComillas} : std::vector<std::string>{});
    lineas_.clear();
    EXPECT_EQ(leer(), GetParam().historial);
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, FinalTabla, ::testing::ValuesIn(kCasosFinal),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// The session that showed the fault: start, P, B, T, restart. The first append closes the
// quote (one line), the next ones find the log ending after a row and add nothing.
TEST_F(RegistroResultadosTest, playsAfterAnOpenQuoteSurviveARestart) {
  escribir("WINNER,VALUE\r\nBANKER,1.0\r\n\"PLAYER,2.0\r\n");
  EXPECT_EQ(leer(), std::vector<std::string>{"BANKER"});
  std::mt19937_64 generador(4);
  for (const char* jugada : {"PLAYER", "BANKER", "TIE"}) ASSERT_TRUE(registrar_jugada_en_csv(archivo_, jugada, generador, salida_));
  EXPECT_EQ(leer(), (std::vector<std::string>{"BANKER", "PLAYER", "BANKER", "TIE"}));
  EXPECT_EQ(lineas_, (std::vector<std::string>{cargado(1), kAvisoComillas, cargado(4)}));
}

// Where the log ends is remembered from the last read or append, but it must not be
// trusted once the file changed: another program appends an open quote (or a row without
// its line break) between two of our appends, or puts a new file in its place.
TEST_F(RegistroResultadosTest, endOfLogIsLookedAtAgainAfterAnotherWriter) {
  std::mt19937_64 generador(5);
  escribir("WINNER,VALUE\r\n");
  leer();
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "BANKER", generador, salida_));
  anadir_desde_fuera("\"TIE,1\r\n");
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_));
  anadir_desde_fuera("TIE,2");
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "BANKER", generador, salida_));
  // A new file of the same length in its place, ending inside a quoted field.
  const std::string actual = contenido();
  const std::string sustituto = std::string(actual.size() - 4, ' ') + "\r\n\"T";
  escribir_en(carpeta_ / "nuevo.csv", sustituto);
  fs::rename(carpeta_ / "nuevo.csv", archivo_);
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_));

  EXPECT_EQ(leer(), (std::vector<std::string>{"TIE"}));
  EXPECT_EQ(contenido().substr(0, sustituto.size() + 3), sustituto + "\"\r\n");
  lineas_.clear();
  escribir(actual);
  EXPECT_EQ(leer(), (std::vector<std::string>{"BANKER", "PLAYER", "TIE", "BANKER"}));
}

// What the program appends, the program reads back: the last 200 plays in order.
TEST_F(RegistroResultadosTest, appendedPlaysReadBackAsTheLast200) {
  std::mt19937_64 generador(11);
  const char* nombres[] = {"BANKER", "PLAYER", "TIE"};
  std::vector<std::string> jugadas;
  for (int i = 0; i < 230; ++i) {
    jugadas.emplace_back(nombres[generador() % 3]);
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, jugadas.back(), generador, salida_));
  }
  EXPECT_EQ(leer(), std::vector<std::string>(jugadas.end() - 200, jugadas.end()));
}

struct CasoFalloEscritura {
  const char* nombre;
  fs::path (*preparar)(const fs::path& carpeta);  // sets the trap, returns the path to append to
  const char* linea;
};

// Tests run as root, so permissions cannot make an open fail; these paths fail for anyone.
const CasoFalloEscritura kCasosFalloEscritura[] = {
    {"parent_is_a_file",
     [](const fs::path& carpeta) {
       std::ofstream(carpeta / "no_soy_carpeta") << "x";
       return carpeta / "no_soy_carpeta" / "GENdataset.csv";
     },
     "ERROR: No se pudo escribir en el archivo CSV: Not a directory"},
    {"directory_at_the_path",
     [](const fs::path& carpeta) {
       fs::create_directory(carpeta / "GENdataset.csv");
       return carpeta / "GENdataset.csv";
     },
     "ERROR: No se pudo escribir en el archivo CSV: no es un archivo regular"},
};

void PrintTo(const CasoFalloEscritura& caso, std::ostream* salida) { *salida << caso.nombre; }

class FalloEscrituraTabla : public RegistroResultadosTest,
                            public ::testing::WithParamInterface<CasoFalloEscritura> {};

// A failed append reports false and prints the ERROR line with the system's reason.
TEST_P(FalloEscrituraTabla, failedAppendPrintsErrorAndReturnsFalse) {
  const fs::path destino = GetParam().preparar(carpeta_);
  std::mt19937_64 generador(5);
  EXPECT_FALSE(registrar_jugada_en_csv(destino, "BANKER", generador, salida_));
  EXPECT_EQ(lineas_, std::vector<std::string>{GetParam().linea});
}

INSTANTIATE_TEST_SUITE_P(Casos, FalloEscrituraTabla, ::testing::ValuesIn(kCasosFalloEscritura),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// A write cut short (here by the file-size limit, as a full disk would) must not leave
// half a row behind: the file keeps its old content and the failure is reported.
TEST_F(RegistroResultadosTest, shortWriteLeavesNoTornRow) {
  const std::string previo = "WINNER,VALUE\r\nBANKER,1.0\r\n";
  escribir(previo);

  struct rlimit original {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  struct rlimit limite = original;
  limite.rlim_cur = previo.size() + 3;  // room for "TIE" and nothing more
  auto* senal_previa = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  std::mt19937_64 generador(9);
  const bool escrito = registrar_jugada_en_csv(archivo_, "TIE", generador, salida_);
  setrlimit(RLIMIT_FSIZE, &original);
  signal(SIGXFSZ, senal_previa);

  EXPECT_FALSE(escrito);
  EXPECT_EQ(contenido(), previo);
  ASSERT_EQ(lineas_.size(), 1u);
  EXPECT_EQ(lineas_[0].rfind("ERROR: No se pudo escribir en el archivo CSV: escritura incompleta", 0), 0u) << lineas_[0];
}

struct CasoValor {
  double valor;
  const char* texto;
};

void PrintTo(const CasoValor& caso, std::ostream* salida) { *salida << caso.valor; }

class FormatoValorTabla : public ::testing::TestWithParam<CasoValor> {};

// VALUE is written with at most 4 decimals, at least one, no exponent, sign kept at zero.
TEST_P(FormatoValorTabla, valueText) { EXPECT_EQ(formatear_valor_csv(GetParam().valor), GetParam().texto); }

INSTANTIATE_TEST_SUITE_P(Casos, FormatoValorTabla,
                         ::testing::Values(CasoValor{2.5, "2.5"}, CasoValor{4.0, "4.0"}, CasoValor{-5.0, "-5.0"},
                                           CasoValor{5.0, "5.0"}, CasoValor{0.0, "0.0"}, CasoValor{-0.00004, "-0.0"},
                                           CasoValor{0.00004, "0.0"}, CasoValor{0.0001, "0.0001"},
                                           CasoValor{-0.00005001, "-0.0001"}, CasoValor{1.23456, "1.2346"},
                                           CasoValor{-1.23454, "-1.2345"}, CasoValor{0.1, "0.1"},
                                           CasoValor{-4.99996, "-5.0"}, CasoValor{3.14159265, "3.1416"},
                                           CasoValor{1e-7, "0.0"}, CasoValor{-2.00004999, "-2.0"}));

// -?D.D{1,4} with D a digit and the integer part 0 to 5: fixed point, no exponent.
bool es_decimal_corto(const std::string& texto) {
  std::size_t i = texto.rfind('-', 0) == 0 ? 1 : 0;
  if (i + 3 > texto.size() || texto[i] < '0' || texto[i] > '5' || texto[i + 1] != '.') return false;
  const std::size_t decimales = texto.size() - (i + 2);
  if (decimales < 1 || decimales > 4) return false;
  for (i += 2; i < texto.size(); ++i) {
    if (texto[i] < '0' || texto[i] > '9') return false;
  }
  return true;
}

// Over many draws from the range the program uses, every text is plain fixed-point with
// 1 to 4 decimals, lies within half a ten-thousandth of the draw, and reads back to itself.
TEST(FormatoValor, randomDrawsAreShortFixedPointAndRoundTrip) {
  std::mt19937_64 generador(2024);
  std::uniform_real_distribution<double> valor(-5.0, 5.0);
  for (int i = 0; i < 200000; ++i) {
    const double v = valor(generador);
    const std::string texto = formatear_valor_csv(v);
    ASSERT_TRUE(es_decimal_corto(texto)) << v << " -> " << texto;
    const double leido = std::stod(texto);
    ASSERT_LE(std::fabs(leido - v), 0.00005 + 1e-12) << v << " -> " << texto;
    ASSERT_EQ(formatear_valor_csv(leido), texto) << v;
    const std::string decimales = texto.substr(texto.find('.') + 1);
    ASSERT_FALSE(decimales.size() > 1 && decimales.back() == '0') << "not the shortest form: " << texto;
  }
}

}  // namespace
}  // namespace quorvane
