// Engine B's two-valued beam tracker: per beam a 16-bit reference that
// follows the clear reading, a release level taken when the beam blocks and
// a settling counter; the output is 0 (clear) or 128 (blocked) per beam.
#pragma once
#include <cstdint>

#include "engine/b/EngineStateB.h"

namespace engine::b {

inline constexpr std::int32_t kCounterLimit = 150;
inline constexpr std::int32_t kBlockDrop = 10;    // a drop of more blocks
inline constexpr std::int32_t kReleaseRise = 8;   // a rise of more releases
// A blocked beam's release level lies this far above its blocking reading: a
// level below it would release the beam on the least rise of noise.
inline constexpr std::int32_t kReleaseAbove = 8;
inline constexpr std::int32_t kUnstableAtOrBelow = 5;
inline constexpr std::int32_t kStableAbove = 200;
inline constexpr std::uint8_t kClearDegree = 0;
inline constexpr std::uint8_t kBlockedDegree = 128;

// The counter step from the frame interval in ms.
constexpr std::int32_t FrameStepB(std::int32_t interval) {
  return interval > 40 ? 20 : interval >= 3 ? interval / 2 : 1;
}

struct BinaryBeam {
  std::uint32_t word = 0;
  std::uint16_t release = 0;
  std::uint8_t degree = 0;
};

// One beam's update for reading r with counter step s.
BinaryBeam TrackBinaryBeam(std::uint32_t word, std::uint16_t release, std::uint16_t r, std::int32_t s);

// Every beam of the current frame; the output byte of beam i goes to data
// offset i, over readings already consumed.
void TrackBinaryBeams(EngineState& s);

}  // namespace engine::b
