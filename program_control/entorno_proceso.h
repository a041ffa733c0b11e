#pragma once
// What the process needs from its surroundings before anything else runs: the three standard
// descriptors, a standard output that may break at any time, and a graphical display.
#include <string>

namespace quorvane {

// Opens every one of descriptors 0, 1 and 2 that is closed on /dev/null. Started with standard
// output closed, the first descriptor anything opened would otherwise be 1 (the toolkit's
// display connection, say), and every diagnostic line would be written into it. Call it first,
// before anything can open a file.
void asegurar_descriptores_estandar() noexcept;

// Standard output may be a pipe whose reader has gone (`quorvane | head -5`). The default
// SIGPIPE would end the program in the middle of a press, before its row is logged; ignored,
// the write fails with EPIPE and escribir_linea drops the line.
void ignorar_sigpipe() noexcept;

// One malloc arena for every thread. The training cycle's pool threads each allocate their
// chunk's buffers, and glibc gives every thread an arena of its own that keeps its peak:
// 8 to 11 MB more after 20 plays, measured, with no cycle time to show for it (the
// layers' loops do not allocate). Call it before any thread is started.
void una_sola_zona_de_memoria() noexcept;

// The line printed on standard error when no graphical display can be reached; it names the
// display the environment asked for (DISPLAY, else WAYLAND_DISPLAY), if any.
std::string linea_sin_pantalla();

// True when nothing in the environment names a display or a platform for the toolkit: DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM all unset or empty. Trying to connect then can only fail.
bool sin_pantalla_grafica();

// Writes `linea` and '\n' to standard error in one write. Never throws.
void escribir_linea_error(const std::string& linea) noexcept;

// While one of these lives, the toolkit's messages are held back; a fatal one (the toolkit
// could not reach the display while the application object was built) prints
// linea_sin_pantalla() on standard error and ends the process with status 1 instead of an
// abort. When it is destroyed the held messages go to standard error as usual and the previous
// handler is back. Only one may exist at a time.
class GuardiaPantalla {
 public:
  GuardiaPantalla();
  ~GuardiaPantalla();
  GuardiaPantalla(const GuardiaPantalla&) = delete;
  GuardiaPantalla& operator=(const GuardiaPantalla&) = delete;
};

}  // namespace quorvane
