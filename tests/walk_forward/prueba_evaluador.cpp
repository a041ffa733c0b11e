// The quorvane-evaluar command: bad input ends at once with one line and status 2; a run
// reads the log only, leaves the folder beside it and the temporary folder as they were, and
// writes what was asked for; an interrupted run ends its children and cleans up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/walk_forward/apoyo_evaluacion.h"

namespace quorvane::prueba {
namespace {

// Whether `texto` matches `patron`, where '*' stands for any run of characters.
bool coincide(std::string_view texto, std::string_view patron) {
  if (patron.empty()) return texto.empty();
  if (patron[0] == '*') {
    for (std::size_t i = 0; i <= texto.size(); ++i)
      if (coincide(texto.substr(i), patron.substr(1))) return true;
    return false;
  }
  return !texto.empty() && texto[0] == patron[0] && coincide(texto.substr(1), patron.substr(1));
}

std::vector<std::string> nombres_en(const fs::path& carpeta) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(carpeta)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

TEST(Evaluador, badInputEndsWithOneLineAndStatus2) {
  CarpetaPrueba c;
  escribir_registro(c / "GENdataset.csv", manos_al_azar(40, 1));
  escribir_registro(c / "vacio.csv", {});
  fs::create_directory(c / "carpeta.csv");
  ASSERT_EQ(::mkfifo((c / "fifo.csv").c_str(), 0600), 0);
  const std::string log = (c / "GENdataset.csv").string();
  struct Caso {
    std::vector<std::string> argumentos;
    const char* linea;  // the whole of standard error, '*' for any run of characters
  };
  const Caso casos[] = {
      {{(c / "falta.csv").string()}, "ERROR: No existe el registro de resultados '*/falta.csv'.\n"},
      {{(c / "carpeta.csv").string()}, "ERROR: El registro de resultados '*/carpeta.csv' no es un archivo regular.\n"},
      {{(c / "fifo.csv").string()}, "ERROR: El registro de resultados '*/fifo.csv' no es un archivo regular.\n"},
      {{(c / "vacio.csv").string()}, "ERROR: El registro de resultados no tiene ninguna mano.\n"},
      {{"--ultimas", "41", log}, "ERROR: --ultimas 41: el registro solo tiene 40 manos.\n"},
      {{"--ultimas", "0", log}, "ERROR: --ultimas '0': debe ser un número entero entre 1 y *.\n"},
      {{"--ultimas=-3", log}, "ERROR: --ultimas '-3': debe ser un número entero entre 1 y *.\n"},
      {{"--ultimas", "12x", log}, "ERROR: --ultimas '12x': debe ser un número entero entre 1 y *.\n"},
      {{log, "--ultimas"}, "ERROR: --ultimas: falta su valor.\n"},
      {{"--semillas", "0", log}, "ERROR: --semillas '0': debe ser un número entero entre 1 y 64.\n"},
      {{"--semillas", "65", log}, "ERROR: --semillas '65': debe ser un número entero entre 1 y 64.\n"},
      {{"--semilla-inicial", "uno", log}, "ERROR: --semilla-inicial 'uno': debe ser un número entero entre 0 y *.\n"},
      {{"--rapido", log}, "ERROR: Opción desconocida '--rapido'. Véase 'quorvane-evaluar --help'.\n"},
      {{log, log}, "ERROR: Sobra el argumento '*/GENdataset.csv': ya se dio el registro '*/GENdataset.csv'.\n"},
      {{"--json", (c / "no-existe" / "r.json").string(), log},
       "ERROR: --json '*/no-existe/r.json': no existe la carpeta '*/no-existe'.\n"},
      {{"--png", c.ruta().string(), log}, "ERROR: --png '*': es una carpeta.\n"},
      // The program's own files are never written, whatever name leads to them.
      {{"--csv", log, log}, "ERROR: --csv '*/GENdataset.csv': es el archivo 'GENdataset.csv' del programa, que la evaluación nunca escribe.\n"},
      {{"--json", (c / "." / "GENdataset.csv").string(), log}, "ERROR: --json '*': es el archivo 'GENdataset.csv' del programa*\n"},
      {{"--png", (c / "baccarat_predictor_lstm_model.h5").string(), log},
       "ERROR: --png '*': es el archivo 'baccarat_predictor_lstm_model.h5' del programa, que la evaluación nunca escribe.\n"},
  };
  const std::string registro_antes = leer_todo(c / "GENdataset.csv");
  for (const Caso& caso : casos) {
    std::string todos;
    for (const std::string& a : caso.argumentos) todos += a + " ";
    SCOPED_TRACE(todos);
    const Ejecucion e = ejecutar_evaluador(caso.argumentos);
    EXPECT_EQ(e.codigo, 2);
    EXPECT_TRUE(coincide(e.error, caso.linea)) << e.error;
    EXPECT_EQ(e.salida, "");
  }
  EXPECT_EQ(leer_todo(c / "GENdataset.csv"), registro_antes);
}

TEST(Evaluador, helpSaysWhyItNeverStartsFromTheStoredNetwork) {
  const Ejecucion e = ejecutar_evaluador({"--help"});
  EXPECT_EQ(e.codigo, 0);
  EXPECT_EQ(e.salida.rfind("Usage: quorvane-evaluar [OPTION]... [LOG]\n", 0), 0u);
  EXPECT_NE(e.salida.find("never from the stored model file"), std::string::npos);
  EXPECT_NE(e.salida.find("out of\nsample"), std::string::npos);
  for (const char* opcion : {"--ultimas N", "--semillas K", "--semilla-inicial S", "--csv FILE", "--json FILE", "--png FILE"})
    EXPECT_NE(e.salida.find(opcion), std::string::npos) << opcion;
  EXPECT_EQ(e.error, "");
}

// The user's folder: the log, a model file beside it. Afterwards both are byte for byte and
// time for time as they were, nothing else appeared but the outputs asked for, and the
// temporary folder is empty again.
TEST(Evaluador, aRunReadsTheLogOnlyAndWritesWhatWasAskedFor) {
  CarpetaPrueba usuario, temporal;
  const fs::path log = usuario / "GENdataset.csv", modelo = usuario / "baccarat_predictor_lstm_model.h5";
  escribir_registro(log, manos_al_azar(40, 2));
  { std::ofstream(modelo, std::ios::binary) << "not a network: it must be neither read nor replaced"; }
  const auto huella = [](const fs::path& f) {
    struct stat s {};
    ::stat(f.c_str(), &s);
    return std::make_tuple(leer_todo(f), s.st_mtim.tv_sec, s.st_mtim.tv_nsec, s.st_ino);
  };
  const auto log_antes = huella(log), modelo_antes = huella(modelo);

  const Ejecucion e = ejecutar_evaluador({"--semillas", "2", "--semilla-inicial", "5", "--csv", (usuario / "r.csv").string(),
                                          "--json", (usuario / "r.json").string(), "--png", (usuario / "r.png").string(),
                                          log.string()},
                                         {"TMPDIR=" + temporal.ruta().string()});
  ASSERT_EQ(e.codigo, 0) << e.error;
  EXPECT_EQ(e.error, "");  // no progress line: standard error is not a terminal
  EXPECT_NE(e.salida.find("40 hands; replayed: all of them.\n"), std::string::npos) << e.salida;
  EXPECT_NE(e.salida.find("\nSeed 5\n"), std::string::npos);
  EXPECT_NE(e.salida.find("\nSeed 6\n"), std::string::npos);
  EXPECT_NE(e.salida.find("\nSpread over the 2 seeds"), std::string::npos);
  EXPECT_NE(e.salida.find("\nVerdict: "), std::string::npos);

  EXPECT_EQ(huella(log), log_antes);
  EXPECT_EQ(huella(modelo), modelo_antes);
  EXPECT_EQ(nombres_en(usuario.ruta()),
            (std::vector<std::string>{"GENdataset.csv", "baccarat_predictor_lstm_model.h5", "r.csv", "r.json", "r.png"}));
  EXPECT_TRUE(fs::is_empty(temporal.ruta()));

  const std::string csv = leer_todo(usuario / "r.csv");
  EXPECT_EQ(csv.rfind("seed,group,calls,hits,rate,lower,upper,always_banker,break_even\n", 0), 0u);
  EXPECT_NE(csv.find("\n5,banker_player,"), std::string::npos);
  EXPECT_NE(csv.find("\n6,level_7,"), std::string::npos);
  EXPECT_NE(csv.find("\n6,no_call,0,,,,,,\n"), std::string::npos);
  const std::string json = leer_todo(usuario / "r.json");
  EXPECT_NE(json.find("\"seed\": 6"), std::string::npos);
  EXPECT_NE(json.find("\"series\": [[1, "), std::string::npos);
  EXPECT_EQ(leer_todo(usuario / "r.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// SIGTERM while the seeds run: the children are ended and reaped before the scratch folder
// goes, and the command says it was interrupted. The run would take minutes, so it is
// interrupted as soon as its children have their folders.
TEST(Evaluador, anInterruptedRunEndsItsChildrenAndCleansUp) {
  CarpetaPrueba usuario, temporal;
  escribir_registro(usuario / "GENdataset.csv", manos_al_azar(400, 3));
  int salida = -1, error = -1;
  const pid_t pid = iniciar_evaluador({"--semillas", "2", (usuario / "GENdataset.csv").string()},
                                      {"TMPDIR=" + temporal.ruta().string()}, salida, error);
  ASSERT_GT(pid, 0);
  // Started once the evaluator has its seeds' processes (the kernel lists a process's
  // children in /proc/<pid>/task/<pid>/children).
  const std::string hijos = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  bool empezados = false;
  for (int i = 0; i < 600 && !empezados; ++i) {
    std::ifstream lista(hijos);
    std::string primero;
    empezados = static_cast<bool>(lista >> primero);
    if (!empezados) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(empezados);
  ::kill(pid, SIGTERM);
  const Ejecucion e = terminar_evaluador(pid, salida, error);
  EXPECT_EQ(e.codigo, 130);
  EXPECT_EQ(e.error, "ERROR: Evaluación interrumpida.\n");
  EXPECT_EQ(e.salida, "");
  EXPECT_TRUE(fs::is_empty(temporal.ruta()));
}

}  // namespace
}  // namespace quorvane::prueba
