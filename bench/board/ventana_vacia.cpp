// An empty window the size of the board: what any Qt Widgets program pays to show a window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget ventana;
  ventana.setWindowTitle(QStringLiteral("vacia"));
  ventana.setFixedSize(335, 463);
  ventana.show();
  return app.exec();
}
