// The drawing surface of the Sensors Performance view. Coordinates are
// pixels, y down; rectangles are left, top, right, bottom with the right and
// bottom edges outside, as the view's records keep them. The window backs it
// with a QImage; tests record the calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sensor/SensorView.h"

namespace ui {

struct ViewColor {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const ViewColor&, const ViewColor&) = default;
};

namespace viewcolor {
inline constexpr ViewColor kRed{255, 0, 0};
inline constexpr ViewColor kGreen{0, 200, 0};
inline constexpr ViewColor kBlue{0, 0, 200};
inline constexpr ViewColor kGrey{150, 150, 150};
inline constexpr ViewColor kDarkGrey{62, 62, 62};
inline constexpr ViewColor kOrange{255, 128, 0};
inline constexpr ViewColor kDarkRed{200, 0, 0};
inline constexpr ViewColor kBlack{0, 0, 0};
inline constexpr ViewColor kWhite{255, 255, 255};
inline constexpr ViewColor kButtonFace{240, 240, 240};
inline constexpr ViewColor kBadBoard{230, 0, 0};
inline constexpr ViewColor kCircle{250, 0, 0};
inline constexpr ViewColor kBracket{30, 30, 30};
inline constexpr ViewColor kConnectorCount{0, 0, 220};
inline constexpr ViewColor kErrorFrame{100, 100, 100};
}  // namespace viewcolor

// The view's fonts, all Arial; the last two stand in for the 16- and
// 36-pixel ones where the frame leaves the texts little room.
enum class ViewFont : std::uint8_t { Bold20, Normal16, Bold36, Bold48, Normal12, Bold24 };
inline constexpr std::size_t kViewFontCount = 6;

enum ViewTextFlags : unsigned {
  kTextLeft = 0,
  kTextCentre = 1,  // centred across the rectangle
  kTextMiddle = 2,  // one line, centred in the rectangle's height
  kTextBottom = 4,  // one line, at the rectangle's bottom
  kTextWrap = 8,    // broken at word boundaries to the rectangle's width
};

struct ViewSize {
  std::int32_t width = 0, height = 0;
};

class ViewCanvas {
 public:
  virtual ~ViewCanvas() = default;
  virtual void Fill(ViewColor colour, const sensor::ViewRect& r) = 0;
  // An outline with a pen of `width` pixels centred on the edge pixels
  // (left .. right - 1, top .. bottom - 1); no fill.
  virtual void Frame(ViewColor pen, std::int32_t width, const sensor::ViewRect& r) = 0;
  // From (x1, y1) up to, not including, (x2, y2).
  virtual void Line(ViewColor pen, std::int32_t width, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2) = 0;
  // The ellipse inside the rectangle's edge pixels; no fill.
  virtual void Ellipse(ViewColor pen, std::int32_t width, const sensor::ViewRect& r) = 0;
  virtual void Text(std::u16string_view text, ViewFont font, ViewColor colour, const sensor::ViewRect& r,
                    unsigned flags) = 0;
  // A line's advance: the font's height plus its leading.
  virtual std::int32_t LineHeight(ViewFont font) = 0;
  // The width of the text on one line.
  virtual std::int32_t TextWidth(std::u16string_view text, ViewFont font) = 0;
  // The height of the text broken to `width` pixels.
  virtual std::int32_t WrappedHeight(std::u16string_view text, ViewFont font, std::int32_t width) = 0;
  // The connector board's picture; a size of 0 when there is none.
  virtual ViewSize PictureSize() = 0;
  virtual void Picture(const sensor::ViewRect& r) = 0;
};

}  // namespace ui
