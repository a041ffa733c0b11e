#include "program_control/entorno_proceso.h"

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "program_control/salida_diagnostico.h"

namespace quorvane {

void asegurar_descriptores_estandar() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is `fd` since the lower ones are open
    // by now; the dup2 only matters if that ever stops being true.
    const int nuevo = ::open("/dev/null", O_RDWR);
    if (nuevo < 0) continue;
    if (nuevo != fd) {
      ::dup2(nuevo, fd);
      ::close(nuevo);
    }
  }
}

void una_sola_zona_de_memoria() noexcept { ::mallopt(M_ARENA_MAX, 1); }

void ignorar_sigpipe() noexcept {
  struct sigaction accion {};
  accion.sa_handler = SIG_IGN;
  sigemptyset(&accion.sa_mask);
  ::sigaction(SIGPIPE, &accion, nullptr);
}

namespace {

const char* variable_definida(const char* nombre) {
  const char* valor = std::getenv(nombre);
  return (valor != nullptr && valor[0] != '\0') ? valor : nullptr;
}

}  // namespace

std::string linea_sin_pantalla() {
  std::string linea = "ERROR CRÍTICO: Quorvane necesita una pantalla gráfica (";
  if (const char* x11 = variable_definida("DISPLAY")) {
    linea.append("no se pudo conectar con la pantalla '").append(x11).append("'");
  } else if (const char* wayland = variable_definida("WAYLAND_DISPLAY")) {
    linea.append("no se pudo conectar con la pantalla Wayland '").append(wayland).append("'");
  } else {
    linea.append("DISPLAY y WAYLAND_DISPLAY no están definidas");
    if (const char* plataforma = variable_definida("QT_QPA_PLATFORM")) {
      linea.append("; plataforma pedida: '").append(plataforma).append("'");
    }
  }
  linea.append(").");
  return linea;
}

bool sin_pantalla_grafica() {
  return variable_definida("DISPLAY") == nullptr && variable_definida("WAYLAND_DISPLAY") == nullptr &&
         variable_definida("QT_QPA_PLATFORM") == nullptr;
}

void escribir_linea_error(const std::string& linea) noexcept { escribir_linea_en(STDERR_FILENO, linea); }

// --- toolkit messages while the application object is built -------------------------------

namespace {

std::mutex cerrojo_retenidos;
std::vector<std::string> mensajes_retenidos;
QtMessageHandler manejador_previo = nullptr;

void manejador_retenido(QtMsgType tipo, const QMessageLogContext& contexto, const QString& mensaje) {
  if (tipo == QtFatalMsg) {
    // Qt aborts once the handler returns, so return never: the advice Qt prints here (reinstall
    // the application) does not fit a missing display, and an abort is no way to end.
    escribir_linea_error(linea_sin_pantalla());
    ::_exit(1);
  }
  std::lock_guard<std::mutex> cerrojo(cerrojo_retenidos);
  mensajes_retenidos.push_back(qFormatLogMessage(tipo, contexto, mensaje).toStdString());
}

}  // namespace

GuardiaPantalla::GuardiaPantalla() { manejador_previo = qInstallMessageHandler(manejador_retenido); }

GuardiaPantalla::~GuardiaPantalla() {
  qInstallMessageHandler(manejador_previo);
  std::vector<std::string> retenidos;
  {
    std::lock_guard<std::mutex> cerrojo(cerrojo_retenidos);
    retenidos.swap(mensajes_retenidos);
  }
  for (const auto& m : retenidos) escribir_linea_error(m);
}

}  // namespace quorvane
