// Integer helpers the trackers and the track links share.
#pragma once
#include <cstdint>

namespace engine {

// The running step estimate toward a new step g.
constexpr std::int64_t NextStepEstimate(std::int64_t old, std::int64_t g) {
  return old < g ? (2 * g + old) / 3 : (3 * g + old) / 4;
}

// i16 fields take values clamped to their range, never wrapped.
constexpr std::int16_t Clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
constexpr std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
constexpr std::int64_t SqDist(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const std::int64_t dx = x0 - x1, dy = y0 - y1;
  return dx * dx + dy * dy;
}
// Per-axis shift of a kept box toward a box: 0 when one spans the other on
// that axis, else the edge difference of smaller magnitude.
constexpr std::int32_t BoxShift(std::int32_t keptMin, std::int32_t keptMax, std::int32_t min, std::int32_t max) {
  if ((keptMin <= min && keptMax >= max) || (min <= keptMin && max >= keptMax)) return 0;
  const std::int32_t lo = min - keptMin, hi = max - keptMax;
  return (lo < 0 ? -lo : lo) <= (hi < 0 ? -hi : hi) ? lo : hi;
}

}  // namespace engine
