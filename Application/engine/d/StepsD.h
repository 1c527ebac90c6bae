// Engine D's allowance of work a frame and what each kind of work costs.
#pragma once
#include <cstdint>

#include "engine/stages/FrameSteps.h"

namespace engine::d {

// The steps the localisation may spend in a frame, in steps of about ten
// instructions: about twice its costliest frame of up to ten fingers (about
// 855,000, ten fingers at the default work size, whose full arena leaves
// most Shadows to the leftover crossings). Crowded glass spends it in the
// grid, the refinement and the ghost passes.
inline constexpr std::uint32_t kFrameSteps = 1'750'000;
// The pairing's own allowance: ten fingers take at most about 800 steps,
// 30 separate spots about 2,600.
inline constexpr std::uint32_t kPairSteps = 1u << 12;
// A cell, a pair, a Track, a Shadow or a Candidate looked at.
inline constexpr std::uint32_t kLookSteps = 1;
// A Candidate's box measured against a Shadow or another box.
inline constexpr std::uint32_t kTestSteps = 3;
// A polygon cut, crossed or intersected, or a Candidate judged or finished.
inline constexpr std::uint32_t kClipSteps = 100;

}  // namespace engine::d
