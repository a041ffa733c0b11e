// The journal of calls: rows read back as written, a row cut short by an interruption is
// ignored and cut off by the next append, a damaged row is skipped and pairing goes on, the
// undo takes back only the play's own newest row, and a failed write leaves no part of a row.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "call_record/diario_llamadas.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

const std::string kCabecera = "PLAY,WINNER,CALL,CONFIDENCE,LEVEL,TIE,TIE_SIGNAL,CRC32\n";

class DiarioLlamadas : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string plantilla = (fs::temp_directory_path() / "quorvane-llamadas-XXXXXX").string();
    ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
    carpeta_ = plantilla;
    archivo_ = carpeta_ / ARCHIVO_LLAMADAS;
  }
  void TearDown() override { fs::remove_all(carpeta_); }

  std::string contenido() const {
    std::ifstream entrada(archivo_, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
  }
  void escribir(const std::string& texto) const {
    std::ofstream salida(archivo_, std::ios::binary | std::ios::trunc);
    salida << texto;
  }
  bool anotar(const LlamadaAnotada& a) { return anotar_llamada(archivo_, a, true, salida_); }
  LecturaLlamadas leer() { return leer_llamadas(archivo_, salida_); }

  fs::path carpeta_, archivo_;
  std::vector<std::string> lineas_;
  SalidaDiagnostico salida_ = [this](const std::string& l) { lineas_.push_back(l); };
};

// A few plays with every kind of call the board's record holds.
std::vector<LlamadaAnotada> filas_de_muestra() {
  return {
      {1, "BANKER", {"PASS", 0.0, 0, "", 0}},
      {2, "PLAYER", {"Training...", 0.0, 0, "", 0}},
      {3, "TIE", {"BANKER", 0.6730999946594238, 5, "TIE", 3}},
      {4, "PLAYER", {"PLAYER", 1.0, 7, "TIE", 5}},
      {5, "BANKER", {"BANKER", 0.5, 3, "", 0}},
  };
}

TEST_F(DiarioLlamadas, rowsReadBackAsWrittenAfterOneHeader) {
  const std::vector<LlamadaAnotada> filas = filas_de_muestra();
  for (const LlamadaAnotada& f : filas) ASSERT_TRUE(anotar(f));
  const std::string texto = contenido();
  EXPECT_EQ(texto.rfind(kCabecera, 0), 0u);
  EXPECT_EQ(texto.find(kCabecera, 1), std::string::npos);
  // The row of play 3 as docs/record.md shows its layout.
  EXPECT_NE(texto.find("\n3,TIE,BANKER,0.6730999946594238,5,TIE,3,ff094f1b\n"), std::string::npos) << texto;
  const LecturaLlamadas l = leer();
  EXPECT_TRUE(l.existe);
  EXPECT_EQ(l.filas, filas);
  EXPECT_EQ(l.danadas, 0);
  EXPECT_TRUE(lineas_.empty());

  EXPECT_FALSE(leer_llamadas(carpeta_ / "no-existe.csv", salida_).existe);
  EXPECT_TRUE(lineas_.empty());  // a journal not yet made is no error
}

