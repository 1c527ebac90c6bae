/*
 * Paints the calibration pictures with Qt: shapes, gradients and text go through one QPainter that
 * is opened on the target image at construction and ended at destruction. Drawing calls return at
 * once when that painter never started. Each outline call sets its own pen first, while transform
 * and smoothing carry over from call to call until they are reset. The blitter puts clean
 * background back through the same canvas, then passes the finished region to a callback, so
 * restoring, drawing and presenting follow one another on one image.
 */
#include "calwindow/CalImageCanvas.h"

#include <QFont>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QString>
#include <QStringList>
#include <cmath>

namespace cal {
namespace {

QColor ToQColor(CalColor c) { return QColor(c.r, c.g, c.b, c.a); }

QRectF ToQRectF(CalBoxF b) { return QRectF(b.x, b.y, b.w, b.h); }

// Qt counts angles counter-clockwise in sixteenths of a degree; ours turn
// clockwise on screen.
int ToQtArcAngle(float degrees) { return static_cast<int>(std::lround(-degrees * 16.0f)); }

// Horizontal and vertical flags are kept apart because Qt wants one of each, joined with a bitwise
// or, as DrawText does.
Qt::Alignment HorizontalFlag(CalAlign a) {
  switch (a) {
    case CalAlign::Near: return Qt::AlignLeft;
    case CalAlign::Center: return Qt::AlignHCenter;
    case CalAlign::Far: return Qt::AlignRight;
  }
  return Qt::AlignLeft;
}

Qt::Alignment VerticalFlag(CalAlign a) {
  switch (a) {
    case CalAlign::Near: return Qt::AlignTop;
    case CalAlign::Center: return Qt::AlignVCenter;
    case CalAlign::Far: return Qt::AlignBottom;
  }
  return Qt::AlignTop;
}

// A point layout becomes a large box placed so that the alignment lands on the point.
qreal BoxStart(float p, CalAlign a, qreal extent) {
  // With p = 100 and an extent of 4096, Near starts the box at 100, Center at -1948 and Far at
  // -3996, so the box's left edge, middle or right edge falls on 100.
  switch (a) {
    case CalAlign::Near: return p;
    case CalAlign::Center: return p - extent / 2;
    case CalAlign::Far: return p - extent;
  }
  return p;
}

}  // namespace

CalImageCanvas::CalImageCanvas(QImage& target) {
  // Beginning on a null image would fail, so the painter stays inactive and Reset and the drawing
  // calls do nothing.
  if (!target.isNull()) painter_.begin(&target);
  Reset();
}

CalImageCanvas::~CalImageCanvas() {
  if (painter_.isActive()) painter_.end();
}

void CalImageCanvas::CopyFrom(const QImage& source, const CalBox& region) {
  if (!IsActive()) return;
  // Clipping to the source keeps the copy inside the picture: x = -5 with width 20 becomes x = 0
  // with width 15. The clipped corner serves as both source and target, so the two stay aligned.
  const QRect r = QRect(region.x, region.y, region.w, region.h).intersected(source.rect());
  if (r.isEmpty()) return;
  // The caller may be in the middle of a rotated or translated drawing; save and restore give it
  // back its transform and blending.
  painter_.save();
  painter_.resetTransform();
  painter_.setCompositionMode(QPainter::CompositionMode_Source);
  painter_.drawImage(r.topLeft(), source, r);
  painter_.restore();
}

// The constructor relies on this for the starting state. Shape edges stay hard until
// SetSmoothing(true); text has its own hint and is smoothed either way.
void CalImageCanvas::Reset() {
  if (!IsActive()) return;
  painter_.resetTransform();
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(Qt::NoBrush);
}

void CalImageCanvas::SetSmoothing(bool highQuality) {
  if (!IsActive()) return;
  painter_.setRenderHint(QPainter::Antialiasing, highQuality);
}

void CalImageCanvas::Translate(float dx, float dy) {
  if (!IsActive()) return;
  painter_.translate(dx, dy);
}

void CalImageCanvas::Rotate(float degrees) {
  if (!IsActive()) return;
  painter_.rotate(degrees);  // clockwise on screen, as ours
}

void CalImageCanvas::ResetTransform() {
  if (!IsActive()) return;
  painter_.resetTransform();
}

// Does not test IsActive, so callers must do that first. Flat caps end a stroke exactly at its end
// points, and the empty brush leaves shapes as outlines.
void CalImageCanvas::UsePen(CalColor pen, float width) {
  QPen p(ToQColor(pen));
  p.setWidthF(width);
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  painter_.setPen(p);
  painter_.setBrush(Qt::NoBrush);
}

void CalImageCanvas::DrawLine(CalColor pen, float width, float x1, float y1, float x2, float y2) {
  if (!IsActive()) return;
  UsePen(pen, width);
  painter_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void CalImageCanvas::DrawEllipse(CalColor pen, float width, CalBoxF box) {
  if (!IsActive()) return;
  UsePen(pen, width);
  painter_.drawEllipse(ToQRectF(box));
}

void CalImageCanvas::DrawArc(CalColor pen, float width, CalBoxF box, float startDeg, float sweepDeg) {
  if (!IsActive()) return;
  UsePen(pen, width);
  // A start of 90 degrees becomes -1440, which Qt reads as a quarter turn clockwise from three
  // o'clock, the bottom of the ellipse.
  painter_.drawArc(ToQRectF(box), ToQtArcAngle(startDeg), ToQtArcAngle(sweepDeg));
}

void CalImageCanvas::DrawRect(CalColor pen, float width, CalBox box) {
  if (!IsActive()) return;
  UsePen(pen, width);
  painter_.drawRect(QRectF(box.x, box.y, box.w, box.h));
}

void CalImageCanvas::FillRect(CalColor fill, CalBox box) {
  if (!IsActive()) return;
  painter_.fillRect(QRect(box.x, box.y, box.w, box.h), ToQColor(fill));
}

void CalImageCanvas::FillRectDiagonal(CalBox box, std::span<const CalGradientStop> stops) {
  if (!IsActive()) return;
  const QRectF r(box.x, box.y, box.w, box.h);
  // Stop positions run from 0 at the top-left corner to 1 at the bottom-right; Qt rejects
  // positions outside that range.
  QLinearGradient g(r.topLeft(), r.bottomRight());
  for (const CalGradientStop& s : stops) g.setColorAt(s.position, ToQColor(s.color));
  painter_.fillRect(r, QBrush(g));
}

void CalImageCanvas::FillEllipseGradient(CalBoxF box, CalColor centre, CalColor surround) {
  if (!IsActive()) return;
  const QRectF r = ToQRectF(box);
  // The radius is half the shorter side: a 40 x 20 box gets 10, and everything farther from the
  // centre keeps the surround colour.
  QRadialGradient g(r.center(), std::min(r.width(), r.height()) / 2);
  g.setColorAt(0.0, ToQColor(centre));
  g.setColorAt(1.0, ToQColor(surround));
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(QBrush(g));
  painter_.drawEllipse(r);
  painter_.setBrush(Qt::NoBrush);
}

void CalImageCanvas::DrawText(std::u16string_view text, const CalTextStyle& style, CalBoxF layout) {
  if (!IsActive() || text.empty()) return;
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("Arial")});
  font.setStyleHint(QFont::SansSerif);
  // Qt accepts only sizes above zero, so a size such as 0.3, which rounds to 0, is raised to 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.pixelSize))));
  painter_.setFont(font);
  painter_.setPen(ToQColor(style.color));
  const QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  const Qt::Alignment align = HorizontalFlag(style.horizontal) | VerticalFlag(style.vertical);
  // Only a layout with neither width nor height counts as a point. Such text is not wrapped; a
  // real box wraps at its width.
  if (layout.w <= 0.0f && layout.h <= 0.0f) {
    constexpr qreal kExtent = 4096;
    const QRectF r(BoxStart(layout.x, style.horizontal, kExtent), BoxStart(layout.y, style.vertical, kExtent), kExtent,
                   kExtent);
    painter_.drawText(r, static_cast<int>(align) | Qt::TextDontClip, s);
  } else {
    painter_.drawText(ToQRectF(layout), static_cast<int>(align) | Qt::TextWordWrap, s);
  }
}

// The canvas and the background are held by reference and must outlive the blitter.
CalImageBlitter::CalImageBlitter(CalImageCanvas& picture, const QImage& background, PresentFn present)
    : picture_(picture), background_(background), present_(std::move(present)) {}

void CalImageBlitter::Restore(const CalBox& region) { picture_.CopyFrom(background_, region); }

void CalImageBlitter::Present(const CalBox& region) {
  if (present_) present_(region);
}

}  // namespace cal
