/*
 * Renders one evaluation result as terminal text, CSV or JSON, and writes finished text to a file.
 * Each format is built whole in a string, so nothing reaches the disk until the rendering has
 * succeeded. The three share one rule for levels: those below NIVEL_MINIMO_TABLA appear only if
 * they have calls, the rest even without any. The terminal text shows rates through porcentaje,
 * while CSV and JSON write them through numero.
 */
#include "walk_forward/informe.h"

#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace quorvane {

namespace {

// std::to_chars gives the shortest text that reads back as the same double, and it writes a point
// whatever the locale; a decimal comma would split a CSV column and break the JSON. The longest
// such text is 24 characters, so 32 are enough and the result's error code needs no check.
std::string numero(double v) {
  char texto[32];
  const auto fin = std::to_chars(texto, texto + sizeof texto, v);
  return std::string(texto, fin.ptr);
}

// Only exactly 1 takes the singular, so zero reads "0 hands".
std::string cuenta(long n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// "430 calls, 221 hits, 51.40 % (95 % interval 46.68 % to 56.09 %)"
std::string tasa_texto(const TasaAciertos& t) {
  // Without calls there is no rate to show, so the hits and the interval are left out as well.
  if (t.llamadas == 0) return "no calls";
  return cuenta(t.llamadas, "call", "calls") + ", " + cuenta(t.aciertos, "hit", "hits") + ", " + porcentaje(t.tasa) +
         " (95 % interval " + porcentaje(t.intervalo.inferior) + " to " + porcentaje(t.intervalo.superior) + ")";
}

// Appends one seed's block to `s`. The indentation shows the grouping: the BANKER, PLAYER and
// level lines are breakdowns of the line above them.
void lineas_semilla(std::string& s, const ResultadoSemilla& r) {
  const Cifras& c = r.cifras;
  s += "Seed " + std::to_string(r.semilla) + "\n";
  s += "  BANKER and PLAYER calls on hands that were not a tie: " + tasa_texto(c.lados) + "\n";
  // The comparison is over the same hands as the calls, so it has nothing to say when there were
  // none. The break-even here comes from the seed's own record, while the two lines after it use
  // fixed constants.
  if (c.lados.llamadas > 0) {
    s += "    always BANKER on the same hands: " + porcentaje(c.lados.siempre_banker) + " (eight-deck expectation " +
         porcentaje(ESPERADO_SIEMPRE_BANKER) + "); break-even for these calls: " + porcentaje(c.lados.equilibrio) + "\n";
  }
  s += "    BANKER calls: " + tasa_texto(c.banker) + "; break-even " + porcentaje(EQUILIBRIO_BANKER) + "\n";
  s += "    PLAYER calls: " + tasa_texto(c.player) + "; break-even " + porcentaje(EQUILIBRIO_PLAYER) + "\n";
  // The level is itself the index into por_nivel, which therefore needs NIVEL_MAXIMO + 1 entries.
  for (int nivel = 0; nivel <= NIVEL_MAXIMO; ++nivel) {
    const TasaAciertos& t = c.por_nivel[std::size_t(nivel)];
    // A low level without calls is dropped, while one from NIVEL_MINIMO_TABLA up still prints "no
    // calls", so the table keeps its rows from seed to seed.
    if (nivel < NIVEL_MINIMO_TABLA && t.llamadas == 0) continue;
    s += "    level " + std::to_string(nivel) + ": " + tasa_texto(t);
    if (t.llamadas > 0)
      s += "; always BANKER " + porcentaje(t.siempre_banker) + ", break-even " + porcentaje(t.equilibrio);
    s += "\n";
  }
  s += "  TIE signals: " + std::to_string(c.tie.senales);
  // Without signals only the rate and interval are skipped; the base rate and break-even are
  // constants and are printed regardless.
  if (c.tie.senales > 0) {
    s += ", " + std::to_string(c.tie.aciertos) + " right, " + porcentaje(c.tie.tasa) + " (95 % interval " +
         porcentaje(c.tie.intervalo.inferior) + " to " + porcentaje(c.tie.intervalo.superior) + ")";
  }
  s += "; base rate " + porcentaje(CifrasTie::base) + ", break-even at 8 to 1 " + porcentaje(CifrasTie::equilibrio) + "\n";
  s += "  PASS: " + std::to_string(c.pases) + " (while training: " + std::to_string(c.pases_entrenando) +
       "); BANKER or PLAYER calls on a tie (stakes returned): " + std::to_string(c.lados_en_tie) +
       "; plays with no call recorded: " + std::to_string(c.sin_llamada) + "\n";
  s += "  Verdict: " + c.veredicto + "\n";
  s += "  TIE verdict: " + c.veredicto_tie + "\n";
}

std::string comillas_json(const std::string& texto) {
  std::string s = "\"";
  // The bytes are read as unsigned: where char is signed, the bytes of a UTF-8 accented letter
  // would be negative, pass the test for control characters and be escaped wrongly. As it is, they
  // are copied unchanged.
  for (unsigned char c : texto) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          s += u;
        } else {
          s += char(c);
        }
    }
  }
  return s + "\"";
}

