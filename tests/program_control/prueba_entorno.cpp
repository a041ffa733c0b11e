// The process surroundings the program cannot choose: a standard output whose reader has
// gone, standard descriptors closed at start, no graphical display, a disk that refuses the
// copy of the packaged data. Each is met by a child process, as the user's shell would start it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_control/recursos.h"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct ResultadoHijo {
  int estado = -1;  // as waitpid gives it
  std::string error;  // all the child wrote on standard error, when it was captured
};

std::string describir(int estado) {
  if (WIFEXITED(estado)) return "exit " + std::to_string(WEXITSTATUS(estado));
  if (WIFSIGNALED(estado)) return std::string("killed by ") + ::strsignal(WTERMSIG(estado));
  return "status " + std::to_string(estado);
}

// Everything in this process's environment but `quitar`, plus `poner`.
std::vector<std::string> entorno(const std::vector<std::string>& quitar, const std::vector<std::string>& poner) {
  std::vector<std::string> v;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var(*e);
    const std::string nombre = var.substr(0, var.find('='));
    bool fuera = false;
    for (const auto& q : quitar) fuera = fuera || q == nombre;
    if (!fuera) v.push_back(var);
  }
  v.insert(v.end(), poner.begin(), poner.end());
  return v;
}

// Starts `argumentos` with `acciones` applied to its descriptors and waits for it. With
// `capturar_error`, its standard error is read through a pipe.
ResultadoHijo ejecutar(const std::vector<std::string>& argumentos, const std::vector<std::string>& variables,
                       posix_spawn_file_actions_t* acciones, bool capturar_error) {
  ResultadoHijo r;
  int tubo[2] = {-1, -1};
  if (capturar_error) {
    EXPECT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(acciones, tubo[1], 2);
  }
  // Whatever the test runner left open beyond 2 stays out of the child.
  posix_spawn_file_actions_addclosefrom_np(acciones, 3);
  std::vector<char*> argv, envp;
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : variables) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int fallo = ::posix_spawn(&pid, argv[0], acciones, nullptr, argv.data(), envp.data());
  EXPECT_EQ(fallo, 0) << ::strerror(fallo);
  if (capturar_error) {
    ::close(tubo[1]);
    char bufer[4096];
    ssize_t n;
    while ((n = ::read(tubo[0], bufer, sizeof bufer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) r.error.append(bufer, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
  }
  if (fallo == 0) {
    while (::waitpid(pid, &r.estado, 0) < 0 && errno == EINTR) {
    }
  }
  return r;
}

std::vector<std::string> lineas(const std::string& texto) {
  std::vector<std::string> v;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

class Entorno : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::mt19937_64 nombres(std::random_device{}());
    dir_ = fs::temp_directory_path() / ("quorvane-entorno-" + std::to_string(nombres()));
    fs::create_directories(dir_);
    posix_spawn_file_actions_init(&acciones_);
  }
  void TearDown() override {
    posix_spawn_file_actions_destroy(&acciones_);
    std::error_code e;
    fs::remove_all(dir_, e);
  }
  fs::path dir_;
  posix_spawn_file_actions_t acciones_;
};

TEST_F(Entorno, aStandardOutputWhoseReaderHasGoneNeitherEndsTheProgramNorLosesTheRow) {
  // `quorvane | head -5`: once head has left, every line written meets a pipe with no reader.
  // The process must live on and the press's row must reach the log.
  int tubo[2];
  ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
  ::close(tubo[0]);
  posix_spawn_file_actions_adddup2(&acciones_, tubo[1], 1);
  const fs::path log = dir_ / "GENdataset.csv";
  // Our own SIGPIPE disposition is inherited; the child must not rely on it being ignored.
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  sigset_t por_defecto;
  sigemptyset(&por_defecto);
  sigaddset(&por_defecto, SIGPIPE);
  posix_spawnattr_setsigdefault(&atributos, &por_defecto);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> argumentos = {QUORVANE_AYUDANTE, "salida_rota", log.string()};
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &acciones_, &atributos, argv.data(), environ), 0);
  posix_spawnattr_destroy(&atributos);
  ::close(tubo[1]);
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
  }

  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << describir(estado);
  std::ifstream f(log, std::ios::binary);
  std::stringstream contenido;
  contenido << f.rdbuf();
  EXPECT_THAT(contenido.str(), ::testing::StartsWith("WINNER,VALUE\r\nPLAYER,"));
}

