// Times a program from exec to its first top-level window being mapped, then optionally
// enters plays with the keyboard and waits until the program has finished with them, and
// prints the program's peak resident memory (VmHWM) just before it is ended.
//
//   bench_arranque_ventana [--jugadas=N] -- programa [args...]
//
// Prints one line: "mapeo_ms=<ms> hwm_al_mapear_kb=<kB> hwm_final_kb=<kB> jugadas=<n>".
// With --jugadas, N presses of the B key are sent (through xdotool, which uses XTEST
// like a real keyboard), each only after the program has printed the banner of the
// previous one; then it waits until every training cycle the plays started has shown its
// prediction. The program's stdout is read through a pipe for that.
#include "primera_ventana.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

long hwm_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string linea;
  while (std::getline(status, linea)) {
    if (linea.rfind("VmHWM:", 0) == 0) return std::strtol(linea.c_str() + 6, nullptr, 10);
  }
  return -1;
}

[[noreturn]] void fallar(const char* que) {
  std::fprintf(stderr, "bench_arranque_ventana: %s\n", que);
  std::exit(1);
}

// Lines of the child's stdout, read as they come.
class Lineas {
 public:
  explicit Lineas(int fd) : fd_(fd) {}
  // Waits up to `limite` for the next whole line; false on timeout or end of output.
  bool siguiente(std::string& linea, Reloj::time_point limite) {
    for (;;) {
      const auto fin = pendiente_.find('\n');
      if (fin != std::string::npos) {
        linea = pendiente_.substr(0, fin);
        pendiente_.erase(0, fin + 1);
        return true;
      }
      const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
      if (resto <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(resto)) <= 0) continue;
      char bloque[4096];
      const ssize_t n = ::read(fd_, bloque, sizeof bloque);
      if (n <= 0) return false;
      pendiente_.append(bloque, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pendiente_;
};

}  // namespace

int main(int argc, char** argv) {
  int jugadas = 0;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strncmp(argv[i], "--jugadas=", 10) == 0) jugadas = std::atoi(argv[i] + 10);
  }
  if (i + 1 >= argc) fallar("usage: bench_arranque_ventana [--jugadas=N] -- program [args...]");
  char** programa = argv + i + 1;

  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) fallar("cannot open the display");
  const Window raiz = DefaultRootWindow(x);
  XSelectInput(x, raiz, SubstructureNotifyMask);
  XSync(x, False);

  int tubo[2];
  if (::pipe(tubo) != 0) fallar("pipe");
  const Reloj::time_point inicio = Reloj::now();
  const pid_t hijo = ::fork();
  if (hijo < 0) fallar("fork");
  if (hijo == 0) {
    ::dup2(tubo[1], STDOUT_FILENO);
    ::close(tubo[0]);
    ::close(tubo[1]);
    ::close(ConnectionNumber(x));
    ::execvp(programa[0], programa);
    std::_Exit(127);
  }
  ::close(tubo[1]);

  // The first top-level window the child maps (no window manager runs on the private
  // server, so it is a direct child of the root).
  const Reloj::time_point limite_mapeo = inicio + std::chrono::seconds(60);
  const char* motivo = "";
  const Window ventana = quorvane::banco::primera_ventana_mapeada(x, raiz, hijo, limite_mapeo, motivo);
  if (ventana == 0) fallar(motivo);
  const double mapeo_ms = std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
  const long hwm_mapeo = hwm_kb(hijo);

  Lineas lineas(tubo[0]);
  int hechas = 0;
  if (jugadas > 0) {
    XSetInputFocus(x, ventana, RevertToParent, CurrentTime);
    XSync(x, False);
    int entrenando = 0;  // "Training..." shown minus predictions shown
    std::string linea;
    for (; hechas < jugadas; ++hechas) {
      if (std::system("xdotool key b") != 0) fallar("xdotool failed");
      bool vista = false;
      const auto limite = Reloj::now() + std::chrono::seconds(60);
      while (!vista && lineas.siguiente(linea, limite)) {
        if (linea.find("JUGADA REGISTRADA") != std::string::npos) vista = true;
        if (linea.find("GUI Actualizada") != std::string::npos) {
          entrenando += linea.find("Training...") != std::string::npos ? 1 : -1;
        }
      }
      if (!vista) fallar("a play was not registered within 60 s");
    }
    const auto limite = Reloj::now() + std::chrono::seconds(300);
    while (entrenando > 0 && lineas.siguiente(linea, limite)) {
      if (linea.find("GUI Actualizada") != std::string::npos) {
        entrenando += linea.find("Training...") != std::string::npos ? 1 : -1;
      }
    }
    if (entrenando > 0) fallar("training did not end within 300 s");
  }
  const long hwm_final = hwm_kb(hijo);

  ::kill(hijo, SIGTERM);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  XCloseDisplay(x);
  std::printf("mapeo_ms=%.1f hwm_al_mapear_kb=%ld hwm_final_kb=%ld jugadas=%d\n", mapeo_ms, hwm_mapeo,
              hwm_final, hechas);
  return 0;
}
