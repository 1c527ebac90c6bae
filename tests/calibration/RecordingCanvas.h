// A CalCanvas and CalBlitter that record every call, in one shared log, so
// tests can check what was drawn, restored and presented, and in which order.
#pragma once
#include <string>
#include <vector>

#include "calibration/CalCanvas.h"

namespace caltest {

// One shape holds every operation, so what the numbers mean depends on `op`; fields an operation
// has no use for keep their defaults.
struct CanvasCall {
  std::string op;
  cal::CalColor color{};
  // Pen width for outlines; a "diagonal" call keeps its number of gradient stops here instead.
  float width = 0.0f;
  // A box comes first as x, y, w, h; an arc adds its start and sweep, a "diagonal" its stop
  // positions.
  std::vector<float> n;  // coordinates, angles
  std::u16string text;
  cal::CalTextStyle style{};
};

class RecordingCanvas final : public cal::CalCanvas, public cal::CalBlitter {
 public:
  std::vector<CanvasCall> calls;

  std::vector<CanvasCall> Calls(const std::string& op) const {
    std::vector<CanvasCall> out;
    for (const CanvasCall& c : calls) {
      if (c.op == op) out.push_back(c);
    }
    return out;
  }
  // Ask only for operations that record at least four numbers: `n` is read without a size check,
  // so "reset" or "translate" must not be passed. The casts drop fractions (10.7 becomes 10).
  std::vector<cal::CalBox> Boxes(const std::string& op) const {
    std::vector<cal::CalBox> out;
    for (const CanvasCall& c : Calls(op)) {
      out.push_back(
          {static_cast<int>(c.n[0]), static_cast<int>(c.n[1]), static_cast<int>(c.n[2]), static_cast<int>(c.n[3])});
    }
    return out;
  }
  // Calls that put pixels on the canvas.
  static bool IsDraw(const std::string& op) {
    // These names must match the strings passed to Add; a new drawing operation left out here
    // would be missed by DrawCount.
    return op == "line" || op == "ellipse" || op == "arc" || op == "rect" || op == "fill" || op == "diagonal" ||
           op == "gradientEllipse" || op == "text";
  }
  std::size_t DrawCount() const {
    std::size_t k = 0;
    for (const CanvasCall& c : calls) k += IsDraw(c.op) ? 1 : 0;
    return k;
  }

  // Recorded like the other calls; it does not empty the log.
  void Reset() override { Add("reset"); }
  void SetSmoothing(bool high) override { Add("smoothing", {}, 0, {high ? 1.0f : 0.0f}); }
  void Translate(float dx, float dy) override { Add("translate", {}, 0, {dx, dy}); }
  void Rotate(float degrees) override { Add("rotate", {}, 0, {degrees}); }
  void ResetTransform() override { Add("resetTransform"); }
  void DrawLine(cal::CalColor pen, float width, float x1, float y1, float x2, float y2) override {
    Add("line", pen, width, {x1, y1, x2, y2});
  }
  void DrawEllipse(cal::CalColor pen, float width, cal::CalBoxF b) override {
    Add("ellipse", pen, width, {b.x, b.y, b.w, b.h});
  }
  void DrawArc(cal::CalColor pen, float width, cal::CalBoxF b, float start, float sweep) override {
    Add("arc", pen, width, {b.x, b.y, b.w, b.h, start, sweep});
  }
  void DrawRect(cal::CalColor pen, float width, cal::CalBox b) override { Add("rect", pen, width, Nums(b)); }
  void FillRect(cal::CalColor fill, cal::CalBox b) override { Add("fill", fill, 0, Nums(b)); }
  void FillRectDiagonal(cal::CalBox b, std::span<const cal::CalGradientStop> stops) override {
    std::vector<float> n = Nums(b);
    for (const cal::CalGradientStop& s : stops) n.push_back(s.position);
    // With three stops `n` holds 4 + 3 = 7 numbers, `color` is the first stop's and `width`
    // becomes 3.
    CanvasCall& c = Add("diagonal", stops.empty() ? cal::CalColor{} : stops.front().color, 0, n);
    c.width = static_cast<float>(stops.size());
    for (const cal::CalGradientStop& s : stops) stopColors.push_back(s.color);
  }
  void FillEllipseGradient(cal::CalBoxF b, cal::CalColor centre, cal::CalColor surround) override {
    // Of the surround colour only the alpha is kept, as the fifth number.
    Add("gradientEllipse", centre, 0, {b.x, b.y, b.w, b.h, static_cast<float>(surround.a)});
  }
  void DrawText(std::u16string_view text, const cal::CalTextStyle& style, cal::CalBoxF b) override {
    CanvasCall& c = Add("text", style.color, 0, {b.x, b.y, b.w, b.h});
    // Copied, because the view's characters may be gone when a test reads the log.
    c.text = std::u16string(text);
    c.style = style;
  }
  void Restore(const cal::CalBox& r) override { Add("restore", {}, 0, Nums(r)); }
  void Present(const cal::CalBox& r) override { Add("present", {}, 0, Nums(r)); }

  // Runs on across all diagonal fills: after fills of 2 and 3 stops, the second's colours start at
  // index 2. Clearing `calls` leaves it as it is.
  std::vector<cal::CalColor> stopColors;

 private:
  static std::vector<float> Nums(const cal::CalBox& b) {
    return {static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.w), static_cast<float>(b.h)};
  }
  // The returned reference lets a caller fill in further fields, but only until the next Add,
  // whose push_back may move the records.
  CanvasCall& Add(std::string op, cal::CalColor color = {}, float width = 0, std::vector<float> n = {}) {
    calls.push_back(CanvasCall{std::move(op), color, width, std::move(n), {}, {}});
    return calls.back();
  }
};

}  // namespace caltest