TEST_F(Entorno, closedStandardDescriptorsAreOpenedOnDevNullBeforeAnythingElse) {
  // Started as `quorvane 1>&-`, the first file opened would become standard output and every
  // line would be written into it (the display connection, in the case we met).
  const std::vector<std::vector<int>> casos = {{1}, {0}, {2}, {0, 1, 2}, {}};
  for (const auto& cerrados : casos) {
    SCOPED_TRACE(::testing::PrintToString(cerrados));
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // The descriptors left open lead to a plain file, so /dev/null in their place would show.
    const std::string otro = (dir_ / "abierto").string();
    std::vector<std::string> argumentos = {QUORVANE_AYUDANTE, "descriptores"};
    for (int fd = 0; fd <= 2; ++fd) {
      if (std::find(cerrados.begin(), cerrados.end(), fd) != cerrados.end()) {
        posix_spawn_file_actions_addclose(&acciones, fd);
        argumentos.push_back(std::to_string(fd));
      } else {
        posix_spawn_file_actions_addopen(&acciones, fd, otro.c_str(), O_RDWR | O_CREAT, 0600);
      }
    }
    const auto r = ejecutar(argumentos, entorno({}, {}), &acciones, false);
    posix_spawn_file_actions_destroy(&acciones);
    EXPECT_TRUE(WIFEXITED(r.estado) && WEXITSTATUS(r.estado) == 0)
        << describir(r.estado)
        << " (1x: still closed, 2x: not /dev/null, 4x: an open one replaced, 30: next open() is not 3)";
  }
}

// --- no graphical display --------------------------------------------------------------------

// A display number no X server on this machine listens on.
std::string pantalla_inexistente() {
  for (int n = 379; n < 400; ++n) {
    const std::string numero = std::to_string(n);
    if (!fs::exists(fs::path("/tmp/.X11-unix") / std::string("X").append(numero))) {
      return std::string(":").append(numero);
    }
  }
  return ":399";
}