// All the fields are written even for a group without calls, so a reader should look at "calls"
// before using the rate.
std::string tasa_json(const TasaAciertos& t) {
  return "{\"calls\": " + std::to_string(t.llamadas) + ", \"hits\": " + std::to_string(t.aciertos) +
         ", \"rate\": " + numero(t.tasa) + ", \"lower\": " + numero(t.intervalo.inferior) +
         ", \"upper\": " + numero(t.intervalo.superior) + ", \"always_banker\": " + numero(t.siempre_banker) +
         ", \"break_even\": " + numero(t.equilibrio) + "}";
}

std::string dispersion_json(const Dispersion& d) {
  return "{\"min\": " + numero(d.minimo) + ", \"median\": " + numero(d.mediana) + ", \"max\": " + numero(d.maximo) + "}";
}

}  // namespace

std::string informe_texto(const ResultadoEvaluacion& r, const DescripcionEntrada& e) {
  std::string s = "Walk-forward evaluation of the calls\n";
  s += "Log: " + e.registro.string() + ", " + cuenta(long(e.total), "hand", "hands") + "; replayed: ";
  // With a log of 5,000 hands and 1,000 replayed after 200 of history, the line ends "replayed:
  // the last 1000, after 200 hands of history."
  s += e.manos == e.total ? "all of them" : "the last " + std::to_string(e.manos);
  if (e.previas > 0) s += ", after " + cuenta(long(e.previas), "hand", "hands") + " of history";
  s += ".\n";
  s += "Each seed starts from a fresh network, never the stored one (it has trained on this log), and\n"
       "trains after every hand on the last 200 outcomes, as the program does.\n\n";
  for (const ResultadoSemilla& semilla : r.semillas) {
    lineas_semilla(s, semilla);
    s += "\n";
  }
  // For a single seed the minimum, median and maximum would be the same figure three times.
  if (r.semillas.size() > 1) {
    s += "Spread over the " + std::to_string(r.semillas.size()) + " seeds (min / median / max): hit rate " +
         porcentaje(r.tasa.minimo) + " / " + porcentaje(r.tasa.mediana) + " / " + porcentaje(r.tasa.maximo) +
         "; lower bound " + porcentaje(r.inferior.minimo) + " / " + porcentaje(r.inferior.mediana) + " / " +
         porcentaje(r.inferior.maximo) + "\n";
  }
  s += "Verdict: " + r.veredicto + "\n";
  return s;
}

