#pragma once
// The board's window as last painted: the platform's copy of its pixels, which is what is
// on screen, against which a test sets a fresh drawing of it (QWidget::grab) or an
// earlier look.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "board/tablero.h"

namespace quorvane::prueba {

inline QImage en_pantalla(const Tablero& t) {
  QWidget* v = t.ventana();
  return QGuiApplication::primaryScreen()
      ->grabWindow(v->windowHandle()->winId(), 0, 0, v->width(), v->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

}  // namespace quorvane::prueba
