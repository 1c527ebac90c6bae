// Dialog units to pixels: x * base width / 4, y * base height / 8, rounded the
// way dialog templates always were (half away from zero).
#pragma once

namespace ui {

struct DialogBaseUnits {
  int cx;  // average character width of the dialog font, pixels
  int cy;  // character height of the dialog font, pixels
};

constexpr int MulDivRound(int v, int mul, int div) {
  const long long p = static_cast<long long>(v) * mul;
  return static_cast<int>(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}
constexpr int DluToPxX(int dlu, DialogBaseUnits b) { return MulDivRound(dlu, b.cx, 4); }
constexpr int DluToPxY(int dlu, DialogBaseUnits b) { return MulDivRound(dlu, b.cy, 8); }

// Average width from the advance of "A-Za-z" (52 letters), rounded.
constexpr int AverageCharWidth(int advanceOf52Letters) { return (advanceOf52Letters / 26 + 1) / 2; }

}  // namespace ui
