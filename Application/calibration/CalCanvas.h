// The drawing surface of the calibration window's controls. Coordinates are
// pixels with y pointing down; angles are degrees, positive turning clockwise
// on screen (from 3 o'clock towards 6 o'clock). The window backs it with a
// QImage; tests record the calls.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace cal {

struct CalColor {
  std::uint8_t a, r, g, b;
  friend bool operator==(const CalColor&, const CalColor&) = default;
};

constexpr CalColor Black(int alpha) { return CalColor{static_cast<std::uint8_t>(alpha), 0, 0, 0}; }

// An integer rectangle: left, top, width, height.
struct CalBox {
  std::int32_t x, y, w, h;
  friend bool operator==(const CalBox&, const CalBox&) = default;
};

struct CalBoxF {
  float x, y, w, h;
  friend bool operator==(const CalBoxF&, const CalBoxF&) = default;
};

struct CalGradientStop {
  float position;  // 0..1
  CalColor color;
};

enum class CalAlign : std::uint8_t { Near, Center, Far };

struct CalTextStyle {
  float pixelSize;  // Arial, or the generic sans-serif family without it
  CalColor color;
  CalAlign horizontal;
  CalAlign vertical;  // alignment of the line box
};

class CalCanvas {
 public:
  virtual ~CalCanvas() = default;

  // A fresh drawing state: identity transform, no smoothing.
  virtual void Reset() = 0;
  virtual void SetSmoothing(bool highQuality) = 0;
  // Both apply in the current (already moved and turned) coordinates.
  virtual void Translate(float dx, float dy) = 0;
  virtual void Rotate(float degrees) = 0;
  virtual void ResetTransform() = 0;

  virtual void DrawLine(CalColor pen, float width, float x1, float y1, float x2, float y2) = 0;
  virtual void DrawEllipse(CalColor pen, float width, CalBoxF box) = 0;
  // The arc of the ellipse in `box` from startDeg over sweepDeg.
  virtual void DrawArc(CalColor pen, float width, CalBoxF box, float startDeg, float sweepDeg) = 0;
  // The outline covers box.x .. box.x + box.w (w + 1 pixels with width 1).
  virtual void DrawRect(CalColor pen, float width, CalBox box) = 0;
  virtual void FillRect(CalColor fill, CalBox box) = 0;
  // Forward diagonal: from the top-left corner towards the bottom-right one.
  virtual void FillRectDiagonal(CalBox box, std::span<const CalGradientStop> stops) = 0;
  // Fills the ellipse with `centre` at its middle blending into `surround` at its edge.
  virtual void FillEllipseGradient(CalBoxF box, CalColor centre, CalColor surround) = 0;
  // A layout box of zero size lays the text out from the point (x, y).
  virtual void DrawText(std::u16string_view text, const CalTextStyle& style, CalBoxF layout) = 0;
};

// Moves regions between the window's two pictures: Restore copies a region of
// the background into the picture being composed, Present copies a region of
// that picture onto the window.
class CalBlitter {
 public:
  virtual ~CalBlitter() = default;
  virtual void Restore(const CalBox& region) = 0;
  virtual void Present(const CalBox& region) = 0;
};

}  // namespace cal
