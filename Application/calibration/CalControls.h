// The calibration window's own controls: four spinning targets, two buttons
// and a centre label over a light grid. Each is a plain record with an
// initialiser, a per-tick step and a draw onto a CalCanvas; a dirty flag per
// control lets the 33 ms tick redraw only what changed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "calibration/CalCanvas.h"

namespace cal {

inline constexpr std::size_t kCalTextMax = 256;  // longer captions and label texts are cut

enum class CalTargetState : std::uint8_t { Waiting = 1, Pressed = 2, Done = 3 };
enum class CalButtonState : std::uint8_t { Normal = 1, Pressed = 2, Hover = 3 };

struct CalTarget {
  static constexpr std::int32_t kFullSize = 180;

  std::uint8_t dirty = 0;
  std::int32_t x = 0, y = 0;  // centre, window coordinates
  std::int32_t fullSize = 0;
  std::u16string label;
  std::uint8_t shown = 0;
  CalTargetState state{};
  std::int32_t size = 0;       // diameter of the tick ring
  std::uint8_t alpha = 0;      // 5..255
  std::uint8_t markAlpha = 0;  // 15..255
  float ringAngle = 0.0f;
  float arcAngle = 0.0f;

  void Init(std::int32_t centreX, std::int32_t centreY, std::u16string_view text);
  void Animate();
  // Draws only when dirty or forced, and only while visible (alpha above 15).
  void Draw(CalCanvas& canvas, bool force) const;
  // The square restored and copied when the target is dirty.
  CalBox Region() const;
};

struct CalButton {
  static constexpr std::int32_t kWidth = 150;
  static constexpr std::int32_t kHeight = 25;

  std::uint8_t dirty = 0;
  std::u16string caption;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t width = 0, height = 0;
  CalButtonState state{};
  float fontSize = 0.0f;
  CalColor color{};
  std::uint8_t level = 0;
  std::function<void()> onClick;  // run when a pressed button is released inside it

  void Init(std::u16string_view text, std::int32_t l, std::int32_t t, std::function<void()> action = {});
  void StepLevel();
  void Draw(CalCanvas& canvas, bool force) const;
  // Left and top edges inside, right and bottom outside.
  bool Contains(std::int32_t px, std::int32_t py) const;
  // A press inside makes the button pressed; true when it did.
  bool OnMouseDown(std::int32_t px, std::int32_t py);
  // Normal buttons under the cursor hover; hovering ones left by it turn normal.
  void OnMouseMove(std::int32_t px, std::int32_t py);
  // May run the click action, which may rebuild this very button.
  void OnMouseUp(std::int32_t px, std::int32_t py);
  CalBox Region() const { return {left, top, width, height}; }
};

struct CalLabel {
  static constexpr std::int32_t kWidth = 400;
  static constexpr std::int32_t kHeight = 65;

  std::uint8_t dirty = 0;
  std::u16string text;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  float fontSize = 0.0f;
  CalColor color{};
  std::uint8_t fade = 0;

  void Init(std::u16string_view t, std::int32_t left, std::int32_t top);
  // The new text fades in from 5.
  void SetText(std::u16string_view t = {});
  void StepFade();
  void Draw(CalCanvas& canvas, bool force) const;
  CalBox Region() const { return {x, y, width, height}; }
};

// The controls of one calibration area.
struct CalControls {
  CalLabel label;
  CalButton buttons[2];
  CalTarget targets[4];
};

// The background of a width x height area: uniform grey, grid, two frames.
void DrawCalBackground(CalCanvas& background, std::int32_t width, std::int32_t height);

// Full redraw after an area is built: the whole background is restored, every
// control drawn and the whole picture presented.
void RedrawCalWindow(CalControls& controls, CalCanvas& picture, CalBlitter& blitter, std::int32_t width,
                     std::int32_t height);

// The per-tick redraw: steps every control, then restores, draws and presents
// only the regions of dirty controls.
void UpdateCalWindow(CalControls& controls, CalCanvas& picture, CalBlitter& blitter);

}  // namespace cal
