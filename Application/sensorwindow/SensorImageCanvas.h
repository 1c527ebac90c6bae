// The Sensors Performance view's canvas on a QImage (the frame thread's
// layout, panel and frame images). One painter per image at a time.
#pragma once
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPen>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pagelogic/SensorCanvas.h"

namespace ui {

// What pictures painted one after another keep between them: the view's
// fonts, pens, measures and texts as laid out, so a picture whose texts did
// not change lays none out and builds no pen. One thread paints with it at a time.
class ViewPaintCache {
 public:
  ViewPaintCache();
  const QFont& Font(ViewFont font) const { return fonts_[static_cast<std::size_t>(font)]; }

 private:
  friend class SensorImageCanvas;
  struct PenEntry {
    ViewColor colour;
    std::int32_t width = 0;  // 0: the cosmetic line with flat caps
    QPen pen;
  };
  // A text at one place of the picture, as drawText(rect, flags) lays it out.
  struct TextSlot {
    sensor::ViewRect rect;
    ViewFont font = ViewFont::Bold20;
    unsigned flags = 0;
    std::u16string text;
    bool ready = false;    // text is laid out
    bool laidOut = false;  // false: drawText itself draws it (a clipped or special text)
    QString qtext;         // its room kept, so a changed text is copied without allocating
    struct Run {
      QPointF origin;  // from the rectangle's top left
      QGlyphRun glyphs;
    };
    std::vector<Run> runs;
  };
  // TextWidth (width -1) and WrappedHeight results.
  struct Measure {
    ViewFont font = ViewFont::Bold20;
    std::int32_t width = 0;
    std::u16string text;
    std::int32_t value = 0;
    std::uint64_t used = 0;
  };
  // Texts move with the layout of a run; past this many places the cache starts over.
  static constexpr std::size_t kMaxSlots = 256;
  // Measures of one font and width: a text that changes every frame takes
  // the place of the one measured longest ago, not of the steady ones.
  static constexpr std::size_t kMeasuresPerKind = 128;

  const QPen& Pen(ViewColor colour, std::int32_t width);
  TextSlot& Slot(const sensor::ViewRect& r, ViewFont font, unsigned flags);
  // The measure of the text, or the entry to fill with it (measured = false).
  Measure& FindMeasure(ViewFont font, std::int32_t width, std::u16string_view text, bool& measured);

  std::array<QFont, kViewFontCount> fonts_;
  std::array<std::int32_t, kViewFontCount> lineHeights_;  // -1 until measured
  std::vector<PenEntry> pens_;
  std::vector<TextSlot> slots_;
  std::vector<Measure> measures_;
  std::uint64_t tick_ = 0;
  QString scratch_;  // a text being measured
};

class SensorImageCanvas final : public ViewCanvas {
 public:
  // `picture` is the connector board's image; a null image leaves it out.
  explicit SensorImageCanvas(QImage& target, const QImage& picture = QImage());
  // With a cache kept between pictures: an unchanged text is not laid out again.
  SensorImageCanvas(QImage& target, ViewPaintCache& cache);
  // Through a painter kept active on its image between pictures (a painter's
  // start allocates); the canvas leaves it active.
  SensorImageCanvas(QPainter& active, ViewPaintCache& cache);
  ~SensorImageCanvas() override;
  SensorImageCanvas(const SensorImageCanvas&) = delete;
  SensorImageCanvas& operator=(const SensorImageCanvas&) = delete;

  bool IsActive() const { return painter_.isActive(); }

  void Fill(ViewColor colour, const sensor::ViewRect& r) override;
  void Frame(ViewColor pen, std::int32_t width, const sensor::ViewRect& r) override;
  void Line(ViewColor pen, std::int32_t width, std::int32_t x1, std::int32_t y1, std::int32_t x2,
            std::int32_t y2) override;
  void Ellipse(ViewColor pen, std::int32_t width, const sensor::ViewRect& r) override;
  void Text(std::u16string_view text, ViewFont font, ViewColor colour, const sensor::ViewRect& r,
            unsigned flags) override;
  std::int32_t LineHeight(ViewFont font) override;
  std::int32_t TextWidth(std::u16string_view text, ViewFont font) override;
  std::int32_t WrappedHeight(std::u16string_view text, ViewFont font, std::int32_t width) override;
  ViewSize PictureSize() override;
  void Picture(const sensor::ViewRect& r) override;

  // The view's font: Arial (or the sans-serif family standing in for it) at a pixel height.
  static QFont FontOf(ViewFont font);

 private:
  void UsePen(ViewColor pen, std::int32_t width);
  const QFont& FontRef(ViewFont font) const { return cache_->Font(font); }
  void Begin(QImage* target);
  void LayOut(ViewPaintCache::TextSlot& slot, int align);
  std::optional<QPainter> ownPainter_;  // none: a borrowed one
  QPainter& painter_;
  QImage picture_;
  std::optional<ViewPaintCache> ownCache_;
  ViewPaintCache* cache_;
};

}  // namespace ui
