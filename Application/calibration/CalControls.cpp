/*
 * Animates and paints the calibration window's targets, buttons and label, and copies changed
 * parts onto the window. Mouse handlers and text changes mark a control dirty, the step functions
 * advance it and mark it when its look changes, and the draw functions only read the result. The
 * two window functions fix the order: controls are stepped and the background restored before
 * anything is drawn, and the dirty flags are cleared only after drawing, because the region list
 * and unforced draws depend on them.
 */
#include "calibration/CalControls.h"

#include <algorithm>

namespace cal {
namespace {

std::u16string CutText(std::u16string_view t) { return std::u16string(t.substr(0, kCalTextMax)); }

// Fractions of an alpha are integer and truncate.
std::uint8_t AlphaOf(int alpha, int num) { return static_cast<std::uint8_t>(alpha * num / 255); }

constexpr CalColor kBackgroundGrey{255, 240, 240, 240};
constexpr CalColor kGridColor{100, 200, 200, 200};
constexpr CalColor kOuterFrame{230, 150, 150, 150};
constexpr CalColor kInnerFrame{250, 255, 255, 255};
constexpr std::int32_t kGridStep = 30;

void StepControls(CalControls& k) {
  k.label.StepFade();
  for (CalButton& b : k.buttons) b.StepLevel();
  for (CalTarget& t : k.targets) t.Animate();
}

void DrawControls(const CalControls& k, CalCanvas& canvas, bool force) {
  k.label.Draw(canvas, force);
  for (const CalButton& b : k.buttons) b.Draw(canvas, force);
  for (const CalTarget& t : k.targets) t.Draw(canvas, force);
}

void ClearDirty(CalControls& k) {
  k.label.dirty = 0;
  for (CalButton& b : k.buttons) b.dirty = 0;
  for (CalTarget& t : k.targets) t.dirty = 0;
}

}  // namespace

// ---- CalTarget ----

void CalTarget::Init(std::int32_t centreX, std::int32_t centreY, std::u16string_view text) {
  x = centreX;
  y = centreY;
  fullSize = kFullSize;
  size = kFullSize;
  label = std::u16string(text);
  shown = 0;
  state = CalTargetState::Waiting;
  // Alpha 5 is the resting value of a hidden target. Draw skips everything up to 15, so a new
  // target becomes visible on its second step after being shown.
  alpha = 5;
  markAlpha = 15;
  ringAngle = 0.0f;
  arcAngle = 0.0f;
}

void CalTarget::Animate() {
  if (shown) {
    alpha = static_cast<std::uint8_t>(std::min(255, alpha + 10));
    dirty = 1;  // it spins
  } else if (alpha > 5) {
    // A hidden target stays dirty while it fades, so its region is still restored once alpha is 15
    // or less and Draw paints nothing; this wipes the last visible picture.
    alpha = static_cast<std::uint8_t>(std::max(5, alpha - 10));
    dirty = 1;
  } else if (!dirty) {
    return;
  }

  // Pressed shrinks the ring from 180 by 4 a tick to 60 in 30 ticks, and the next tick turns it
  // Done. Waiting lets it grow back by 3 a tick, so a quick second press continues from the size
  // reached. Done leaves size and ringAngle alone and only fades the mark in, from 15 to 255 in 12
  // ticks.
  if (state == CalTargetState::Done) {
    markAlpha = static_cast<std::uint8_t>(std::min(255, markAlpha + 20));
  } else if (state == CalTargetState::Waiting || state == CalTargetState::Pressed) {
    if (state == CalTargetState::Waiting) {
      size = std::min(fullSize, size + 3);
    } else if (size < 61) {
      state = CalTargetState::Done;
    } else {
      size -= 4;
    }
    if (markAlpha > 15) markAlpha = static_cast<std::uint8_t>(std::max(15, markAlpha - 20));
    if (alpha >= 6) {
      // Spins faster as it shrinks.
      ringAngle -= static_cast<float>(fullSize - size) * 10.0f / static_cast<float>(fullSize) + 3.0f;
      if (ringAngle < -360.0f) ringAngle += 360.0f;
    }
  }

  if (alpha > 5) {
    arcAngle += 10.0f;
    if (arcAngle > 360.0f) arcAngle -= 360.0f;
  }
}

void CalTarget::Draw(CalCanvas& c, bool force) const {
  if (!dirty && !force) return;
  if (alpha <= 15) return;
  const int a = alpha;
  c.Reset();
  c.Translate(static_cast<float>(x), static_cast<float>(y));

  if (!label.empty()) {
    const CalColor leader = Black(AlphaOf(a, 150));
    c.DrawLine(leader, 1.0f, 0, 0, 35, -35);
    c.DrawLine(leader, 1.0f, 36, -35, 40, -35);
    c.DrawText(label, {11.0f, Black(AlphaOf(a, 50)), CalAlign::Near, CalAlign::Center}, {41, -36, 0, 0});
    c.DrawText(label, {11.0f, leader, CalAlign::Near, CalAlign::Center}, {40, -35, 0, 0});
  }

  c.SetSmoothing(true);
  c.FillEllipseGradient({-8, -8, 16, 16}, Black(a), Black(AlphaOf(a, 30)));
  const CalColor ring = Black(AlphaOf(a, 50));
  c.DrawEllipse(ring, 5.0f, {-11, -11, 22, 22});
  c.DrawEllipse(ring, 3.0f, {-11, -11, 22, 22});

  if (markAlpha > 15) {
    const int m = markAlpha;
    const CalColor pen = Black(AlphaOf(m, a));
    // The brackets close in from 34 to 30 as the mark fades in.
    const float k = static_cast<float>(((2550 - m * 10) / 255 + 60) / 2);
    // Four quarter turns add up to 360 degrees, so the transform is back where it was before the
    // arcs are turned.
    for (int i = 0; i < 4; ++i) {
      c.DrawLine(pen, 2.0f, k - 10, k, k, k);
      c.DrawLine(pen, 2.0f, k, k - 10, k, k - 1);
      c.Rotate(90.0f);
    }
  }

  c.Rotate(arcAngle);
  const CalColor arc = Black(AlphaOf(a, 220));
  for (int i = 0; i < 4; ++i) {
    c.DrawArc(arc, 2.0f, {-18, -18, 36, 36}, 5.0f, 80.0f);
    c.Rotate(90.0f);
  }

  // The transform still holds arcAngle; starting again from the centre lets the ring turn by
  // ringAngle alone.
  c.ResetTransform();
  c.Translate(static_cast<float>(x), static_cast<float>(y));
  c.Rotate(ringAngle);
  const CalColor tick = Black(AlphaOf(a, 230));
  const float r = static_cast<float>(size / 2);
  for (int angle = 0; angle < 360; angle += 10) {
    if (angle % 90 == 0) {
      c.DrawLine(tick, 2.0f, r - 10, 0, r, 0);
    } else {
      c.DrawLine(tick, 1.0f, r - 5, 0, r, 0);
    }
    c.Rotate(10.0f);
  }
  c.ResetTransform();
}

CalBox CalTarget::Region() const {
  // The full ring reaches 90 pixels either side of the centre, which makes 181 pixels, from x - 90
  // to x + 90.
  const std::int32_t side = fullSize + 1;
  return {x - side / 2, y - side / 2, side, side};
}

// ---- CalButton ----

void CalButton::Init(std::u16string_view text, std::int32_t l, std::int32_t t, std::function<void()> action) {
  caption = CutText(text);
  left = l;
  top = t;
  width = kWidth;
  height = kHeight;
  // Contains uses right and bottom, while drawing uses width and height, so moving or resizing a
  // button must update all of them together.
  right = l + kWidth;
  bottom = t + kHeight;
  state = CalButtonState::Normal;
  fontSize = 12.0f;
  color = Black(255);
  level = 120;
  onClick = std::move(action);
}

// Moves level towards a value per state: 50 for Normal, 100 for Hover, and a jump to 250 for
// Pressed. Levels stay multiples of 10, so Hover lands exactly on 100; a level such as 95 would
// swing between 95 and 105 and keep the button dirty.
void CalButton::StepLevel() {
  const std::uint8_t before = level;
  switch (state) {
    case CalButtonState::Normal:
      if (level > 50) level = static_cast<std::uint8_t>(level - 10);
      break;
    case CalButtonState::Hover:
      if (level < 100) {
        level = static_cast<std::uint8_t>(level + 10);
      } else if (level > 100) {
        level = static_cast<std::uint8_t>(level - 10);
      }
      break;
    case CalButtonState::Pressed:
      if (level < 250) level = 250;
      break;
  }
  if (level != before) dirty = 1;
}

void CalButton::Draw(CalCanvas& c, bool force) const {
  if (!dirty && !force) return;
  const int A = color.a;
  if (A < 16) return;
  c.Reset();

  const CalBox inner{left + 2, top + 2, width - 5, height - 5};
  CalColor solid;
  int g;
  // A pressed button is tinted with its own text colour. Otherwise the fill is black and follows
  // level: at full opacity, level 100 gives alpha 39, and 19 for the sheen.
  if (level >= 250) {
    solid = CalColor{AlphaOf(A, 20), color.r, color.g, color.b};
    g = AlphaOf(A, 20);
  } else {
    solid = Black(AlphaOf(A, level * 100 / 255));
    g = AlphaOf(A, level * 50 / 255);
  }
  c.FillRect(solid, inner);
  const CalGradientStop sheen[2] = {{0.0f, Black(g)}, {1.0f, CalColor{static_cast<std::uint8_t>(g), 255, 255, 255}}};
  c.FillRectDiagonal(inner, sheen);

  const float fx = static_cast<float>(left);
  const float fy = static_cast<float>(top);
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  c.DrawText(caption, {fontSize, Black(AlphaOf(A, 50)), CalAlign::Center, CalAlign::Center}, {fx + 1, fy + 1, fw, fh});
  c.DrawText(caption, {fontSize, color, CalAlign::Center, CalAlign::Center}, {fx, fy, fw, fh});

  // An outline covers one pixel more than its width, so width - 1 keeps the outermost frame inside
  // Region().
  c.DrawRect(Black(20), 1.0f, {left, top, width - 1, height - 1});
  c.DrawRect(Black(40), 1.0f, {left + 1, top + 1, width - 3, height - 3});
  c.DrawRect(color, 1.0f, inner);
}

bool CalButton::Contains(std::int32_t px, std::int32_t py) const {
  return px >= left && px < right && py >= top && py < bottom;
}

bool CalButton::OnMouseDown(std::int32_t px, std::int32_t py) {
  if (!Contains(px, py)) return false;
  state = CalButtonState::Pressed;
  dirty = 1;
  return true;
}

// A pressed button ignores movement, even when the cursor leaves it; the release decides whether
// it was a click.
void CalButton::OnMouseMove(std::int32_t px, std::int32_t py) {
  const bool inside = Contains(px, py);
  if (inside && state == CalButtonState::Normal) {
    state = CalButtonState::Hover;
    dirty = 1;
  } else if (!inside && state == CalButtonState::Hover) {
    state = CalButtonState::Normal;
    dirty = 1;
  }
}

void CalButton::OnMouseUp(std::int32_t px, std::int32_t py) {
  if (!Contains(px, py)) {
    if (state != CalButtonState::Normal) {
      state = CalButtonState::Normal;
      dirty = 1;
    }
    return;
  }
  if (state == CalButtonState::Pressed) {
    state = CalButtonState::Hover;
    dirty = 1;
    // The action may rebuild the area and with it this button: run a copy,
    // and touch nothing of this afterwards.
    const std::function<void()> action = onClick;
    if (action) action();
  } else if (state == CalButtonState::Normal) {
    // The press began elsewhere, so the release only starts hovering and runs no action.
    state = CalButtonState::Hover;
    dirty = 1;
  }
}

// ---- CalLabel ----

void CalLabel::Init(std::u16string_view t, std::int32_t left, std::int32_t top) {
  text = CutText(t);
  x = left;
  y = top;
  width = kWidth;
  height = kHeight;
  fontSize = 16.0f;
  color = Black(255);
  fade = 255;
}

void CalLabel::SetText(std::u16string_view t) {
  text = CutText(t);
  dirty = 1;
  fade = 5;
}

void CalLabel::StepFade() {
  if (fade >= 255) return;
  fade = static_cast<std::uint8_t>(std::min(255, fade + 10));
  dirty = 1;
}

void CalLabel::Draw(CalCanvas& c, bool force) const {
  if (!dirty && !force) return;
  if (color.a < 16) return;
  c.Reset();
  // An empty text paints nothing, but a dirty label's region is still restored, which removes the
  // old text.
  if (text.empty()) return;
  const CalColor ink{AlphaOf(fade, color.a), color.r, color.g, color.b};
  c.DrawText(text, {fontSize, ink, CalAlign::Center, CalAlign::Near},
             {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)});
}

