/*
 * Draws filled areas, frames, lines, ellipses, texts and one picture through a QPainter, and keeps
 * pens, text measures and laid-out glyphs in a ViewPaintCache. Painter and cache are each either
 * owned by the canvas or borrowed, depending on the constructor. Text looks up the slot of its
 * place, has LayOut fill it when the text changed, and then draws the stored glyph runs or falls
 * back to drawText. Without an active painter the drawing calls do nothing, while the measuring
 * calls still work.
 */
#include "sensorwindow/SensorImageCanvas.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPen>
#include <QString>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

namespace ui {
namespace {

QColor ToQColor(ViewColor c) { return QColor(c.r, c.g, c.b); }

// Into the string's own room: a string nothing else holds takes a changed text without allocating.
const QString& Assign(QString& to, std::u16string_view s) {
  to.resize(static_cast<qsizetype>(s.size()));
  std::copy(s.begin(), s.end(), reinterpret_cast<char16_t*>(to.data()));
  return to;
}

// A path through the edge pixels left .. right - 1, top .. bottom - 1 (Qt
// strokes a rectangle one pixel wider and higher than its size).
QRect EdgeRect(const sensor::ViewRect& r) { return QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1); }

// The right and bottom edges are exclusive: left 10 and right 20 give a width of 10, pixels 10 to
// 19.
QRect ToQRect(const sensor::ViewRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Middle wins when both middle and bottom are set. Wrapped text is clipped to its rectangle,
// single-line text is not; LayOut relies on these same bits.
int AlignOf(unsigned flags) {
  int align = (flags & kTextCentre) != 0 ? Qt::AlignHCenter : Qt::AlignLeft;
  if ((flags & kTextMiddle) != 0) align |= Qt::AlignVCenter;
  else if ((flags & kTextBottom) != 0) align |= Qt::AlignBottom;
  else align |= Qt::AlignTop;
  if ((flags & kTextWrap) != 0) align |= Qt::TextWordWrap;
  else align |= Qt::TextSingleLine | Qt::TextDontClip;
  return align;
}

}  // namespace

QFont SensorImageCanvas::FontOf(ViewFont font) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  switch (font) {
    case ViewFont::Bold20:
      f.setPixelSize(20);
      f.setBold(true);
      break;
    case ViewFont::Normal16: f.setPixelSize(16); break;
    case ViewFont::Bold36:
      f.setPixelSize(36);
      f.setBold(true);
      break;
    case ViewFont::Bold48:
      f.setPixelSize(48);
      f.setBold(true);
      break;
    case ViewFont::Normal12: f.setPixelSize(12); break;
    case ViewFont::Bold24:
      f.setPixelSize(24);
      f.setBold(true);
      break;
  }
  return f;
}

ViewPaintCache::ViewPaintCache() {
  // The index is cast to the enum, so the ViewFont values have to run from 0 without gaps; they
  // also index lineHeights_.
  for (std::size_t i = 0; i < fonts_.size(); ++i) fonts_[i] = SensorImageCanvas::FontOf(static_cast<ViewFont>(i));
  lineHeights_.fill(-1);
}

// The reference is good only until the next new pen, since the vector may move its entries;
// callers pass it straight to setPen. Width 0 is a key of its own, apart from width 1.
const QPen& ViewPaintCache::Pen(ViewColor colour, std::int32_t width) {
  for (const PenEntry& e : pens_)
    if (e.colour == colour && e.width == width) return e.pen;
  QPen p(QColor(colour.r, colour.g, colour.b));
  if (width == 0) {
    // A cosmetic aliased line with flat caps leaves out its end point, as the view expects.
    p.setWidth(0);
    p.setCapStyle(Qt::FlatCap);
  } else {
    p.setWidth(width);
    p.setJoinStyle(Qt::MiterJoin);
    p.setCapStyle(Qt::SquareCap);
  }
  pens_.push_back({colour, width, p});
  return pens_.back().pen;
}

// The key is the place, not the text, so a changed text reuses its slot and the room of its
// strings. The reference holds only until the next call, which may grow or clear the vector.
ViewPaintCache::TextSlot& ViewPaintCache::Slot(const sensor::ViewRect& r, ViewFont font, unsigned flags) {
  for (TextSlot& s : slots_)
    if (s.rect == r && s.font == font && s.flags == flags) return s;
  if (slots_.size() >= kMaxSlots) slots_.clear();
  TextSlot& s = slots_.emplace_back();
  s.rect = r;
  s.font = font;
  s.flags = flags;
  return s;
}