// What an interruption in the middle of an append leaves: the new row cut anywhere. The cut
// row is never read, the next append cuts it off, and what follows reads whole. Cut before
// its line break only, the row is whole and is kept.
TEST_F(DiarioLlamadas, aRowCutAnywhereIsIgnoredAndCutOffByTheNextAppend) {
  const std::vector<LlamadaAnotada> filas = filas_de_muestra();
  std::string antes = kCabecera;
  for (int i = 0; i < 2; ++i) antes += fila_llamada(filas[std::size_t(i)]);
  const std::string cortada = fila_llamada(filas[2]);
  for (std::size_t largo = 1; largo < cortada.size(); ++largo) {
    SCOPED_TRACE(testing::Message() << "cut after " << largo << " of " << cortada.size() << " bytes");
    const bool entera = largo == cortada.size() - 1;
    escribir(antes + cortada.substr(0, largo));
    lineas_.clear();
    LecturaLlamadas l = leer();
    EXPECT_EQ(l.filas.size(), entera ? 3u : 2u);
    EXPECT_EQ(l.danadas, entera ? 0 : 1);
    if (!entera) {
      EXPECT_EQ(lineas_, std::vector<std::string>{"ADVERTENCIA: Se omite la fila 4 de 'GENllamadas.csv': está cortada."});
    }

    lineas_.clear();
    ASSERT_TRUE(anotar(filas[3]));
    if (entera) {
      EXPECT_EQ(contenido(), antes + cortada + fila_llamada(filas[3]));
      EXPECT_TRUE(lineas_.empty());
    } else {
      EXPECT_EQ(contenido(), antes + fila_llamada(filas[3]));
      EXPECT_EQ(lineas_, std::vector<std::string>{"ADVERTENCIA: Se quitó del final de 'GENllamadas.csv' una fila cortada (" +
                                                  std::to_string(largo) + " bytes)."});
    }
  }
  // The first append cut short inside the header: the next append starts the file again.
  for (std::size_t largo : {std::size_t(1), std::size_t(20), kCabecera.size() + 10}) {
    escribir((kCabecera + fila_llamada(filas[0])).substr(0, largo));
    ASSERT_TRUE(anotar(filas[1]));
    EXPECT_EQ(contenido(), kCabecera + fila_llamada(filas[1])) << largo;
  }
}

// A row damaged in the middle of the file (a flipped byte, a line an editor mangled) is
// skipped with its line number; the rows around it are read and still pair with their plays.
TEST_F(DiarioLlamadas, aDamagedRowIsSkippedAndPairingGoesOn) {
  const std::vector<LlamadaAnotada> filas = filas_de_muestra();
  std::string texto = kCabecera;
  for (const LlamadaAnotada& f : filas) texto += fila_llamada(f);
  const std::size_t segunda = texto.find("\n2,") + 1;
  texto[segunda + 2] = 'B';  // "PLAYER" -> "BLAYER": the checksum no longer matches
  texto.insert(texto.find("\n4,") + 1, "4,PLAYER,PLAYER\n\n");  // too few fields, and an empty line
  escribir(texto);

  const LecturaLlamadas l = leer();
  EXPECT_EQ(l.danadas, 2);
  EXPECT_EQ(lineas_, (std::vector<std::string>{
                         "ADVERTENCIA: Se omite la fila 3 de 'GENllamadas.csv': la suma de comprobación no coincide.",
                         "ADVERTENCIA: Se omite la fila 5 de 'GENllamadas.csv': tiene 3 campos, no 8."}));
  ASSERT_EQ(l.filas.size(), 4u);
  const Emparejamiento e = emparejar_llamadas({"BANKER", "PLAYER", "TIE", "PLAYER", "BANKER"}, l.filas, salida_);
  ASSERT_EQ(e.pares.size(), 5u);
  EXPECT_EQ(e.pares[0].llamada, filas[0].llamada);
  EXPECT_FALSE(e.pares[1].llamada);
  EXPECT_EQ(e.pares[2].llamada, filas[2].llamada);
  EXPECT_EQ(e.pares[4].llamada, filas[4].llamada);
  EXPECT_EQ(e.sin_llamada, 1);
}

