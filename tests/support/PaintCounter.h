// Counts the paint events a widget receives (install it as its event filter).
#pragma once
#include <QEvent>
#include <QObject>

namespace testsupport {

struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace testsupport