// ---- the window's picture ----

void DrawCalBackground(CalCanvas& c, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  c.Reset();
  const CalGradientStop grey[4] = {
      {0.0f, kBackgroundGrey}, {0.2f, kBackgroundGrey}, {0.5f, kBackgroundGrey}, {1.0f, kBackgroundGrey}};
  c.FillRectDiagonal({0, 0, width, height}, grey);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Half the remainder goes in front of the first line: width 1000 leaves 10, so the lines run
  // from 5 to 995.
  for (std::int32_t gx = (width % kGridStep) / 2; gx < width; gx += kGridStep) {
    c.DrawLine(kGridColor, 1.0f, static_cast<float>(gx), 0, static_cast<float>(gx), h);
  }
  for (std::int32_t gy = (height % kGridStep) / 2; gy < height; gy += kGridStep) {
    c.DrawLine(kGridColor, 1.0f, 0, static_cast<float>(gy), w, static_cast<float>(gy));
  }
  c.DrawRect(kOuterFrame, 1.0f, {0, 0, width - 1, height - 1});
  c.DrawRect(kInnerFrame, 1.0f, {1, 1, width - 3, height - 3});
}

void RedrawCalWindow(CalControls& k, CalCanvas& picture, CalBlitter& blitter, std::int32_t width, std::int32_t height) {
  const CalBox whole{0, 0, width, height};
  blitter.Restore(whole);
  StepControls(k);
  // Even a forced draw leaves out a freshly built target: the step has raised its alpha from 5 to
  // 15 at most, which Draw still skips.
  DrawControls(k, picture, true);
  ClearDirty(k);
  blitter.Present(whole);
}

void UpdateCalWindow(CalControls& k, CalCanvas& picture, CalBlitter& blitter) {
  StepControls(k);
  CalBox regions[1 + 2 + 4];
  int n = 0;
  if (k.label.dirty) regions[n++] = k.label.Region();
  for (const CalButton& b : k.buttons) {
    if (b.dirty) regions[n++] = b.Region();
  }
  for (const CalTarget& t : k.targets) {
    if (t.dirty) regions[n++] = t.Region();
  }
  // All regions are restored before any control is drawn, and presented only after the drawing:
  // regions may overlap, and a later restore would erase a neighbour already painted.
  for (int i = 0; i < n; ++i) blitter.Restore(regions[i]);
  DrawControls(k, picture, false);
  for (int i = 0; i < n; ++i) blitter.Present(regions[i]);
  ClearDirty(k);
}

}  // namespace cal
