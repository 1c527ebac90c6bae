/*
 * Paints what a run of touch events leaves behind, on two images of the same size. The strokes and
 * the grid gather in trace_; compose_ is a copy of it with the finger boxes and the count marker
 * on top. Boxes and marker stay out of trace_, so copying a rectangle of trace_ over compose_
 * erases them. Touches are ignored until Layout has had a non-empty size. After that OnTouch
 * updates the contacts, lets Draw paint them and then drops the lifted ones.
 */
#include "sensorwindow/FingerTraces.h"

#include <QEventPoint>
#include <QFont>
#include <QPainter>
#include <QTouchEvent>
#include <algorithm>

namespace ui {

namespace {

// The box of a contact: its size plus `grow`, centred on `at`.
QRect BoxAround(QPoint at, QSize size, int grow) {
  const int w = size.width() + grow, h = size.height() + grow;
  return {at.x() - w / 2, at.y() - h / 2, w, h};
}

}  // namespace

int GridSpacing(int pixels, double millimetres) {
  if (millimetres <= 0 || pixels <= 0) return kTraceDefaultGrid;
  // Rounds down: 1920 pixels over 344 mm give 27.9, so 27. 3840 pixels over 190 mm give 101, which
  // is above the limit and becomes 30.
  const int spacing = static_cast<int>(pixels * 5 / millimetres);
  return spacing > 100 || spacing <= 0 ? kTraceDefaultGrid : spacing;
}

QRgb FingerTraces::NextColor() {
  const QRgb c = kTraceColors[static_cast<std::size_t>(colorIndex_)];
  // 10 is the last index of kTraceColors. From the start at 5 the cycle runs 5 to 10, then 0 to 4.
  colorIndex_ = colorIndex_ == 10 ? 0 : colorIndex_ + 1;
  return c;
}

void FingerTraces::Layout(QSize size, bool grid, int gridSpacing) {
  if (size == size_ || size.isEmpty()) return;
  size_ = size;
  trace_ = QImage(size, QImage::Format_RGB32);
  compose_ = QImage(size, QImage::Format_RGB32);
  // At 800 x 600 the marker's corner is (760, 560), which leaves 10 pixels free to the right and
  // below. The refresh rectangle is 3 pixels larger on each side to hold the outline.
  marker_ = QRect(size.width() - 40, size.height() - 40, 30, 30);
  markerRefresh_ = marker_.adjusted(-3, -3, 3, 3);
  Redraw(grid, gridSpacing);
}

void FingerTraces::Redraw(bool grid, int gridSpacing) {
  colorIndex_ = kTraceFirstColor;
  // A finger still down counts as new at its next event: it gets a fresh colour and starts with a
  // dot. touchCount_ and its text are kept, so the marker still shows the last count.
  active_.clear();
  if (trace_.isNull()) return;
  trace_.fill(kTraceBackground);
  // The loops below step by gridSpacing and would not end with 0.
  if (grid && gridSpacing > 0) {
    QPainter p(&trace_);
    p.setPen(QPen(QColor::fromRgba(kTraceGridColor), 1, Qt::DotLine));
    const int w = size_.width(), h = size_.height();
    // From the middle outwards, both ways, while the line lies on the image.
    for (int x0 = (w - 2) / 2, x = x0; x < w - 2; x += gridSpacing) p.drawLine(x, 0, x, h - 1);
    for (int x = (w - 2) / 2 - gridSpacing; x >= 0; x -= gridSpacing) p.drawLine(x, 0, x, h - 1);
    for (int y = (h - 2) / 2; y < h - 2; y += gridSpacing) p.drawLine(0, y, w - 1, y);
    for (int y = (h - 2) / 2 - gridSpacing; y >= 0; y -= gridSpacing) p.drawLine(0, y, w - 1, y);
  }
  compose_ = trace_.copy();
  DrawMarker(compose_);
}

std::vector<QRect> FingerTraces::OnTouch(const QTouchEvent& event) {
  if (trace_.isNull()) return {};
  // Contacts the event doesn't list stay ended and are dropped below; a cancel lists none here, so
  // it lifts them all.
  for (TouchContact& c : active_) c.ended = true;
  constexpr int grow = std::max(4, 2 * kTracePenWidth);
  if (event.type() != QEvent::TouchCancel) {
    for (const QEventPoint& point : event.points()) {
      const QPointF pos = point.position();
      const QPoint at(std::clamp(static_cast<int>(pos.x()), 0, size_.width()),
                      std::clamp(static_cast<int>(pos.y()), 0, size_.height()));
      auto it = std::find_if(active_.begin(), active_.end(), [&](const TouchContact& c) { return c.id == point.id(); });
      if (it != active_.end()) {
        it->previous = it->current;
      } else {
        TouchContact fresh;
        fresh.previous = at;
        fresh.color = NextColor();
        fresh.id = point.id();
        // The insertion invalidates `it`, so it is set again.
        active_.insert(active_.begin(), fresh);
        it = active_.begin();
      }
      // Down, moved or held still: the finger is on the glass.
      it->ended = point.state() == QEventPoint::Released;
      // Taken before the size changes, so that it covers the box drawn last time. Its union with
      // the new box also holds the stroke between the two.
      const QRect old = BoxAround(it->previous, it->size, grow);
      const QSizeF d = point.ellipseDiameters();
      it->size = QSize(static_cast<int>(d.width()), static_cast<int>(d.height()));
      it->current = at;
      it->refresh = old.united(BoxAround(at, it->size, grow));
    }
  }
  const int down = static_cast<int>(
      std::count_if(active_.begin(), active_.end(), [](const TouchContact& c) { return !c.ended; }));
  if (down != touchCount_) {
    touchCount_ = down;
    markerText_ = QString::asprintf("%d", down);
  }
  std::vector<QRect> refresh = Draw();
  // Only after Draw, so a lifted finger still gets its last stroke and its old box is erased.
  active_.erase(std::remove_if(active_.begin(), active_.end(), [](const TouchContact& c) { return c.ended; }),
                active_.end());
  return refresh;
}

std::vector<QRect> FingerTraces::Draw() {
  std::vector<QRect> refresh;
  {
    QPainter t(&trace_);
    t.setRenderHint(QPainter::Antialiasing);
    QPainter c(&compose_);
    for (const TouchContact& contact : active_) {
      t.setPen(QPen(QColor::fromRgba(contact.color), kTracePenWidth, Qt::SolidLine, Qt::RoundCap));
      // A finger held still leaves a dot (a zero-length line draws nothing in Qt).
      if (contact.previous == contact.current) t.drawPoint(contact.current);
      else t.drawLine(contact.previous, contact.current);
      refresh.push_back(contact.refresh);
    }
    // Painting on trace_ has to end before it is read as a source below.
    t.end();
    // The marker's place too, so the old marker goes.
    refresh.push_back(markerRefresh_);
    // All rectangles are restored before the first box is drawn; otherwise restoring one finger's
    // area could wipe the box of a neighbour.
    for (const QRect& r : refresh) c.drawImage(r.topLeft(), trace_, r);
    c.setPen(QPen(QColor::fromRgba(kTraceBoxColor), 1));
    c.setBrush(Qt::NoBrush);
    for (const TouchContact& contact : active_)
      if (!contact.ended) c.drawRect(BoxAround(contact.current, contact.size, 0));
  }
  // Outside the block, because DrawMarker opens its own painter and an image takes one at a time.
  DrawMarker(compose_);
  return refresh;
}

void FingerTraces::DrawMarker(QImage& image) const {
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(kTraceMarkerOutline), 2));
  p.setBrush(QColor::fromRgba(kTraceMarkerFill));
  p.drawEllipse(marker_);
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(marker_, Qt::AlignCenter, markerText_);
}

}  // namespace ui
