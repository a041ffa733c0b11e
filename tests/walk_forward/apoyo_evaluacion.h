#pragma once
// What the walk-forward tests share: a private folder, logs of random hands, and the
// evaluator executable run as a child process with its output collected.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::prueba {

namespace fs = std::filesystem;

inline fs::path evaluador() { return fs::path(QUORVANE_BINARY_DIR) / "walk_forward" / "quorvane-evaluar"; }

class CarpetaPrueba {
 public:
  CarpetaPrueba() {
    std::string plantilla = (fs::temp_directory_path() / "quorvane-wf-XXXXXX").string();
    ruta_ = ::mkdtemp(plantilla.data());
  }
  ~CarpetaPrueba() {
    std::error_code e;
    fs::remove_all(ruta_, e);
  }
  CarpetaPrueba(const CarpetaPrueba&) = delete;
  CarpetaPrueba& operator=(const CarpetaPrueba&) = delete;
  const fs::path& ruta() const { return ruta_; }
  fs::path operator/(const std::string& nombre) const { return ruta_ / nombre; }

 private:
  fs::path ruta_;
};

// `n` outcomes drawn with the eight-deck probabilities from a fixed seed.
inline std::vector<std::string> manos_al_azar(std::size_t n, std::uint64_t semilla) {
  std::mt19937_64 g(semilla);
  std::discrete_distribution<int> d({0.458597, 0.446247, 0.095156});
  static const char* const textos[] = {"BANKER", "PLAYER", "TIE"};
  std::vector<std::string> manos;
  for (std::size_t i = 0; i < n; ++i) manos.emplace_back(textos[d(g)]);
  return manos;
}

// An outcome log as the program writes it.
inline void escribir_registro(const fs::path& archivo, const std::vector<std::string>& manos) {
  std::ofstream salida(archivo, std::ios::binary);
  salida << "WINNER,VALUE\r\n";
  for (std::size_t i = 0; i < manos.size(); ++i) salida << manos[i] << "," << (int(i % 9) - 4) << ".25\r\n";
}

inline std::string leer_todo(const fs::path& archivo) {
  std::ifstream entrada(archivo, std::ios::binary);
  std::ostringstream texto;
  texto << entrada.rdbuf();
  return texto.str();
}

struct Ejecucion {
  int codigo = -1;  // exit status, or 128 + signal
  std::string salida, error;
};

// Starts the evaluator with `argumentos` and `entorno` (NAME=value entries added to the
// environment); returns its pid and the read ends of its standard output and error.
inline pid_t iniciar_evaluador(const std::vector<std::string>& argumentos, const std::vector<std::string>& entorno,
                               int& salida, int& error) {
  // Everything the child needs is made before the fork: after it, only exec.
  const std::string ruta = evaluador().string();
  std::vector<char*> argv = {const_cast<char*>(ruta.c_str())};
  for (const std::string& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string_view actual(*v);
    bool reemplazada = false;
    for (const std::string& e : entorno)
      reemplazada = reemplazada || actual.substr(0, actual.find('=') + 1) == std::string_view(e).substr(0, e.find('=') + 1);
    if (!reemplazada) envp.push_back(*v);
  }
  for (const std::string& e : entorno) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int tubo_salida[2], tubo_error[2];
  if (::pipe2(tubo_salida, O_CLOEXEC) != 0 || ::pipe2(tubo_error, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(tubo_salida[1], 1);
    ::dup2(tubo_error[1], 2);
    ::execve(ruta.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(tubo_salida[1]);
  ::close(tubo_error[1]);
  salida = tubo_salida[0];
  error = tubo_error[0];
  return pid;
}

// Reads both outputs to their end and reaps the process.
inline Ejecucion terminar_evaluador(pid_t pid, int salida, int error) {
  Ejecucion e;
  pollfd esperas[2] = {{salida, POLLIN, 0}, {error, POLLIN, 0}};
  std::string* destinos[2] = {&e.salida, &e.error};
  int abiertos = 2;
  char bloque[4096];
  while (abiertos > 0) {
    if (::poll(esperas, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (esperas[i].fd < 0 || esperas[i].revents == 0) continue;
      const ssize_t n = ::read(esperas[i].fd, bloque, sizeof bloque);
      if (n > 0) {
        destinos[i]->append(bloque, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(esperas[i].fd);
        esperas[i].fd = -1;
        --abiertos;
      }
    }
  }
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  e.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
  return e;
}

inline Ejecucion ejecutar_evaluador(const std::vector<std::string>& argumentos, const std::vector<std::string>& entorno = {}) {
  int salida = -1, error = -1;
  const pid_t pid = iniciar_evaluador(argumentos, entorno, salida, error);
  return terminar_evaluador(pid, salida, error);
}

}  // namespace quorvane::prueba
