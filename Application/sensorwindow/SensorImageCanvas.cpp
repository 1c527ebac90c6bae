#include "sensorwindow/SensorImageCanvas.h"

#include <QFontMetrics>
#include <QPen>
#include <QString>

namespace ui {
namespace {

QColor ToQColor(ViewColor c) { return QColor(c.r, c.g, c.b); }

QString ToQString(std::u16string_view s) { return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size())); }

// A path through the edge pixels left .. right - 1, top .. bottom - 1 (Qt
// strokes a rectangle one pixel wider and higher than its size).
QRect EdgeRect(const sensor::ViewRect& r) { return QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1); }

}  // namespace

QFont SensorImageCanvas::FontOf(ViewFont font) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  switch (font) {
    case ViewFont::Bold20: f.setPixelSize(20); f.setBold(true); break;
    case ViewFont::Normal16: f.setPixelSize(16); break;
    case ViewFont::Bold36: f.setPixelSize(36); f.setBold(true); break;
    case ViewFont::Bold48: f.setPixelSize(48); f.setBold(true); break;
  }
  return f;
}

ViewFonts::ViewFonts() {
  for (std::size_t i = 0; i < fonts.size(); ++i) fonts[i] = SensorImageCanvas::FontOf(static_cast<ViewFont>(i));
}

SensorImageCanvas::SensorImageCanvas(QImage& target, const QImage& picture)
    : m_picture(picture), m_ownFonts(std::in_place), m_fonts(&*m_ownFonts) {
  Begin(target);
}

SensorImageCanvas::SensorImageCanvas(QImage& target, const ViewFonts& fonts) : m_fonts(&fonts) { Begin(target); }

void SensorImageCanvas::Begin(QImage& target) {
  if (!target.isNull()) m_painter.begin(&target);
  if (m_painter.isActive()) {
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
  }
}

SensorImageCanvas::~SensorImageCanvas() {
  if (m_painter.isActive()) m_painter.end();
}

void SensorImageCanvas::UsePen(ViewColor pen, std::int32_t width) {
  QPen p(ToQColor(pen));
  p.setWidth(width);
  p.setJoinStyle(Qt::MiterJoin);
  p.setCapStyle(Qt::SquareCap);
  m_painter.setPen(p);
  m_painter.setBrush(Qt::NoBrush);
}

void SensorImageCanvas::Fill(ViewColor colour, const sensor::ViewRect& r) {
  if (!IsActive() || r.right <= r.left || r.bottom <= r.top) return;
  m_painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), ToQColor(colour));
}

void SensorImageCanvas::Frame(ViewColor pen, std::int32_t width, const sensor::ViewRect& r) {
  if (!IsActive()) return;
  UsePen(pen, width);
  m_painter.drawRect(EdgeRect(r));
}

void SensorImageCanvas::Line(ViewColor pen, std::int32_t width, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2) {
  if (!IsActive() || (x1 == x2 && y1 == y2)) return;
  if (width <= 1) {
    // A cosmetic aliased line with flat caps leaves out its end point, as the view expects.
    QPen p(ToQColor(pen));
    p.setWidth(0);
    p.setCapStyle(Qt::FlatCap);
    m_painter.setPen(p);
  } else {
    UsePen(pen, width);
  }
  m_painter.drawLine(x1, y1, x2, y2);
}

void SensorImageCanvas::Ellipse(ViewColor pen, std::int32_t width, const sensor::ViewRect& r) {
  if (!IsActive()) return;
  UsePen(pen, width);
  m_painter.setRenderHint(QPainter::Antialiasing, true);
  m_painter.drawEllipse(EdgeRect(r));
  m_painter.setRenderHint(QPainter::Antialiasing, false);
}

void SensorImageCanvas::Text(std::u16string_view text, ViewFont font, ViewColor colour, const sensor::ViewRect& r,
                             unsigned flags) {
  if (!IsActive()) return;
  m_painter.setFont(FontRef(font));
  m_painter.setPen(ToQColor(colour));
  int align = (flags & kTextCentre) != 0 ? Qt::AlignHCenter : Qt::AlignLeft;
  if ((flags & kTextMiddle) != 0) align |= Qt::AlignVCenter;
  else if ((flags & kTextBottom) != 0) align |= Qt::AlignBottom;
  else align |= Qt::AlignTop;
  if ((flags & kTextWrap) != 0) align |= Qt::TextWordWrap;
  else align |= Qt::TextSingleLine | Qt::TextDontClip;
  m_painter.drawText(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), align, ToQString(text));
}

std::int32_t SensorImageCanvas::LineHeight(ViewFont font) {
  return QFontMetrics(FontRef(font)).lineSpacing();
}

std::int32_t SensorImageCanvas::TextWidth(std::u16string_view text, ViewFont font) {
  return QFontMetrics(FontRef(font)).horizontalAdvance(ToQString(text));
}

std::int32_t SensorImageCanvas::WrappedHeight(std::u16string_view text, ViewFont font, std::int32_t width) {
  const QFontMetrics m(FontRef(font));
  const QRect r = m.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, ToQString(text));
  return std::max(r.height(), m.lineSpacing());
}

ViewSize SensorImageCanvas::PictureSize() {
  return m_picture.isNull() ? ViewSize{} : ViewSize{m_picture.width(), m_picture.height()};
}

void SensorImageCanvas::Picture(const sensor::ViewRect& r) {
  if (!IsActive() || m_picture.isNull()) return;
  m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  m_painter.drawImage(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), m_picture);
}

}  // namespace ui
