// Engine G's own steps of the touch output: how the smoothed output point S
// follows the filter's point P through the hold radius, and how that radius
// follows the speed.
#pragma once
#include <cstdint>

#include "engine/stages/BeamTracker.h"
#include "engine/stages/JumpTrackerOf.h"
#include "engine/g/PoliciesG.h"
#include "engine/g/StateG.h"
#include "engine/g/TrackG.h"

namespace engine::g {

inline constexpr std::uint8_t kMaxHoldGain = 128;
inline constexpr std::uint8_t kFastNodeFlags = 15;  // a node flags byte above this: the hold is wider

// P outside the hold radius: the limited target L is P drawn back onto the
// radius and a long way to it goes through an intermediate point; inside it
// the hold gain grows and L is drawn back only while the radius shrinks with
// the gain. S then moves halfway to L and is emitted. `emit(x, y)` takes each
// output point.
template <typename Emit>
void ApplyOutputStep(TrackG& t, const EngineState& s, const std::uint8_t* image, Emit emit) {
  auto length = [&](std::int64_t dx, std::int64_t dy) {
    return std::int64_t{VectorLengthOf<VectorLengthSecond>(Low32(dx), Low32(dy), s.core, image)};
  };
  const std::int64_t px = t.outputX, py = t.outputY;
  std::int64_t sx = t.smoothX, sy = t.smoothY;
  std::int64_t lx = t.limitedX, ly = t.limitedY;
  const std::int64_t r = t.holdRadius;
  std::int64_t e = length(px - sx, py - sy);
  if (e > r) {
    t.holdGain = 0;
    if (r > 0) {
      // e > r > 0 here.
      lx = px - (px - sx) * r / e;
      ly = py - (py - sy) * r / e;
      e = length(lx - sx, ly - sy);
    } else {
      lx = px;
      ly = py;
    }
    if (e > s.filterReach) {
      const std::int64_t mx = (sx + 2 * ((sx + (sx + t.lastStepX + lx) / 2) / 2)) / 3;
      const std::int64_t my = (sy + 2 * ((sy + (sy + t.lastStepY + ly) / 2) / 2)) / 3;
      emit(Low16(mx), Low16(my));
      sx = mx;
      sy = my;
    }
  } else {
    const std::int32_t gain = t.holdGain + t.previousStepTime;
    t.holdGain = static_cast<std::uint8_t>(gain > kMaxHoldGain ? kMaxHoldGain : gain);
    std::int64_t m = s.filterHalf;
    if (t.previousFlags > kFastNodeFlags) m *= 2;
    if (r > m) {
      const std::int64_t o = r - (((r - m) * t.holdGain) >> 7);
      // o >= m >= 0, so e > 0 when o < e.
      if (o < e) {
        lx = px - (px - sx) * o / e;
        ly = py - (py - sy) * o / e;
      }
    }
  }
  const std::int64_t nx = (sx + lx) / 2, ny = (sy + ly) / 2;
  t.limitedX = Low16(lx);
  t.limitedY = Low16(ly);
  t.lastStepX = Low16(nx - sx);
  t.lastStepY = Low16(ny - sy);
  t.smoothX = Low16(nx);
  t.smoothY = Low16(ny);
  emit(static_cast<std::int16_t>(t.smoothX), static_cast<std::int16_t>(t.smoothY));
}

// The hold radius a speed v asks for: (B - v) x (3u/2) / B below B = 30u/d,
// else 0; with B = 0 (30u < d) there is no hold.
inline std::int64_t HoldRadiusFor(std::int64_t v, const EngineState& s) {
  const std::int64_t b = s.filterStep2;
  if (b <= 0 || v >= b) return 0;
  return (b - v) * s.filterReach2 / b;
}

template <class Filter>
void TrackLayoutG::OutputStep(Filter& f, TrackG& t) {
  ApplyOutputStep(t, f.st, f.image, [&](std::int16_t x, std::int16_t y) { f.EmitOutputPoint(x, y, t); });
}

// While the history fills: the speed over this step (per 8 ms instead of 32
// for a node seen by one axis only) sets the radius, the step's time and
// flags become the previous ones.
template <class Filter>
void TrackLayoutG::ShortHistoryStep(Filter& f, TrackG& t, int n, std::int32_t mean) {
  const std::int64_t per = t.nodeFlags >= 16 ? 8 : 32;
  const std::int64_t k = HoldRadiusFor(std::int64_t{mean} * per / Filter::Div(t.stepTime), f.st);
  t.holdRadius = Clamp16(n == 1 ? k : (k + 2 * std::int64_t{t.holdRadius}) / 3);
  t.previousStepTime = t.stepTime;
  t.previousFlags = t.nodeFlags;
}

// A full history: the radius follows the mean speed over the last two steps,
// a quarter of it after a node seen by one axis only.
template <class Filter>
void TrackLayoutG::FullHistoryStep(Filter& f, TrackG& t, std::int32_t mean, std::int32_t tm) {
  const std::int64_t v = std::int64_t{mean} * 32 / Filter::Div(tm), old = t.holdRadius;
  if (t.previousFlags < 16) t.holdRadius = Clamp16((HoldRadiusFor(v, f.st) + 2 * old) / 3);
  else if (v / 4 >= f.st.filterStep2) t.holdRadius = Clamp16(2 * old / 3);
  else t.holdRadius = Clamp16((HoldRadiusFor(v / 4, f.st) + 2 * old) / 3);
  t.previousFlags = t.nodeFlags;
}

}  // namespace engine::g
