// The ordinal an append reports for its row: the count of outcome rows the reader finds in
// the file, kept in the note from the full read on, never a guess when someone else wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "outcome_log/lector_resultados_csv.h"
#include "outcome_log/registro_resultados.h"
#include "tests/outcome_log/carpeta_registro.h"

namespace quorvane {
namespace {

using prueba::RegistroResultadosTest;

// What a fresh read of the whole text counts.
std::uint64_t filas_leidas(const std::string& texto) {
  LectorResultadosCsv lector(0);
  lector.consumir(texto);
  lector.terminar();
  return lector.total();
}

// A log whose every cut point ends it in another way: after the header, on a blank line,
// inside a junk row, a quoted first field (one holding a line break), white space and case
// to strip, the dotless i (two bytes: cut between them), a lone CR, a row without its line
// break and a quote left open.
const std::string kLogRevuelto =
    "WINNER,VALUE\r\nBANKER,1\r\n\r\njunk,2\r\n\"TIE\",3\r\n \tplayer ,4\r\n\"ban\nker\",5\r\n"
    "T\xC4\xB1"
    "E,6\r\nPLAYER\rTIE,7\r\nBANKER,\"open\r\nquote";

// However the file ended, the row's ordinal is the count a reader finds in the file the
// append leaves (the closing bytes in front of the row end the last row as the reader's end
// of input does), and the note goes on counting through further appends and an undo.
TEST_F(RegistroResultadosTest, anAppendsOrdinalIsTheReadersCountWhereverTheLogEnded) {
  std::mt19937_64 generador(3);
  for (std::size_t corte = 0; corte <= kLogRevuelto.size(); ++corte) {
    SCOPED_TRACE(testing::Message() << "log cut after " << corte << " bytes");
    escribir(kLogRevuelto.substr(0, corte));
    NotaRegistro nota;
    leer(&nota);
    ASSERT_TRUE(nota.valida);
    EXPECT_EQ(nota.filas, filas_leidas(kLogRevuelto.substr(0, corte)));

    FilaRegistrada primera, segunda, tercera;
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &primera, &nota));
    const std::uint64_t esperada = filas_leidas(contenido());
    EXPECT_EQ(primera.jugada, esperada);
    EXPECT_EQ(nota.filas, esperada);

    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_, &segunda, &nota));
    EXPECT_EQ(segunda.jugada, esperada + 1);
    ASSERT_EQ(deshacer_jugada_en_csv(archivo_, segunda, salida_, &nota), ResultadoDeshacer::quitada);
    EXPECT_EQ(nota.filas, esperada);
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "BANKER", generador, salida_, &tercera, &nota));
    EXPECT_EQ(tercera.jugada, esperada + 1);
    EXPECT_EQ(filas_leidas(contenido()), esperada + 1);

    // Without a note the append reads the file through, and counts as it reads.
    escribir(kLogRevuelto.substr(0, corte));
    FilaRegistrada sin_nota;
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_, &sin_nota));
    EXPECT_EQ(sin_nota.jugada, filas_leidas(contenido()));
  }
}

// Another process's row lands between two of ours: the next append cannot know how many
// rows are in front of it without a read, so it reports none (and the note stops counting)
// rather than one that would pair a call with that other play. A full read counts again.
TEST_F(RegistroResultadosTest, anotherWritersRowLeavesTheOrdinalUnknownUntilTheNextFullRead) {
  std::mt19937_64 generador(4);
  escribir("WINNER,VALUE\r\nBANKER,1\r\nTIE,2\r\nPLAYER,3\r\n");
  NotaRegistro nota;
  leer(&nota);
  FilaRegistrada fila;
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "BANKER", generador, salida_, &fila, &nota));
  EXPECT_EQ(fila.jugada, 4u);

  anadir_desde_fuera("PLAYER,1.0\r\n");
  for (int vez = 0; vez < 2; ++vez) {
    ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_, &fila, &nota));
    EXPECT_EQ(fila.jugada, std::nullopt) << "append " << vez;
    EXPECT_EQ(nota.filas, std::nullopt);
  }
  // The same holds for a file that never had a note: its first append, into an empty file,
  // knows the count all the same (the header is no outcome).
  leer(&nota);
  EXPECT_EQ(nota.filas, 7u);
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &fila, &nota));
  EXPECT_EQ(fila.jugada, 8u);

  escribir("");
  NotaRegistro vacia;
  ASSERT_TRUE(registrar_jugada_en_csv(archivo_, "TIE", generador, salida_, &fila, &vacia));
  EXPECT_EQ(fila.jugada, 1u);
}

// The full read hands every outcome to its visor in order, across read buffers, while its
// history keeps the last 200: a log's figures are made in the same pass, with nothing kept.
TEST_F(RegistroResultadosTest, theFullReadShowsEveryOutcomeInOrderAcrossItsBuffers) {
  std::mt19937_64 generador(9);
  std::string texto = "WINNER,VALUE\r\n";
  std::vector<std::uint8_t> esperados;
  const char* nombres[] = {"BANKER", "PLAYER", "TIE"};
  while (texto.size() < 700 * 1024) {
    const std::uint8_t codigo = std::uint8_t(generador() % 3);
    texto += std::string(nombres[codigo]) + ",1.5\r\n";
    esperados.push_back(codigo);
    if (generador() % 50 == 0) texto += "junk,1\r\n\r\n";
  }
  escribir(texto);
  std::vector<std::uint8_t> vistos;
  std::vector<std::string> historial;
  NotaRegistro nota;
  EXPECT_TRUE(cargar_historial_para_lstm_desde_csv(
      archivo_, historial, salida_, &nota,
      [&](const std::vector<std::uint8_t>& codigos) { vistos.insert(vistos.end(), codigos.begin(), codigos.end()); }));
  EXPECT_EQ(vistos, esperados);
  EXPECT_EQ(nota.filas, esperados.size());
  ASSERT_EQ(historial.size(), 200u);
  EXPECT_EQ(historial.back(), nombres[esperados.back()]);
}

}  // namespace
}  // namespace quorvane
