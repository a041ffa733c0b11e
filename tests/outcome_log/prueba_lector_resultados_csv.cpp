#include "outcome_log/lector_resultados_csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// The file is read through a fixed buffer, so a row, a quoted field or a CR LF pair can be
// cut anywhere between two reads. Whatever the cut, the outcomes must be the same as when
// the text arrives in one piece.
TEST(LectorResultadosCsv, resultIsTheSameWhereverTheInputIsCut) {
  const std::string texto =
      "WINNER,VALUE\r\n"
      "  banker\t,1.0\r\n"
      "\"PLA\"\"YER\",2\r\n"
      "\"TIE\",\"a,\r\nb\"\r\n"
      "\"PLAYER\"  ,x\r"
      "BANKER,\"\"\"\"\n"
      "\r\n"
      "\"B\r\nANKER\",3\r\n"
      "tie";
  const std::vector<std::string> esperado = {"BANKER", "TIE", "PLAYER", "BANKER", "TIE"};

  LectorResultadosCsv entero(10);
  entero.consumir(texto);
  entero.terminar();
  ASSERT_EQ(entero.resultados(), esperado);

  for (std::size_t corte1 = 0; corte1 <= texto.size(); ++corte1) {
    for (std::size_t corte2 = corte1; corte2 <= texto.size(); corte2 += 7) {
      LectorResultadosCsv lector(10);
      lector.consumir(std::string_view(texto).substr(0, corte1));
      lector.consumir(std::string_view(texto).substr(corte1, corte2 - corte1));
      lector.consumir(std::string_view(texto).substr(corte2));
      lector.terminar();
      ASSERT_EQ(lector.resultados(), esperado) << "cut at " << corte1 << " and " << corte2;
    }
  }
}

// Byte by byte is the harshest cut and also covers the ring wrapping many times over.
TEST(LectorResultadosCsv, ringKeepsTheLastOutcomesInOrderWhenFedByteByByte) {
  std::string texto;
  std::vector<std::string> todos;
  const char* nombres[] = {"BANKER", "PLAYER", "TIE"};
  for (int i = 0; i < 1000; ++i) {
    const std::string nombre = nombres[(i * 7 + i / 3) % 3];
    texto += nombre + ",0.5\r\n";
    todos.push_back(nombre);
  }
  LectorResultadosCsv lector(13);
  for (char c : texto) lector.consumir(std::string_view(&c, 1));
  lector.terminar();
  EXPECT_EQ(lector.resultados(), std::vector<std::string>(todos.end() - 13, todos.end()));
}

// Rows whose line break is within 16 bytes take the row path when the buffer holds them;
// fed one byte at a time the reader never does and walks the byte-wise state machine
// alone, the row path's reference. On random mixes of outcomes, blanks, case, quotes,
// commas, line breaks and odd bytes the two must agree on every row.
TEST(LectorResultadosCsv, wholeBufferAndByteByByteAgreeOnRandomInput) {
  const std::vector<std::string> piezas = {
      "BANKER", "PLAYER", "TIE", "tie", "Banker", " ", "\t", ",", ",", "\"", "\"\"", "\r", "\n", "\r\n",
      "\r\n", "-1.2345", "x", "\xc3\xa9", std::string(1, '\0'), "BANKERBANKER", "TIE,4.0\r\n", "PLAYER,-0.0\r\n",
      "\x0b", "\xc2\xa0", "\xe3\x80\x80", "\xc4\xb1", "\xe2\x80"};
  std::mt19937_64 generador(77);
  for (int documento = 0; documento < 3000; ++documento) {
    std::string texto;
    const int n = static_cast<int>(generador() % 60);
    for (int i = 0; i < n; ++i) texto += piezas[generador() % piezas.size()];

    LectorResultadosCsv entero(1000);
    entero.consumir(texto);
    entero.terminar();
    LectorResultadosCsv a_bytes(1000);
    for (char c : texto) a_bytes.consumir(std::string_view(&c, 1));
    a_bytes.terminar();
    ASSERT_EQ(entero.resultados(), a_bytes.resultados()) << "document " << documento;
  }
}

// The first field is meant to read as Python's csv module and str.strip().upper() read it
// from UTF-8 text. Random documents built from valid UTF-8 pieces, rich in the characters
// where the two could part (every Unicode white space, look-alikes that are not white
// space, the one letter that upper-cases into an outcome's, quotes, line breaks), go
// through both; every document must give the same outcomes.
TEST(LectorResultadosCsv, agreesWithPythonsCsvModuleAndStrip) {
  const std::vector<std::string> piezas = {
      "BANKER", "PLAYER", "TIE", "tie", "Player", "ti", "E", " ", "\t", "\n", "\r", "\r\n", "\r\n", ",", ",", "\"",
      "\"\"", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x1f", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80",
      "\xe2\x80\x80", "\xe2\x80\x85", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
      "\xe2\x81\x9f", "\xe3\x80\x80", "\xc4\xb1", "T\xc4\xb1" "E", "\xef\xbb\xbf", "\xe2\x80\x8b",
      "\xe1\xa0\x8e", "\xc3\x9f", "\xef\xac\x81", "\xc2\xad", "\xc3\xa9", std::string(1, '\0'), "x", "1.5"};
  namespace fs = std::filesystem;
  const fs::path carpeta =
      fs::temp_directory_path() / ("quorvane_outcome_log_referencia_python_" + std::to_string(::getpid()));
  fs::remove_all(carpeta);
  fs::create_directories(carpeta);

  constexpr int kDocumentos = 1500;
  std::mt19937_64 generador(2026);
  std::vector<std::vector<std::string>> nuestros;
  for (int documento = 0; documento < kDocumentos; ++documento) {
    std::string texto;
    const int n = static_cast<int>(generador() % 40);
    for (int i = 0; i < n; ++i) texto += piezas[generador() % piezas.size()];
    std::ofstream(carpeta / (std::to_string(documento) + ".csv"), std::ios::binary) << texto;
    LectorResultadosCsv lector(1000);
    lector.consumir(texto);
    lector.terminar();
    nuestros.push_back(lector.resultados());
  }

  const fs::path salida = carpeta / "python.txt";
  const std::string orden = std::string(QUORVANE_PYTHON) + " " + QUORVANE_SOURCE_DIR +
                            "/tests/outcome_log/referencia_csv.py " + carpeta.string() + " " +
                            std::to_string(kDocumentos) + " > " + salida.string();
  ASSERT_EQ(std::system(orden.c_str()), 0) << orden;
  std::ifstream entrada(salida);
  std::string linea;
  int documento = 0;
  for (; std::getline(entrada, linea) && documento < kDocumentos; ++documento) {
    std::vector<std::string> de_python;
    std::istringstream palabras(linea);
    for (std::string palabra; palabras >> palabra;) de_python.push_back(palabra);
    EXPECT_EQ(nuestros[documento], de_python) << "document " << documento << " in " << carpeta;
  }
  EXPECT_EQ(documento, kDocumentos) << "Python gave fewer lines";
  if (!HasFailure()) fs::remove_all(carpeta);
}

}  // namespace
}  // namespace quorvane
