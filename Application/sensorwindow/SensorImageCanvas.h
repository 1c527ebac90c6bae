// The Sensors Performance view's canvas on a QImage (the frame thread's
// layout, panel and frame images). One painter per image at a time.
#pragma once
#include <QFont>
#include <QImage>
#include <QPainter>
#include <array>
#include <optional>

#include "pagelogic/SensorCanvas.h"

namespace ui {

// The view's four fonts, made once by whoever paints many pictures with them.
struct ViewFonts {
  ViewFonts();
  std::array<QFont, 4> fonts;
};

class SensorImageCanvas final : public ViewCanvas {
 public:
  // `picture` is the connector board's image; a null image leaves it out.
  explicit SensorImageCanvas(QImage& target, const QImage& picture = QImage());
  // With fonts made once: a picture a frame builds no font.
  SensorImageCanvas(QImage& target, const ViewFonts& fonts);
  ~SensorImageCanvas() override;
  SensorImageCanvas(const SensorImageCanvas&) = delete;
  SensorImageCanvas& operator=(const SensorImageCanvas&) = delete;

  bool IsActive() const { return m_painter.isActive(); }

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
  const QFont& FontRef(ViewFont font) const { return m_fonts->fonts[static_cast<std::size_t>(font)]; }
  void Begin(QImage& target);
  QPainter m_painter;
  QImage m_picture;
  std::optional<ViewFonts> m_ownFonts;
  const ViewFonts* m_fonts;
};

}  // namespace ui