// When `measured` comes back false the entry already carries the text, so the caller must store
// the value at once; a later lookup would take it as known.
ViewPaintCache::Measure& ViewPaintCache::FindMeasure(ViewFont font, std::int32_t width, std::u16string_view text,
                                                     bool& measured) {
  ++tick_;
  Measure* oldest = nullptr;
  std::size_t kind = 0;
  for (Measure& m : measures_) {
    if (m.font != font || m.width != width) continue;
    if (m.text == text) {
      // A hit renews the entry, so texts asked for in every picture outlive those seen once.
      m.used = tick_;
      measured = true;
      return m;
    }
    ++kind;
    if (oldest == nullptr || m.used < oldest->used) oldest = &m;
  }
  measured = false;
  // The limit counts entries of the same font and width only. With 128 of them, the one used
  // longest ago is overwritten; other fonts and widths lose nothing.
  Measure& m = kind < kMeasuresPerKind || oldest == nullptr ? measures_.emplace_back() : *oldest;
  m.font = font;
  m.width = width;
  m.text.assign(text);
  m.used = tick_;
  return m;
}

// Members are initialised in the order of their declaration: ownPainter_ must stay declared before
// painter_, and ownCache_ before cache_, since the second of each pair refers to the first.
SensorImageCanvas::SensorImageCanvas(QImage& target, const QImage& picture)
    : ownPainter_(std::in_place),
      painter_(*ownPainter_),
      picture_(picture),
      ownCache_(std::in_place),
      cache_(&*ownCache_) {
  Begin(&target);
}

SensorImageCanvas::SensorImageCanvas(QImage& target, ViewPaintCache& cache)
    : ownPainter_(std::in_place), painter_(*ownPainter_), cache_(&cache) {
  Begin(&target);
}

// ownPainter_ stays empty, which is how the destructor knows to leave the painter active.
SensorImageCanvas::SensorImageCanvas(QPainter& active, ViewPaintCache& cache) : painter_(active), cache_(&cache) {
  Begin(nullptr);
}

// A borrowed painter keeps what the last picture left set: the hints are set
// again, and every drawing call sets its own pen, brush and font.
void SensorImageCanvas::Begin(QImage* target) {
  // A null image starts no painter, so IsActive() stays false.
  if (target != nullptr && !target->isNull()) painter_.begin(target);
  if (painter_.isActive()) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
}

SensorImageCanvas::~SensorImageCanvas() {
  if (ownPainter_ && painter_.isActive()) painter_.end();
}

// Raises the width to at least 1, because 0 would fetch the cosmetic pen meant for Line. The empty
// brush keeps frames and ellipses unfilled.
void SensorImageCanvas::UsePen(ViewColor pen, std::int32_t width) {
  painter_.setPen(cache_->Pen(pen, std::max(width, 1)));
  painter_.setBrush(Qt::NoBrush);
}

void SensorImageCanvas::Fill(ViewColor colour, const sensor::ViewRect& r) {
  if (!IsActive() || r.right <= r.left || r.bottom <= r.top) return;
  painter_.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), ToQColor(colour));
}

void SensorImageCanvas::Frame(ViewColor pen, std::int32_t width, const sensor::ViewRect& r) {
  if (!IsActive()) return;
  UsePen(pen, width);
  painter_.drawRect(EdgeRect(r));
}

void SensorImageCanvas::Line(ViewColor pen, std::int32_t width, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2) {
  // A line without length draws nothing at any width; the square caps of a wide pen would
  // otherwise leave a block.
  if (!IsActive() || (x1 == x2 && y1 == y2)) return;
  if (width <= 1) painter_.setPen(cache_->Pen(pen, 0));
  else UsePen(pen, width);
  painter_.drawLine(x1, y1, x2, y2);
}

void SensorImageCanvas::Ellipse(ViewColor pen, std::int32_t width, const sensor::ViewRect& r) {
  if (!IsActive()) return;
  UsePen(pen, width);
  // Smoothing is on for the ellipse alone; frames and thin lines need it off to land on whole
  // pixels.
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.drawEllipse(EdgeRect(r));
  painter_.setRenderHint(QPainter::Antialiasing, false);
}

void SensorImageCanvas::Text(std::u16string_view text, ViewFont font, ViewColor colour, const sensor::ViewRect& r,
                             unsigned flags) {
  if (!IsActive()) return;
  const int align = AlignOf(flags);
  ViewPaintCache::TextSlot& slot = cache_->Slot(r, font, flags);
  // Colour is not part of the slot, so the same text in another colour is drawn without a new
  // layout.
  if (!slot.ready || slot.text != text) {
    slot.text.assign(text);
    Assign(slot.qtext, text);
    // LayOut reads the font back from the painter, so it has to be set first.
    painter_.setFont(FontRef(font));
    LayOut(slot, align);
  }
  painter_.setPen(cache_->Pen(colour, 1));
  if (slot.laidOut) {
    for (const ViewPaintCache::TextSlot::Run& run : slot.runs)
      painter_.drawGlyphRun(QPointF(r.left, r.top) + run.origin, run.glyphs);
    return;
  }
  painter_.setFont(FontRef(font));
  painter_.drawText(ToQRect(r), align, slot.qtext);
}

