// Engine G's own steps of the touch output: how the smoothed output point S
// follows the filter's point P through the hold radius.
#pragma once
#include <cstdint>

#include "engine/stages/BeamTracker.h"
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

}  // namespace engine::g
