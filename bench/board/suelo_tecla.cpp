// The floor bench_tecla_a_pixel measures the board against: a plain Qt window of the
// board's size that, on a P, T or B key, appends one row to a file with fsync and then
// draws one dot where the board puts that play's grid marker, the size and colour of the
// board's dots (10 px across, no outline, no antialiasing; blue, green, red). The dot is
// asked for with update(), as a widget normally repaints. Any mouse press clears the dots,
// as RESET clears the board's grid.
//
//   bench_suelo_tecla FILE
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class VentanaSuelo : public QWidget {
 public:
  explicit VentanaSuelo(std::string archivo) : archivo_(std::move(archivo)) {
    setWindowTitle(QStringLiteral("suelo"));
    setFixedSize(335, 463);
    QPalette paleta = palette();
    paleta.setColor(QPalette::Window, Qt::white);
    setPalette(paleta);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* evento) override {
    QColor color;
    const char* fila = nullptr;
    switch (evento->key()) {
      case Qt::Key_P: color = QColor(0, 0, 255), fila = "PLAYER,-1.234567890123\r\n"; break;
      case Qt::Key_T: color = QColor(0, 255, 0), fila = "TIE,-1.234567890123\r\n"; break;
      case Qt::Key_B: color = QColor(255, 0, 0), fila = "BANKER,-1.234567890123\r\n"; break;
      default: QWidget::keyPressEvent(evento); return;
    }
    if (evento->isAutoRepeat()) return;
    anexar(fila);
    // The board's cells: 19 columns of 6, filled top to bottom, centres (19 + 15 c, 255.5 + 15 r).
    const int k = static_cast<int>(puntos_.size());
    if (k >= 6 * 19) return;
    const QRectF caja(19 + 15 * (k / 6) - 5, 255.5 + 15 * (k % 6) - 5, 10, 10);
    puntos_.push_back({caja, color});
    update(caja.toAlignedRect().adjusted(-1, -1, 1, 1));
  }

  void mousePressEvent(QMouseEvent*) override {
    puntos_.clear();
    update();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter pintor(this);
    pintor.setPen(Qt::NoPen);
    for (const auto& [caja, color] : puntos_) {
      pintor.setBrush(color);
      pintor.drawEllipse(caja);
    }
  }

 private:
  void anexar(const char* fila) {
    const int fd = ::open(archivo_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(archivo_.c_str());
      return;
    }
    const std::string datos(fila);
    if (::write(fd, datos.data(), datos.size()) != static_cast<ssize_t>(datos.size()) || ::fsync(fd) != 0) {
      std::perror(archivo_.c_str());
    }
    ::close(fd);
  }

  std::string archivo_;
  std::vector<std::pair<QRectF, QColor>> puntos_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  VentanaSuelo ventana(argv[1]);
  ventana.show();
  return app.exec();
}