std::string informe_csv(const ResultadoEvaluacion& r) {
  std::string s = "seed,group,calls,hits,rate,lower,upper,always_banker,break_even\n";
  for (const ResultadoSemilla& semilla : r.semillas) {
    const Cifras& c = semilla.cifras;
    const std::string inicio = std::to_string(semilla.semilla) + ",";
    // Writes the nine columns in the order of the heading above, so a column added to one must be
    // added to the other, and to the tie and count rows below, which are built apart.
    const auto fila = [&](const std::string& grupo, const TasaAciertos& t) {
      s += inicio + grupo + "," + std::to_string(t.llamadas) + "," + std::to_string(t.aciertos) + "," + numero(t.tasa) +
           "," + numero(t.intervalo.inferior) + "," + numero(t.intervalo.superior) + "," + numero(t.siempre_banker) +
           "," + numero(t.equilibrio) + "\n";
    };
    fila("banker_player", c.lados);
    fila("banker", c.banker);
    fila("player", c.player);
    for (int nivel = 0; nivel <= NIVEL_MAXIMO; ++nivel) {
      const TasaAciertos& t = c.por_nivel[std::size_t(nivel)];
      if (nivel >= NIVEL_MINIMO_TABLA || t.llamadas > 0) fila("level_" + std::to_string(nivel), t);
    }
    // The two commas in a row leave always_banker empty, which keeps break_even in the ninth
    // column.
    s += inicio + "tie," + std::to_string(c.tie.senales) + "," + std::to_string(c.tie.aciertos) + "," +
         numero(c.tie.tasa) + "," + numero(c.tie.intervalo.inferior) + "," + numero(c.tie.intervalo.superior) + ",," +
         numero(CifrasTie::equilibrio) + "\n";
    // The first pair spells out the type that the braced ones after it take. Each count fills the
    // third column, and the six commas after it stand for the six empty ones.
    for (const auto& [grupo, n] : {std::pair<const char*, long>{"pass", c.pases},
                                   {"pass_training", c.pases_entrenando},
                                   {"side_call_on_tie", c.lados_en_tie},
                                   {"no_call", c.sin_llamada}})
      s += inicio + grupo + "," + std::to_string(n) + ",,,,,,\n";
  }
  return s;
}

