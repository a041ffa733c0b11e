// What a player sees: the time from a key press sent to the X server until the new grid
// marker's pixels are on screen, read back from the server.
//
//   bench_tecla_a_pixel [--caso=reposo|ocupado] [--pulsaciones=N] [--esperar-prediccion]
//                       [--pausa-ms=M] [--retraso-ms=D] [--intervalo-us=U] [--muestras=FILE]
//                       -- program [args...]
//
// Starts the program (its stdout through a pipe), takes its first top-level window (no
// window manager runs on the private server, so that is the first window mapped on the
// root) and gives it the focus. Each timed press: the 7 x 7 pixels round the centre of the
// next grid cell are read (the board fills its 19 columns of 6 cells top to bottom, centres
// at (19 + 15 c, 255.5 + 15 r) in the window; every marker, dot, cross or slash, covers the
// centre), the key's press and release are sent with XTEST and flushed, the clock is read,
// and the same pixels are read with XGetImage every U µs (default 200) until they differ.
// XGetImage waits for the server's reply, so each read is a full round trip: the figure
// includes the server drawing what the program sent and is late by at most one interval and
// one read. Keys go P, B, T in turn.
//
//   reposo:  every press finds the program at rest. With --esperar-prediccion (the board)
//            the next press waits until the play's training cycle has shown its call (the
//            "GUI Actualizada" lines on stdout), then M ms more (default 100); without it
//            (the floor program) just M ms.
//   ocupado: pairs. The first press of a pair is accepted and starts a cycle (untimed); D ms
//            (default 20) after its marker is on screen, the second press is timed, on the
//            busy path while that cycle trains. The board's stdout says which path a press
//            took; a timed press that was accepted instead is left out and counted.
//
// One untimed press (or pair) comes first, so that first-use costs are not timed. When the
// grid is full the RESET button is clicked (any mouse press clears the floor program's
// dots) and the probe waits until the first cell has lost its marker.
//
// Prints one line: "caso=... n=... p50_ms=... p95_ms=... p99_ms=... max_ms=... lectura_us=...
// periodo_us=... fuera_del_camino=..." (nearest-rank percentiles; the mean time of one read
// and from one read to the next); --muestras writes every sample in ms, one a line, in the
// order taken.
#include "primera_ventana.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

// The board's grid, in window pixels (board/tablero.cpp: cells of 15 from (11.5, 248)).
constexpr int kFilas = 6;
constexpr int kColumnas = 19;
constexpr int kCeldas = kFilas * kColumnas;
constexpr int kCentroX0 = 19;
constexpr int kCentroY0 = 255;  // 255.5: the two middle rows are 255 and 256
constexpr int kPaso = 15;
constexpr int kLado = 7;        // the watched square, centred on the cell's centre
// The RESET button's centre (0.83 and 0.47 of 335 x 463).
constexpr int kResetX = 278;
constexpr int kResetY = 218;
constexpr int kAnchoVentana = 335;
constexpr int kAltoVentana = 463;

pid_t programa_en_marcha = 0;

[[noreturn]] void fallar(const std::string& que) {
  std::fprintf(stderr, "bench_tecla_a_pixel: %s\n", que.c_str());
  if (programa_en_marcha > 0) ::kill(programa_en_marcha, SIGTERM);
  std::exit(1);
}

double ms_desde(Reloj::time_point t0, Reloj::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void dormir_us(long us) {
  timespec t{us / 1000000, (us % 1000000) * 1000};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
  }
}

// What the program says on stdout about the plays, read as it comes.
class SalidaPrograma {
 public:
  explicit SalidaPrograma(int fd) : fd_(fd) {}

  int jugadas = 0;     // "JUGADA REGISTRADA" lines
  int aceptadas = 0;   // plays that showed "Training..."
  int ocupadas = 0;    // plays that took the busy path
  int entrenando = 0;  // "Training..." shown minus calls shown