// Lays the text out as QPainter::drawText(rect, align, text) does and keeps
// the glyph runs it would draw; the painter holds the text's font. A text
// drawText would clip, or whose characters it replaces, stays with drawText.
void SensorImageCanvas::LayOut(ViewPaintCache::TextSlot& slot, int align) {
  const QString& text = slot.qtext;
  // Set before the early returns: a text left to drawText is remembered as such and not tried
  // again until it changes.
  slot.ready = true;
  slot.laidOut = false;
  slot.runs.clear();
  for (const QChar ch : text)
    if (ch == u'\r' || ch == u'\n' || ch == u'\t' || ch == u'&' || ch.unicode() == 0x9c) return;
  const QRectF r(0, 0, slot.rect.right - slot.rect.left, slot.rect.bottom - slot.rect.top);
  if (text.isEmpty()) {
    slot.laidOut = true;
    return;
  }
  const QFont font = painter_.font();  // resolved against the image, as drawText uses it
  const bool wrap = (align & Qt::TextWordWrap) != 0, dontClip = (align & Qt::TextDontClip) != 0;
  const QFontMetricsF fm(font);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(painter_.layoutDirection());
  option.setAlignment(Qt::AlignLeft);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  // Without wrapping, the line is given 16777216 pixels, in practice no limit.
  const qreal lineWidth = wrap ? qMax<qreal>(0, r.width()) : 0x01000000;
  const qreal leading = fm.leading();
  qreal height = -leading, width = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    height += leading;
    height = qCeil(height);  // lines stand on whole pixels
    line.setPosition(QPointF(0, height));
    height += line.ascent() + line.descent();
    width = qMax(width, line.naturalTextWidth());
    if (!dontClip && height >= r.height()) break;
  }
  layout.endLayout();
  qreal yoff = 0;
  // A text 24 high in a rectangle of 40 moves down by 16 at the bottom, by 8 in the middle.
  if ((align & Qt::AlignBottom) != 0) yoff = r.height() - height;
  else if ((align & Qt::AlignVCenter) != 0) yoff = (r.height() - height) / 2;
  const qreal xoff = (align & Qt::AlignHCenter) != 0 ? (r.width() - width) / 2 : 0;
  // Glyph runs are drawn without clipping, so a wrapped text that does not fit entirely is left to
  // drawText. xoff, from the widest line, serves only this test.
  if (!dontClip && !r.contains(QRectF(xoff, yoff, width, height))) return;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    // Each line is centred by its own advance: in a width of 100, lines of 60 and 40 start at 20
    // and 30.
    const qreal x = (align & Qt::AlignHCenter) != 0 ? (r.width() - line.horizontalAdvance()) / 2 : 0;
    // The runs already contain the line's position within the layout, so the origin adds only the
    // alignment offset.
    for (const QGlyphRun& run : line.glyphRuns()) slot.runs.push_back({QPointF(x, yoff), run});
  }
  slot.laidOut = true;
}

std::int32_t SensorImageCanvas::LineHeight(ViewFont font) {
  std::int32_t& h = cache_->lineHeights_[static_cast<std::size_t>(font)];
  if (h < 0) h = QFontMetrics(FontRef(font)).lineSpacing();
  return h;
}

std::int32_t SensorImageCanvas::TextWidth(std::u16string_view text, ViewFont font) {
  bool measured = false;
  // The width key -1 marks single-line widths; wrapped heights are stored under the width they
  // were wrapped to.
  ViewPaintCache::Measure& m = cache_->FindMeasure(font, -1, text, measured);
  if (!measured) m.value = QFontMetrics(FontRef(font)).horizontalAdvance(Assign(cache_->scratch_, text));
  return m.value;
}

std::int32_t SensorImageCanvas::WrappedHeight(std::u16string_view text, ViewFont font, std::int32_t width) {
  bool measured = false;
  ViewPaintCache::Measure& m = cache_->FindMeasure(font, width, text, measured);
  if (!measured) {
    const QFontMetrics fm(FontRef(font));
    // The height of 1 << 20 leaves room for all lines, so only the width shapes the result.
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::AlignLeft | Qt::TextWordWrap,
                                    Assign(cache_->scratch_, text));
    // An empty text still counts as one line.
    m.value = std::max(r.height(), fm.lineSpacing());
  }
  return m.value;
}

ViewSize SensorImageCanvas::PictureSize() {
  return picture_.isNull() ? ViewSize{} : ViewSize{picture_.width(), picture_.height()};
}

void SensorImageCanvas::Picture(const sensor::ViewRect& r) {
  if (!IsActive() || picture_.isNull()) return;
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Scaled to fill the rectangle; its proportions are kept only if the caller chose r to match
  // PictureSize().
  painter_.drawImage(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), picture_);
}

}  // namespace ui