// A row is used only for its own play: the ordinal's newest row, and only while its outcome
// is the log's.
TEST_F(DiarioLlamadas, pairingUsesAnOrdinalsNewestRowOnlyWhenItsOutcomeIsTheLogs) {
  const Llamada b{"BANKER", 0.6, 4, "", 0}, p{"PLAYER", 0.7, 5, "", 0}, t{"PASS", 0.0, 0, "TIE", 3};
  const std::vector<LlamadaAnotada> filas = {
      {1, "BANKER", b},
      {2, "BANKER", p},  // the log says PLAYER: another play's row
      {3, "TIE", b},
      {3, "TIE", t},     // play 3 taken back and entered again: this one counts
      {7, "PLAYER", p},  // no such play in the log
  };
  const std::vector<std::string> registro = {"BANKER", "PLAYER", "TIE", "BANKER", "PLAYER"};
  const Emparejamiento e = emparejar_llamadas(registro, filas, salida_);
  ASSERT_EQ(e.pares.size(), registro.size());
  for (std::size_t k = 0; k < registro.size(); ++k) EXPECT_EQ(e.pares[k].resultado, registro[k]);
  EXPECT_EQ(e.pares[0].llamada, b);
  EXPECT_FALSE(e.pares[1].llamada);
  EXPECT_EQ(e.pares[2].llamada, t);
  EXPECT_FALSE(e.pares[3].llamada);
  EXPECT_FALSE(e.pares[4].llamada);
  EXPECT_EQ(e.sin_llamada, 3);
  EXPECT_EQ(e.no_coinciden, 1);
  EXPECT_EQ(e.fuera_del_registro, 1);
  EXPECT_EQ(e.reemplazadas, 1);
  EXPECT_EQ(lineas_, std::vector<std::string>{"ADVERTENCIA: 2 llamadas anotadas no se emparejan con el registro de "
                                              "resultados (1 con otro resultado, 1 después de su última jugada); no se usan."});
}

