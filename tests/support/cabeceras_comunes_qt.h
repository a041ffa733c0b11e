#pragma once
// The shared precompiled header of the test programs that use Qt: the common headers and
// the Qt classes the board's and program control's tests work with.
#include "tests/support/cabeceras_comunes.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>
