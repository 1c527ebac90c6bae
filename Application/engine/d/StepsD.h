// Engine D's allowance of work a frame and what each kind of work costs.
#pragma once
#include <cstdint>

#include "engine/stages/FrameSteps.h"

namespace engine::d {

// The steps the localisation may spend in a frame, in steps of about ten
// instructions. Ten fingers laid out evenly take at most about 660,000 at the
// default work size, whose full arena leaves most Shadows to the leftover
// crossings, and under 80,000 where the arena holds the frame; 30 separate
// spots take about 480,000. Nine or ten fingers laid at random there take
// 600,000 to well over 850,000: the full arena already loses touches, and a
// smaller allowance would lose more, so it holds half such frames whole.
// Crowded glass spends it in the grid, the refinement and the ghost passes,
// in about 4 ms.
inline constexpr std::uint32_t kFrameSteps = 860'000;
// The pairing's own allowance: ten fingers take at most about 800 steps,
// 30 separate spots about 2,600.
inline constexpr std::uint32_t kPairSteps = 1u << 12;
// A cell, a pair, a Track, a Shadow or a Candidate looked at.
inline constexpr std::uint32_t kLookSteps = 1;
// A Candidate's box measured against a Shadow or another box.
inline constexpr std::uint32_t kTestSteps = 3;
// A Candidate passed over after a group's refinement: its pieces applied,
// its Track mark, its key sorted with the others' and its judging.
inline constexpr std::uint32_t kListSteps = 32;
// A polygon cut, crossed or intersected, or a Candidate judged or finished.
inline constexpr std::uint32_t kClipSteps = 100;
// A polygon clipped by a strip whose edge lines its box lies off: copied
// whole, or dropped.
inline constexpr std::uint32_t kCopySteps = 40;

}  // namespace engine::d
