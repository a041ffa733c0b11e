// An append after a log of garbage, made as the program makes it: a full read that leaves
// its note, then the append with that note. Whatever the bytes were, the append only adds,
// its row is the file's last row, and a fresh read counts that row as the newest outcome
// and finds the file ending where the append's note says it ends.
//
// The garbage is drawn from fixed seeds, so a failure names its seed and the bytes it was
// about: the message gives the seed and the tail of the file in hex.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "outcome_log/lector_resultados_csv.h"
#include "outcome_log/registro_resultados.h"
#include "tests/outcome_log/carpeta_registro.h"

namespace quorvane {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Final = LectorResultadosCsv::Final;
using prueba::RegistroResultadosTest;

// The full read's buffer (registro_resultados.cpp): the long cases cross it.
constexpr std::size_t kBufferLectura = 256 * 1024;

std::string hex_de_la_cola(std::string_view texto, std::size_t largo = 48) {
  const std::size_t desde = texto.size() > largo ? texto.size() - largo : 0;
  std::string salida = desde > 0 ? "..." : "";
  char byte[4];
  for (std::size_t i = desde; i < texto.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned char>(texto[i]));
    salida += byte;
  }
  return salida;
}

const char* nombre_final(Final final) {
  switch (final) {
    case Final::fin_de_fila: return "fin_de_fila";
    case Final::fila_abierta: return "fila_abierta";
    case Final::comillas_abiertas: return "comillas_abiertas";
  }
  return "?";
}

// What the append must put in front of its row for each end state.
std::string cierre_para(Final final) {
  switch (final) {
    case Final::fin_de_fila: return "";
    case Final::fila_abierta: return "\r\n";
    case Final::comillas_abiertas: return "\"\r\n";
  }
  return "?";
}

// The end state told by the state machine alone (one byte at a time never takes the row path).
Final final_byte_a_byte(std::string_view texto) {
  LectorResultadosCsv lector(0);
  for (const char c : texto) lector.consumir(std::string_view(&c, 1));
  return lector.final_del_texto();
}

// The file's last row in the format's own terms: what follows the last line break (CR LF,
// LF or a lone CR, as the reader ends rows) in front of the file's final CR LF.
std::string ultima_fila(const std::string& texto) {
  if (texto.size() < 2 || texto.compare(texto.size() - 2, 2, "\r\n") != 0) return "<no CR LF at the end>";
  const std::string cuerpo = texto.substr(0, texto.size() - 2);
  const std::size_t salto = cuerpo.find_last_of("\r\n");
  return salto == std::string::npos ? cuerpo : cuerpo.substr(salto + 1);
}

// --- garbage --------------------------------------------------------------------------------

// Bytes as /dev/urandom gives them.
std::string basura_uniforme(std::uint64_t semilla, std::size_t largo) {
  std::mt19937_64 generador(semilla);
  std::string texto(largo, '\0');
  for (char& c : texto) c = static_cast<char>(generador() & 0xff);
  return texto;
}

// Bytes from the characters the reader treats apart (quotes, separators, line breaks, NUL,
// outcome letters, blanks, pieces of UTF-8 and bytes that never are), so that quoted fields,
// "" escapes and half-read characters end the file often; uniform bytes almost never end it
// inside quotes.
std::string basura_csv(std::uint64_t semilla, std::size_t largo) {
  static constexpr std::string_view kAlfabeto = "\"\"\"\",,,\r\r\n\n\0 \tTIEBANKRPLY\xc4\xb1\xc2\xa0\xe2\x80\xff"sv;
  std::mt19937_64 generador(semilla);
  std::string texto(largo, '\0');
  for (char& c : texto) c = kAlfabeto[generador() % kAlfabeto.size()];
  return texto;
}

// --- the check ------------------------------------------------------------------------------

class RegistroBasuraTest : public RegistroResultadosTest {
 protected:
  // Writes `previo` as the log, reads it with a note, appends PLAYER with that note, and
  // checks the file and a fresh read. `cual` names the case in the failure message.
  ::testing::AssertionResult anexar_tras(const std::string& previo, const std::string& cual) {
    escribir(previo);
    const auto fallo = [&](const std::string& que) {
      return ::testing::AssertionFailure() << cual << ": " << que << "\n  log before the append (" << previo.size()
                                           << " bytes), tail: " << hex_de_la_cola(previo)
                                           << "\n  log after it, tail: " << hex_de_la_cola(contenido());
    };

    NotaRegistro nota;
    leer(&nota);
    if (!nota.valida || !nota.filas) return fallo("the full read left no note");
    const Final esperado = final_byte_a_byte(previo);
    if (nota.final != esperado) {
      return fallo("the read noted "s + nombre_final(nota.final) + ", the state machine alone says " +
                   nombre_final(esperado));
    }
    const std::uint64_t filas_previas = *nota.filas;

    std::mt19937_64 generador(1);
    FilaRegistrada registrada;
    if (!registrar_jugada_en_csv(archivo_, "PLAYER", generador, salida_, &registrada, &nota)) {
      return fallo("the append failed");
    }
    const std::string despues = contenido();
    if (despues.size() <= previo.size() || despues.compare(0, previo.size(), previo) != 0) {
      return fallo("the append changed bytes in front of it");
    }
    const std::string anadido = despues.substr(previo.size());
    const std::string cierre = cierre_para(esperado);
    static const std::regex kFila("PLAYER,-?[0-9]\\.[0-9]{1,4}\r\n");
    if (anadido.compare(0, cierre.size(), cierre) != 0 || !std::regex_match(anadido.substr(cierre.size()), kFila)) {
      return fallo("the append added " + hex_de_la_cola(anadido) + "for a log ending " + nombre_final(esperado));
    }
    const std::string fila = anadido.substr(cierre.size(), anadido.size() - cierre.size() - 2);
    if (ultima_fila(despues) != fila) return fallo("the file's last row is not the new one");

    // What the append's note says of the file, and what a fresh read finds in it.
    lineas_.clear();
    NotaRegistro fresca;
    const std::vector<std::string> historial = leer(&fresca);
    if (historial.empty() || historial.back() != "PLAYER") return fallo("a fresh read does not end with the new row");
    if (!fresca.valida || fresca.final != Final::fin_de_fila || fresca.filas != filas_previas + 1) {
      return fallo("a fresh read finds " + std::to_string(fresca.filas.value_or(0)) + " rows ending " +
                   nombre_final(fresca.final) + ", expected " + std::to_string(filas_previas + 1) + " ending fin_de_fila");
    }
    if (!nota.valida || nota.final != fresca.final || nota.filas != fresca.filas || registrada.jugada != fresca.filas) {
      return fallo("the append's note (" + std::to_string(nota.filas.value_or(0)) + " rows, " + nombre_final(nota.final) +
                   ", ordinal " + std::to_string(registrada.jugada.value_or(0)) + ") differs from the fresh read");
    }
    return ::testing::AssertionSuccess();
  }
};