// The undo cuts the newest row only when it is that play's; anything else leaves the file
// byte for byte as it was, with one line saying why.
TEST_F(DiarioLlamadas, undoTakesBackOnlyThePlaysOwnNewestRow) {
  const std::vector<LlamadaAnotada> filas = filas_de_muestra();
  const std::string dos = kCabecera + fila_llamada(filas[0]) + fila_llamada(filas[1]);
  const std::string ultima = fila_llamada(filas[2]);  // play 3, TIE
  struct Caso {
    const char* que;
    std::string antes;
    std::uint64_t jugada;
    const char* resultado;
    std::string despues;  // empty: unchanged
    const char* motivo;   // of the refusal; empty when it is taken back
  };
  std::string danada = dos + ultima;
  danada[danada.size() - 3] = danada[danada.size() - 3] == '0' ? '1' : '0';
  const Caso casos[] = {
      {"its own row", dos + ultima, 3, "TIE", dos, ""},
      {"its own row without its line break", dos + ultima.substr(0, ultima.size() - 1), 3, "TIE", dos, ""},
      {"another play's row", dos + ultima, 2, "TIE", "", "su última fila es la de la jugada 3 (TIE)"},
      {"another outcome", dos + ultima, 3, "BANKER", "", "su última fila es la de la jugada 3 (TIE)"},
      {"a row cut short", dos + ultima.substr(0, 10), 3, "TIE", "", "su última fila está cortada"},
      {"a damaged row", danada, 3, "TIE", "",
       "su última fila está dañada (la suma de comprobación no coincide)"},
      {"the header alone", kCabecera, 1, "BANKER", "", "no tiene filas"},
      {"an empty file", "", 1, "BANKER", "", "no tiene filas"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    escribir(c.antes);
    lineas_.clear();
    const bool quitada = quitar_ultima_llamada(archivo_, c.jugada, c.resultado, true, salida_);
    EXPECT_EQ(quitada, std::string(c.motivo).empty());
    EXPECT_EQ(contenido(), c.despues.empty() ? c.antes : c.despues);
    if (quitada) {
      EXPECT_TRUE(lineas_.empty());
    } else {
      EXPECT_EQ(lineas_, std::vector<std::string>{"ADVERTENCIA: No se quitó la llamada de la jugada " +
                                                  std::to_string(c.jugada) + " de 'GENllamadas.csv': " + c.motivo});
    }
  }
  fs::remove(archivo_);
  lineas_.clear();
  EXPECT_FALSE(quitar_ultima_llamada(archivo_, 1, "BANKER", true, salida_));
  EXPECT_EQ(lineas_, std::vector<std::string>{"ADVERTENCIA: No se quitó la llamada de la jugada 1 de 'GENllamadas.csv': no existe"});
  EXPECT_FALSE(fs::exists(archivo_));

  // Taken back and entered again: the second row is the play's, and reads as such.
  ASSERT_TRUE(anotar(filas[0]));
  ASSERT_TRUE(anotar(filas[1]));
  ASSERT_TRUE(quitar_ultima_llamada(archivo_, 2, "PLAYER", true, salida_));
  LlamadaAnotada otra = filas[1];
  otra.resultado = "BANKER";
  ASSERT_TRUE(anotar(otra));
  EXPECT_EQ(leer().filas, (std::vector<LlamadaAnotada>{filas[0], otra}));
}

// Rows that could not be read back, and files that are not journals, are refused before
// anything is written; a FIFO at the path does not hold the call.
TEST_F(DiarioLlamadas, refusesRowsThatWouldNotReadBackAndFilesThatAreNotRegular) {
  const LlamadaAnotada buena = filas_de_muestra()[2];
  struct Caso {
    const char* que;
    LlamadaAnotada fila;
    const char* motivo;
  };
  const auto con = [&](auto cambio) {
    LlamadaAnotada f = buena;
    cambio(f);
    return f;
  };
  const Caso casos[] = {
      {"ordinal 0", con([](LlamadaAnotada& f) { f.jugada = 0; }), "el ordinal de la jugada empieza en 1"},
      {"lower-case outcome", con([](LlamadaAnotada& f) { f.resultado = "tie"; }), "resultado 'tie' desconocido"},
      {"call text", con([](LlamadaAnotada& f) { f.llamada.texto = "BANKER,"; }), "llamada 'BANKER,' desconocida"},
      {"confidence", con([](LlamadaAnotada& f) { f.llamada.confianza = std::nan(""); }), "confianza fuera de [0, 1]"},
      {"level", con([](LlamadaAnotada& f) { f.llamada.nivel = 8; }), "nivel fuera de 0..7"},
      {"tie text", con([](LlamadaAnotada& f) { f.llamada.texto_tie = "tie"; }), "texto de TIE 'tie' desconocido"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    lineas_.clear();
    EXPECT_FALSE(anotar(c.fila));
    EXPECT_EQ(lineas_, std::vector<std::string>{std::string("ERROR: No se pudo anotar la llamada en 'GENllamadas.csv': ") + c.motivo});
    EXPECT_FALSE(fs::exists(archivo_));
  }

  ASSERT_EQ(::mkfifo(archivo_.c_str(), 0600), 0);
  lineas_.clear();
  EXPECT_FALSE(anotar(buena));
  EXPECT_FALSE(quitar_ultima_llamada(archivo_, 3, "TIE", true, salida_));
  EXPECT_EQ(leer().filas.size(), 0u);
  EXPECT_EQ(lineas_, (std::vector<std::string>{
                         "ERROR: No se pudo anotar la llamada en 'GENllamadas.csv': no es un archivo regular",
                         "ADVERTENCIA: No se quitó la llamada de la jugada 3 de 'GENllamadas.csv': no es un archivo regular",
                         "ERROR: No se pudo leer el archivo de llamadas 'GENllamadas.csv': no es un archivo regular"}));
}

// A disk that fills up in the middle of the row (here the file-size limit, which makes the
// write come back short) leaves the file as it was before the call.
TEST_F(DiarioLlamadas, aShortWriteLeavesNoPartOfTheRow) {
  const std::vector<LlamadaAnotada> filas = filas_de_muestra();
  ASSERT_TRUE(anotar(filas[0]));
  const std::string antes = contenido();
  const auto anotar_con_limite = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limite{};
    limite.rlim_cur = limite.rlim_max = rlim_t(antes.size() + 10);
    ::setrlimit(RLIMIT_FSIZE, &limite);
    const bool anotada = anotar_llamada(archivo_, filas[1], true, [](const std::string& l) {
      const std::string linea = l + "\n";
      (void)!::write(2, linea.data(), linea.size());
    });
    std::_Exit(anotada ? 0 : 3);
  };
  EXPECT_EXIT(anotar_con_limite(), testing::ExitedWithCode(3), "ERROR: No se pudo anotar la llamada en 'GENllamadas.csv'");
  EXPECT_EQ(contenido(), antes);
}

TEST(Crc32Llamadas, isZlibsCrc) { EXPECT_EQ(crc32_llamadas("123456789"), 0xcbf43926u); }

}  // namespace
}  // namespace quorvane