TEST_F(Entorno, withoutADisplayTheProgramSaysSoInOneLineAndExitsWithStatusOne) {
  // Started from a console or a service with no display, the toolkit would abort with the
  // advice to reinstall. The user must read one line that names the problem, and status 1.
  const std::string pantalla = pantalla_inexistente();
  struct Caso {
    const char* nombre;
    std::vector<std::string> variables;
    std::string nombrada;  // the display (or platform) the line must name, "" for none
  };
  const std::vector<Caso> casos = {
      {"nothing set", {}, ""},
      {"DISPLAY names no server", {"DISPLAY=" + pantalla}, pantalla},
      {"xcb chosen, DISPLAY unset", {"QT_QPA_PLATFORM=xcb"}, "xcb"},
      {"WAYLAND_DISPLAY names no compositor", {"WAYLAND_DISPLAY=quorvane-ninguno"}, "quorvane-ninguno"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&acciones, dir_.c_str());
    const auto r = ejecutar({QUORVANE_PROGRAMA},
                            entorno({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_SESSION_TYPE"},
                                    caso.variables),
                            &acciones, true);
    posix_spawn_file_actions_destroy(&acciones);
    EXPECT_TRUE(WIFEXITED(r.estado) && WEXITSTATUS(r.estado) == 1) << describir(r.estado);
    const auto l = lineas(r.error);
    ASSERT_EQ(l.size(), 1u) << r.error;
    EXPECT_THAT(l[0], ::testing::StartsWith("ERROR CRÍTICO: Quorvane necesita una pantalla gráfica ("));
    if (!caso.nombrada.empty()) {
      EXPECT_THAT(l[0], ::testing::HasSubstr("'" + caso.nombrada + "'"));
    }
    EXPECT_TRUE(fs::is_empty(dir_)) << "the program wrote files before it had a window";
  }
}

// --- the user's data folder ------------------------------------------------------------------

TEST_F(Entorno, theUserDataFolderGetsEveryMissingFileAndKeepsTheUsersOwn) {
  const fs::path instalados = dir_ / "share", usuario = dir_ / "datos" / "quorvane";
  fs::create_directories(instalados);
  std::ofstream(instalados / "GENdataset.csv") << "del paquete";
  std::ofstream(instalados / "FONDO_2.PNG") << "png";
  fs::create_directories(usuario);
  std::ofstream(usuario / "GENdataset.csv") << "del usuario";

  EXPECT_EQ(preparar_directorio_usuario(instalados, usuario), "");
  std::stringstream log, fondo;
  log << std::ifstream(usuario / "GENdataset.csv").rdbuf();
  fondo << std::ifstream(usuario / "FONDO_2.PNG").rdbuf();
  EXPECT_EQ(log.str(), "del usuario");
  EXPECT_EQ(fondo.str(), "png");
  EXPECT_EQ(std::distance(fs::directory_iterator(usuario), fs::directory_iterator()), 2);
}

TEST_F(Entorno, aFailedCopyReportsItsOwnErrorNotTheCleanUpsSuccess) {
  // A copy that fails on its way to the disk (the temporary name leads to /dev/full) must be
  // reported with the copy's own reason, the file named by its last component, and leave no
  // temporary behind. The clean-up that follows succeeds, and its "Success" once took the
  // copy's place in the line.
  const fs::path instalados = dir_ / "share", usuario = dir_ / "datos" / "quorvane";
  fs::create_directories(instalados);
  fs::create_directories(usuario);
  std::ofstream(instalados / "baccarat_predictor_lstm_model.h5") << std::string(4096, 'x');
  fs::create_symlink("/dev/full", usuario / ".baccarat_predictor_lstm_model.h5.copiando");

  const std::string problema = preparar_directorio_usuario(instalados, usuario);
  EXPECT_THAT(problema, ::testing::StartsWith("'baccarat_predictor_lstm_model.h5': "));
  EXPECT_THAT(problema, ::testing::Not(::testing::HasSubstr("Success")));
  EXPECT_THAT(problema, ::testing::Not(::testing::HasSubstr(dir_.string()))) << "a full path in the line";
  EXPECT_GT(problema.size(), std::string("'baccarat_predictor_lstm_model.h5': ").size());
  EXPECT_FALSE(fs::exists(fs::symlink_status(usuario / ".baccarat_predictor_lstm_model.h5.copiando")));
  EXPECT_FALSE(fs::exists(usuario / "baccarat_predictor_lstm_model.h5"));
}

TEST_F(Entorno, aDataFolderThatCannotBeMadeIsNamedByItsWholePath) {
  // XDG_DATA_HOME (or HOME) naming a regular file: "'quorvane': Not a directory" did not say
  // which folder, and the user has to find it to mend it.
  const fs::path archivo = dir_ / "datos", instalados = dir_ / "share";
  fs::create_directories(instalados);
  std::ofstream(instalados / "FONDO_2.PNG") << "png";
  std::ofstream(archivo) << "";
  EXPECT_EQ(preparar_directorio_usuario(instalados, archivo / "quorvane"),
            "'" + (archivo / "quorvane").string() + "': " + std::generic_category().message(ENOTDIR));
  EXPECT_EQ(fs::file_size(archivo), 0u);
}

std::string contenido(const fs::path& archivo) {
  std::stringstream s;
  s << std::ifstream(archivo, std::ios::binary).rdbuf();
  return s.str();
}

// While one lives, no file this process writes may grow beyond `bytes`: the write that would
// cross it is cut short there and the next one fails with EFBIG, as a disk that fills up
// part way through a file cuts the copy short and then fails it with ENOSPC.
class LimiteTamano {
 public:
  explicit LimiteTamano(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &antes_);
    struct sigaction ignorar {};
    ignorar.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignorar, &senal_antes_);
    const struct rlimit limite {bytes, antes_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limite);
  }
  ~LimiteTamano() {
    ::setrlimit(RLIMIT_FSIZE, &antes_);
    ::sigaction(SIGXFSZ, &senal_antes_, nullptr);
  }
  LimiteTamano(const LimiteTamano&) = delete;
  LimiteTamano& operator=(const LimiteTamano&) = delete;

 private:
  struct rlimit antes_ {};
  struct sigaction senal_antes_ {};
};