struct CasoBasura {
  const char* nombre;
  std::string previo;
};

void PrintTo(const CasoBasura& caso, std::ostream* salida) { *salida << caso.nombre; }

// Endings that random bytes reach seldom or never, each after a few rows of a real log.
const std::string kFilas = "WINNER,VALUE\r\nBANKER,1.5\r\nTIE,-0.25\r\n";
const CasoBasura kCasosBasura[] = {
    {"quote_that_closes_a_quoted_field", kFilas + "\"TIE\""},
    {"quote_that_opens_a_quoted_field", kFilas + "TIE,\""},
    {"doubled_quote_at_the_end_of_a_quoted_field", kFilas + "\"TIE\"\""},
    {"doubled_quote_then_its_closing_quote", kFilas + "\"TIE\"\"\""},
    {"quote_inside_an_unquoted_field", kFilas + "TIE,1\""},
    {"lone_cr_at_the_end", kFilas + "TIE,1.0\r"},
    {"lone_cr_after_a_closing_quote", kFilas + "\"x\"\r"},
    {"cr_inside_quotes", kFilas + "\"TIE\r"},
    {"cr_lf_inside_quotes", kFilas + "PLAYER,\"1\r\nBANKER,2\r\n"},
    {"nul_bytes", kFilas + std::string(4096, '\0')},
    {"nul_bytes_after_an_outcome", kFilas + "TIE\0\0"s},
    {"utf8_sequence_cut_at_the_end", kFilas + "TI\xc4"},
    {"utf8_sequence_cut_inside_quotes", kFilas + "\"TI\xc4"},
    {"bytes_that_are_never_utf8", kFilas + "\xff\xfe\xc0"},
    {"last_row_without_its_line_break", kFilas + "TIE,1.0"},
    {"last_row_ends_after_a_comma", kFilas + "TIE,"},
    {"very_long_unquoted_field", kFilas + std::string(kBufferLectura + 100, 'B')},
    {"very_long_quoted_field_left_open", kFilas + "\"" + std::string(kBufferLectura + 100, 'x')},
    {"cr_lf_split_by_the_read_buffer", std::string(kBufferLectura - 1, 'x') + "\r\n"},
    {"lone_cr_as_the_buffers_last_byte", std::string(kBufferLectura - 1, 'x') + "\r"},
    {"quote_opened_at_the_first_byte", "\"" + kFilas},
};

class RegistroBasuraTabla : public RegistroBasuraTest, public ::testing::WithParamInterface<CasoBasura> {};

// Each hand-made ending: the row after it is whole, last, and counted by the next read.
TEST_P(RegistroBasuraTabla, appendedRowIsTheLastRowAndTheNextReadCountsIt) {
  EXPECT_TRUE(anexar_tras(GetParam().previo, GetParam().nombre));
}

INSTANTIATE_TEST_SUITE_P(Casos, RegistroBasuraTabla, ::testing::ValuesIn(kCasosBasura),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// Seeded garbage: uniform bytes of the reliability scenario's size (64 KiB) and of other
// sizes, and bytes from the reader's special characters, each also with its last byte made a
// quote and a lone CR, the two endings that decide what the append must write.
TEST_F(RegistroBasuraTest, appendAfterSeededGarbageLeavesItsRowLastAndCounted) {
  for (std::uint64_t semilla = 1; semilla <= 40; ++semilla) {
    const std::size_t largo = semilla % 4 == 0 ? 65536 : 1 + semilla * 1597 % 70000;
    for (const bool uniforme : {true, false}) {
      const std::string basura = uniforme ? basura_uniforme(semilla, largo) : basura_csv(semilla, largo);
      for (const char ultimo : {'\0', '"', '\r'}) {
        std::string previo = basura;
        if (ultimo != '\0') previo.back() = ultimo;
        const std::string cual = "seed " + std::to_string(semilla) + (uniforme ? " uniform" : " csv-like") + ", " +
                                 std::to_string(largo) + " bytes" +
                                 (ultimo == '"' ? ", last byte a quote" : ultimo == '\r' ? ", last byte CR" : "");
        EXPECT_TRUE(anexar_tras(previo, cual));
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