// The JSON is put together by hand, so every text value that comes from data goes through
// comillas_json and the commas are placed explicitly.
std::string informe_json(const ResultadoEvaluacion& r, const DescripcionEntrada& e) {
  std::string s = "{\n";
  s += "  \"log\": " + comillas_json(e.registro.string()) + ",\n";
  s += "  \"hands_in_log\": " + std::to_string(e.total) + ",\n";
  s += "  \"history_before\": " + std::to_string(e.previas) + ",\n";
  s += "  \"replayed\": " + std::to_string(e.manos) + ",\n";
  s += "  \"eight_deck\": {\"banker\": " + numero(PROBABILIDAD_BANKER) + ", \"player\": " + numero(PROBABILIDAD_PLAYER) +
       ", \"tie\": " + numero(PROBABILIDAD_TIE) + ", \"always_banker_expected\": " + numero(ESPERADO_SIEMPRE_BANKER) +
       "},\n";
  s += "  \"break_even\": {\"banker\": " + numero(EQUILIBRIO_BANKER) + ", \"player\": " + numero(EQUILIBRIO_PLAYER) +
       ", \"tie\": " + numero(EQUILIBRIO_TIE) + "},\n";
  s += "  \"seeds\": [";
  for (std::size_t i = 0; i < r.semillas.size(); ++i) {
    const ResultadoSemilla& semilla = r.semillas[i];
    const Cifras& c = semilla.cifras;
    // The comma goes before each element but the first, since JSON allows none after the last.
    s += i == 0 ? "\n" : ",\n";
    s += "    {\"seed\": " + std::to_string(semilla.semilla) + ", \"hands\": " + std::to_string(c.jugadas) + ",\n";
    s += "     \"banker_player\": " + tasa_json(c.lados) + ",\n";
    s += "     \"banker\": " + tasa_json(c.banker) + ",\n";
    s += "     \"player\": " + tasa_json(c.player) + ",\n";
    s += "     \"levels\": {";
    // Levels can be skipped, so the loop index cannot tell which one is written first; this flag
    // does.
    bool primero = true;
    for (int nivel = 0; nivel <= NIVEL_MAXIMO; ++nivel) {
      const TasaAciertos& t = c.por_nivel[std::size_t(nivel)];
      if (nivel < NIVEL_MINIMO_TABLA && t.llamadas == 0) continue;
      // Appended piece by piece: GCC 12 misjudges `"literal" + std::string&&` (-Wrestrict).
      s += primero ? "\"" : ", \"";
      s += std::to_string(nivel);
      s += "\": ";
      s += tasa_json(t);
      primero = false;
    }
    s += "},\n";
    s += "     \"tie\": {\"signals\": " + std::to_string(c.tie.senales) + ", \"hits\": " + std::to_string(c.tie.aciertos) +
         ", \"rate\": " + numero(c.tie.tasa) + ", \"lower\": " + numero(c.tie.intervalo.inferior) +
         ", \"upper\": " + numero(c.tie.intervalo.superior) + ", \"base_rate\": " + numero(CifrasTie::base) +
         ", \"break_even\": " + numero(CifrasTie::equilibrio) + "},\n";
    s += "     \"pass\": " + std::to_string(c.pases) + ", \"pass_training\": " + std::to_string(c.pases_entrenando) +
         ", \"side_call_on_tie\": " + std::to_string(c.lados_en_tie) + ", \"no_call\": " + std::to_string(c.sin_llamada) +
         ",\n";
    s += "     \"verdict\": " + comillas_json(c.veredicto) + ",\n";
    s += "     \"tie_verdict\": " + comillas_json(c.veredicto_tie) + ",\n";
    s += "     \"series\": [";
    // Each point is a bare array instead of an object, which avoids repeating six keys per call.
    // Its order is the one named in "series_columns" below, and the two must change together.
    for (std::size_t k = 0; k < c.serie.size(); ++k) {
      const PuntoSerie& p = c.serie[k];
      s += (k == 0 ? "" : ", ");
      s += '[';
      s += std::to_string(p.llamada) + ", " + numero(p.tasa) + ", " + numero(p.intervalo.inferior) + ", " +
           numero(p.intervalo.superior) + ", " + numero(p.siempre_banker) + ", " + numero(p.equilibrio) + "]";
    }
    s += "]}";
  }
  s += "\n  ],\n";
  s += "  \"series_columns\": [\"call\", \"rate\", \"lower\", \"upper\", \"always_banker\", \"break_even\"],\n";
  s += "  \"spread\": {\"rate\": " + dispersion_json(r.tasa) + ", \"lower\": " + dispersion_json(r.inferior) + "},\n";
  s += "  \"verdict\": " + comillas_json(r.veredicto) + "\n";
  s += "}\n";
  return s;
}

void escribir_archivo(const std::filesystem::path& archivo, const std::string& contenido) {
  std::filesystem::path temporal = archivo;
  // A temporary in the same folder is on the same file system, which rename needs; the process
  // number keeps two runs writing the same file apart.
  temporal += ".tmp-" + std::to_string(::getpid());
  {
    // The block closes the stream before the rename, so the file that takes the final name is
    // complete.
    std::ofstream salida(temporal, std::ios::binary | std::ios::trunc);
    salida << contenido;
    // Pushes the buffered text out now, so that a full disk shows up in the check below. The same
    // check catches a file that could not be opened.
    salida.flush();
    if (!salida) {
      // Taken before close and remove, either of which may change errno.
      const int e = errno;
      salida.close();
      std::remove(temporal.c_str());
      throw ErrorEvaluacion("No se pudo escribir '" + archivo.string() + "': " + std::strerror(e) + ".");
    }
  }
  // On failure the old file is still in place, and only the temporary has to be cleared away.
  if (std::rename(temporal.c_str(), archivo.c_str()) != 0) {
    const int e = errno;
    std::remove(temporal.c_str());
    throw ErrorEvaluacion("No se pudo escribir '" + archivo.string() + "': " + std::strerror(e) + ".");
  }
}

}  // namespace quorvane