TEST_F(Entorno, aCopyCutShortGivesTheReasonOfTheWriteThatFailedAndLeavesNoPartOfIt) {
  // The library's copy_file turned a short write and the failure after it into "Input/output
  // error" (a nearly full disk, met in the installed layout); the line must give the system's
  // own reason, and no part of the file may stay under its name or a temporary one. The
  // files that fit are copied whole.
  const fs::path instalados = dir_ / "share", usuario = dir_ / "datos" / "quorvane";
  fs::create_directories(instalados);
  std::string modelo(300 * 1024, '\0');
  for (std::size_t i = 0; i < modelo.size(); ++i) modelo[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(instalados / "baccarat_predictor_lstm_model.h5", std::ios::binary) << modelo;
  std::ofstream(instalados / "FONDO_2.PNG", std::ios::binary) << std::string(20000, 'p');

  std::string problema;
  {
    LimiteTamano limite(64 * 1024);
    problema = preparar_directorio_usuario(instalados, usuario);
  }
  EXPECT_EQ(problema, "'baccarat_predictor_lstm_model.h5': " + std::generic_category().message(EFBIG));
  EXPECT_FALSE(fs::exists(usuario / "baccarat_predictor_lstm_model.h5"));
  EXPECT_EQ(contenido(usuario / "FONDO_2.PNG"), std::string(20000, 'p'));
  EXPECT_EQ(std::distance(fs::directory_iterator(usuario), fs::directory_iterator()), 1) << "a temporary was left";

  // Once the file fits, the next start copies it.
  EXPECT_EQ(preparar_directorio_usuario(instalados, usuario), "");
  EXPECT_EQ(contenido(usuario / "baccarat_predictor_lstm_model.h5"), modelo);
}

TEST_F(Entorno, aCopyAnotherStartIsMakingIsLeftToItAndALeftOverOneIsMadeAgain) {
  // Two starts at once must not write one temporary together (the one renamed first would
  // put a file the other is still writing under the real name); a temporary nobody holds is
  // what an interrupted copy left, and is copied over.
  const fs::path instalados = dir_ / "share", usuario = dir_ / "datos" / "quorvane";
  fs::create_directories(instalados);
  fs::create_directories(usuario);
  std::ofstream(instalados / "GENdataset.csv") << "WINNER,VALUE\r\n";
  std::ofstream(instalados / "FONDO_2.PNG") << "png";
  const fs::path del_otro = usuario / ".GENdataset.csv.copiando", abandonado = usuario / ".FONDO_2.PNG.copiando";
  std::ofstream(del_otro) << "WIN";
  std::ofstream(abandonado) << "basura de una copia interrumpida";
  const int fd = ::open(del_otro.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock cerrojo {};
  cerrojo.l_type = F_WRLCK;
  cerrojo.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &cerrojo), 0);

  EXPECT_EQ(preparar_directorio_usuario(instalados, usuario), "");
  ::close(fd);
  EXPECT_EQ(contenido(del_otro), "WIN") << "the other start's temporary was touched";
  EXPECT_FALSE(fs::exists(usuario / "GENdataset.csv"));
  EXPECT_EQ(contenido(usuario / "FONDO_2.PNG"), "png");
  EXPECT_FALSE(fs::exists(abandonado));
}

}  // namespace
}  // namespace quorvane
