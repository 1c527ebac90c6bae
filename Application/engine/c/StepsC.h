// Engine C's allowance of work per frame and what each piece of work costs,
// in steps of about ten instructions (stages/FrameSteps.h).
#pragma once
#include <cstdint>

namespace engine::c {

// Twice the costliest frame of up to ten fingers, and a little over: that is
// the second frame after a start, at the series' work size (about 300,000
// steps; with room for all of it, that frame takes millions and is cut like
// crowded glass); a moving ten-finger frame takes about 32,000. Once the
// candidate and ghost stages have spent it, no further pair is made, no
// further piece cut, no further crossing or recovered touch made, as when
// the arena is full there. The relocation of unmatched Tracks has an
// allowance of its own.
inline constexpr std::uint32_t kFrameSteps = 640u << 10;

// A box tested against a Shadow's edges, or a Candidate looked at.
inline constexpr std::uint32_t kTestSteps = 3;
// A region cut by a Shadow's strip.
inline constexpr std::uint32_t kClipSteps = 145;
// Two Shadows' quads intersected, and the region they leave, if any, looked
// at and kept.
inline constexpr std::uint32_t kPairSteps = 50;
inline constexpr std::uint32_t kRegionSteps = 230;

}  // namespace engine::c