  // Reads lines until `listo()` holds; false if `limite` passes or the output ends first.
  template <class Condicion>
  bool esperar(Condicion listo, Reloj::time_point limite) {
    while (!listo()) {
      const auto fin = pendiente_.find('\n');
      if (fin != std::string::npos) {
        leer_linea(pendiente_.substr(0, fin));
        pendiente_.erase(0, fin + 1);
        continue;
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
    return true;
  }

  // Reads what is there without waiting, so that the pipe never fills while a press is timed.
  void vaciar() {
    esperar([] { return false; }, Reloj::now());
  }

 private:
  void leer_linea(const std::string& linea) {
    if (linea.find("JUGADA REGISTRADA") != std::string::npos) ++jugadas;
    if (linea.find("Se omite este ciclo") != std::string::npos) ++ocupadas;
    if (linea.find("GUI Actualizada") != std::string::npos) {
      if (linea.find("Training...") != std::string::npos) {
        ++entrenando;
        ++aceptadas;
      } else {
        --entrenando;
      }
    }
  }

  int fd_;
  std::string pendiente_;
};

class Sonda {
 public:
  Sonda(Display* x, Window ventana, long intervalo_us) : x_(x), intervalo_us_(intervalo_us) {
    Window hijo = 0;
    if (!XTranslateCoordinates(x_, ventana, DefaultRootWindow(x_), 0, 0, &origen_x_, &origen_y_, &hijo)) {
      fallar("the window is not on the screen");
    }
    teclas_[0] = XKeysymToKeycode(x_, XK_p);
    teclas_[1] = XKeysymToKeycode(x_, XK_b);
    teclas_[2] = XKeysymToKeycode(x_, XK_t);
    // The pointer stays off the window, so that no hover changes what is drawn.
    const int ancho = DisplayWidth(x_, DefaultScreen(x_)), alto = DisplayHeight(x_, DefaultScreen(x_));
    fuera_x_ = ancho - 1;
    fuera_y_ = alto - 1;
    if (fuera_x_ < origen_x_ + kAnchoVentana && fuera_y_ < origen_y_ + kAltoVentana) fuera_x_ = fuera_y_ = 0;
    apartar_puntero();
  }

  // The watched pixels of cell k (column k / 6, row k % 6).
  std::vector<unsigned long> leer_celda(int k) const {
    const int x = origen_x_ + kCentroX0 + kPaso * (k / kFilas) - kLado / 2;
    const int y = origen_y_ + kCentroY0 + kPaso * (k % kFilas) - kLado / 2;
    XImage* imagen = XGetImage(x_, DefaultRootWindow(x_), x, y, kLado, kLado, AllPlanes, ZPixmap);
    if (imagen == nullptr) fallar("XGetImage failed");
    std::vector<unsigned long> pixeles;
    pixeles.reserve(kLado * kLado);
    for (int j = 0; j < kLado; ++j) {
      for (int i = 0; i < kLado; ++i) pixeles.push_back(XGetPixel(imagen, i, j));
    }
    XDestroyImage(imagen);
    return pixeles;
  }

  // Sends the press and release of the n-th key in turn and waits until cell k changes.
  // Returns the milliseconds from the flush to the read that saw the change.
  double pulsar(int n, int k) {
    const std::vector<unsigned long> antes = leer_celda(k);
    const KeyCode tecla = teclas_[n % 3];
    XTestFakeKeyEvent(x_, tecla, True, 0);
    XTestFakeKeyEvent(x_, tecla, False, 0);
    XFlush(x_);
    const Reloj::time_point t0 = Reloj::now();
    const Reloj::time_point limite = t0 + std::chrono::seconds(10);
    for (Reloj::time_point previa = t0;;) {
      const Reloj::time_point antes_de_leer = Reloj::now();
      const bool cambiada = leer_celda(k) != antes;
      const Reloj::time_point leida = Reloj::now();
      lecturas_ms_ += ms_desde(antes_de_leer, leida);
      periodos_ms_ += ms_desde(previa, antes_de_leer);
      previa = antes_de_leer;
      ++lecturas_;
      if (cambiada) return ms_desde(t0, leida);
      if (leida > limite) fallar("no marker in cell " + std::to_string(k) + " within 10 s");
      dormir_us(intervalo_us_);
    }
  }

  // Means over the timed presses, in µs: one read (a round trip to the server), and the
  // time from one read's start to the next one's, which is the probe's resolution.
  double lectura_media_us() const { return media_us(lecturas_ms_); }
  double periodo_medio_us() const { return media_us(periodos_ms_); }

  void pulsar_reset() {
    XTestFakeMotionEvent(x_, DefaultScreen(x_), origen_x_ + kResetX, origen_y_ + kResetY, 0);
    XTestFakeButtonEvent(x_, 1, True, 0);
    XTestFakeButtonEvent(x_, 1, False, 0);
    apartar_puntero();
  }

  // Waits until cell k no longer shows `antes` and has then held still for 50 ms.
  void esperar_cambio(int k, const std::vector<unsigned long>& antes) const {
    const auto limite = Reloj::now() + std::chrono::seconds(10);
    std::vector<unsigned long> ahora = leer_celda(k);
    while (ahora == antes) {
      if (Reloj::now() > limite) fallar("the grid was not cleared within 10 s");
      dormir_us(1000);
      ahora = leer_celda(k);
    }
    for (auto quieta = Reloj::now(); Reloj::now() - quieta < std::chrono::milliseconds(50);) {
      dormir_us(5000);
      std::vector<unsigned long> luego = leer_celda(k);
      if (luego != ahora) {
        ahora = std::move(luego);
        quieta = Reloj::now();
      }
    }
  }

 private:
  void apartar_puntero() {
    XTestFakeMotionEvent(x_, DefaultScreen(x_), fuera_x_, fuera_y_, 0);
    XSync(x_, False);
  }

  Display* x_;
  long intervalo_us_;
  int origen_x_ = 0, origen_y_ = 0;
  int fuera_x_ = 0, fuera_y_ = 0;
  KeyCode teclas_[3] = {};
  double media_us(double ms) const { return lecturas_ > 0 ? 1000.0 * ms / static_cast<double>(lecturas_) : 0.0; }

  double lecturas_ms_ = 0;
  double periodos_ms_ = 0;
  long lecturas_ = 0;
};

double percentil(const std::vector<double>& ordenadas, double p) {
  const std::size_t n = ordenadas.size();
  std::size_t rango = static_cast<std::size_t>(std::ceil(p * static_cast<double>(n)));
  rango = std::clamp<std::size_t>(rango, 1, n);
  return ordenadas[rango - 1];
}

}  // namespace

int main(int argc, char** argv) {
  std::string caso = "reposo";
  int pulsaciones = 200;
  bool esperar_prediccion = false;
  long pausa_ms = 100, retraso_ms = 20, intervalo_us = 200;
  std::string muestras;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--caso=", 7) == 0) caso = a + 7;
    else if (std::strncmp(a, "--pulsaciones=", 14) == 0) pulsaciones = std::atoi(a + 14);
    else if (std::strcmp(a, "--esperar-prediccion") == 0) esperar_prediccion = true;
    else if (std::strncmp(a, "--pausa-ms=", 11) == 0) pausa_ms = std::atol(a + 11);
    else if (std::strncmp(a, "--retraso-ms=", 13) == 0) retraso_ms = std::atol(a + 13);
    else if (std::strncmp(a, "--intervalo-us=", 15) == 0) intervalo_us = std::atol(a + 15);
    else if (std::strncmp(a, "--muestras=", 11) == 0) muestras = a + 11;
    else fallar(std::string("unknown option ") + a);
  }
  if (i + 1 >= argc || (caso != "reposo" && caso != "ocupado") || pulsaciones < 1) {
    fallar("usage: bench_tecla_a_pixel [--caso=reposo|ocupado] [--pulsaciones=N] [--esperar-prediccion] "
           "[--pausa-ms=M] [--retraso-ms=D] [--intervalo-us=U] [--muestras=FILE] -- program [args...]");
  }
  const bool ocupado = caso == "ocupado";
  if (ocupado && !esperar_prediccion) fallar("--caso=ocupado needs --esperar-prediccion (the board's stdout)");
  char** programa = argv + i + 1;

  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) fallar("cannot open the display");
  int evento_xtest = 0, error_xtest = 0, mayor = 0, menor = 0;
  if (!XTestQueryExtension(x, &evento_xtest, &error_xtest, &mayor, &menor)) fallar("the server has no XTEST");
  const Window raiz = DefaultRootWindow(x);
  XSelectInput(x, raiz, SubstructureNotifyMask);
  XSync(x, False);

  int tubo[2];
  if (::pipe(tubo) != 0) fallar("pipe");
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
  programa_en_marcha = hijo;

  const auto limite_mapeo = Reloj::now() + std::chrono::seconds(60);
  const char* motivo = "";
  const Window ventana = quorvane::banco::primera_ventana_mapeada(x, raiz, hijo, limite_mapeo, motivo);
  if (ventana == 0) fallar(motivo);
  XSelectInput(x, raiz, NoEventMask);
  XSetInputFocus(x, ventana, RevertToParent, CurrentTime);
  XSync(x, False);

  SalidaPrograma salida(tubo[0]);
  Sonda sonda(x, ventana, intervalo_us);

  // The first paint: the first cell holds still for 300 ms. (Should the paint come later
  // still, the untimed first press takes it for its marker, and the wait for the call that
  // follows it lets the marker be drawn.)
  std::vector<unsigned long> primera = sonda.leer_celda(0);
  for (auto quieta = Reloj::now(); Reloj::now() - quieta < std::chrono::milliseconds(300);) {
    dormir_us(20000);
    std::vector<unsigned long> ahora = sonda.leer_celda(0);
    if (ahora != primera) {
      primera = std::move(ahora);
      quieta = Reloj::now();
    }
  }

  // Until the program is at rest again after the press that `jugadas` counted last.
  auto esperar_reposo = [&](int jugadas) {
    if (esperar_prediccion) {
      const auto limite = Reloj::now() + std::chrono::seconds(300);
      const bool visto = salida.esperar(
          [&] { return salida.jugadas >= jugadas && salida.aceptadas + salida.ocupadas >= jugadas; }, limite);
      if (!visto) fallar("a press was not registered");
      if (!salida.esperar([&] { return salida.entrenando <= 0; }, limite)) fallar("no call within 300 s");
    }
    dormir_us(pausa_ms * 1000);
    salida.vaciar();
  };

  int celda = 0, enviadas = 0;
  auto dejar_sitio = [&](int hacen_falta) {
    if (celda + hacen_falta <= kCeldas) return;
    const std::vector<unsigned long> marcada = sonda.leer_celda(0);
    sonda.pulsar_reset();
    sonda.esperar_cambio(0, marcada);
    celda = 0;
    dormir_us(pausa_ms * 1000);
    salida.vaciar();
  };

  std::vector<double> tiempos;
  int fuera_del_camino = 0;
  for (int n = -1; n < pulsaciones; ++n) {  // n = -1: the untimed warm-up
    if (!ocupado) {
      dejar_sitio(1);
      const double t = sonda.pulsar(enviadas++, celda++);
      esperar_reposo(enviadas);
      if (n >= 0) tiempos.push_back(t);
      continue;
    }
    dejar_sitio(2);
    sonda.pulsar(enviadas++, celda++);  // accepted: starts a cycle
    // Its "Training..." line is written before the press handler returns, so before its
    // marker is drawn; a press that found a cycle still running spoils the pair.
    const int ocupadas_antes = salida.ocupadas;
    salida.esperar([&] { return salida.aceptadas + salida.ocupadas >= enviadas; },
                   Reloj::now() + std::chrono::seconds(10));
    const bool primera_aceptada = salida.ocupadas == ocupadas_antes;
    dormir_us(retraso_ms * 1000);
    const double t = sonda.pulsar(enviadas++, celda++);
    esperar_reposo(enviadas);
    if (n < 0) continue;
    if (primera_aceptada && salida.ocupadas == ocupadas_antes + 1) {
      tiempos.push_back(t);
    } else {
      ++fuera_del_camino;
    }
  }

  ::kill(hijo, SIGTERM);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  programa_en_marcha = 0;
  XCloseDisplay(x);

  if (!muestras.empty()) {
    FILE* f = std::fopen(muestras.c_str(), "w");
    if (f == nullptr) fallar("cannot write " + muestras);
    for (double t : tiempos) std::fprintf(f, "%.3f\n", t);
    std::fclose(f);
  }
  if (tiempos.empty()) fallar("no press was timed on the path asked for");
  std::vector<double> ordenadas = tiempos;
  std::sort(ordenadas.begin(), ordenadas.end());
  std::printf("caso=%s n=%zu p50_ms=%.2f p95_ms=%.2f p99_ms=%.2f max_ms=%.2f lectura_us=%.0f periodo_us=%.0f "
              "fuera_del_camino=%d\n",
              caso.c_str(), ordenadas.size(), percentil(ordenadas, 0.50), percentil(ordenadas, 0.95),
              percentil(ordenadas, 0.99), ordenadas.back(), sonda.lectura_media_us(), sonda.periodo_medio_us(),
              fuera_del_camino);
  return 0;
}
