// Engine B's two-valued beam tracker: per beam a 16-bit reference that
// follows the clear reading, a release level taken when the beam blocks and
// a settling counter; the output is 0 (clear) or 128 (blocked) per beam.
#pragma once
#include <cstdint>

#include "engine/b/EngineStateB.h"

namespace engine::b {

inline constexpr std::int32_t kCounterLimit = 150;
// A drop of more blocks. A blocked beam's release level is the reading below
// which it blocked (its clear reference less the drop); it releases only
// above that level, on both edges of a finger alike:
// released 8 above its lowest reading, the beam a finger starts to leave
// comes free while still nearly covered and stays clear with its reference
// there, so a moving finger's Shadow ran ahead of it and stayed ahead once
// the finger stopped.
inline constexpr std::int32_t kBlockDrop = 10;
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
