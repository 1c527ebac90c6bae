/*
 * Draws the program icon in code, with every measure scaled from one sixteenth of the edge, so
 * that the 16, 32 and 48 pixel versions keep the same proportions.
 */
#include "shell/ProgramIcon.h"

#include <QPainter>

namespace ui {

QPixmap ProgramIconPixmap(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal m = size / 16.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 90, 160));
  p.drawRoundedRect(QRectF(m, m, size - 2 * m, size - 2 * m), 2 * m, 2 * m);
  p.setBrush(QColor(235, 242, 250));
  p.drawRect(QRectF(3 * m, 3 * m, size - 6 * m, size - 6 * m));
  p.setPen(QPen(QColor(200, 0, 0, 150), qMax<qreal>(1.0, m / 2)));
  // Three inner lines each way cut the square into quarters: at size 32, m is 2 and t is 11, 16
  // and 21.
  for (int i = 1; i < 4; ++i) {
    const qreal t = 3 * m + i * (size - 6 * m) / 4;
    p.drawLine(QPointF(t, 3 * m), QPointF(t, size - 3 * m));
    p.drawLine(QPointF(3 * m, t), QPointF(size - 3 * m, t));
  }
  return pm;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int s : {16, 32, 48}) icon.addPixmap(ProgramIconPixmap(s));
  return icon;
}

}  // namespace ui
