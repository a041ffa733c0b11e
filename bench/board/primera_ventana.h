#pragma once
// What the window benchmarks share: the first top-level window a child program maps on a
// private X server with no window manager (so a direct child of the root, whose structure
// events the caller selected before starting the child).
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>

namespace quorvane::banco {

// The window, or 0 with `motivo` saying why: nothing mapped before `limite`, or the child
// ended first.
inline Window primera_ventana_mapeada(Display* x, Window raiz, pid_t hijo,
                                      std::chrono::steady_clock::time_point limite, const char*& motivo) {
  while (true) {
    while (XPending(x) == 0) {
      if (std::chrono::steady_clock::now() > limite) {
        motivo = "no window within 60 s";
        return 0;
      }
      pollfd p{ConnectionNumber(x), POLLIN, 0};
      ::poll(&p, 1, 100);
      int estado = 0;
      if (::waitpid(hijo, &estado, WNOHANG) == hijo) {
        motivo = "the program ended before mapping a window";
        return 0;
      }
    }
    XEvent evento;
    XNextEvent(x, &evento);
    if (evento.type == MapNotify && evento.xmap.event == raiz && !evento.xmap.override_redirect)
      return evento.xmap.window;
  }
}

}  // namespace quorvane::banco
