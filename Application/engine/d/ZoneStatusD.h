// Engine D's answer of zone cells: which cells the device scans next.
#pragma once
#include <cstdint>

#include "engine/d/StateD.h"

namespace engine::d {

inline constexpr std::uint16_t kReleasedCellMs = 100;
inline constexpr std::int32_t kCrossedFlags = 16;  // row flag + column flag

// The cells around the live Tracks' outlines, those a released Track is
// heading for, and those the frame's unused strong Shadows cross; runs the
// cells' countdowns.
void ComputeZoneMask(std::uint32_t (&mask)[4], EngineState& s, const std::uint8_t* image);
// The last stage of the frame: the result zone mask (all ones when off,
// unchanged for 3 s after a beam reset, all ones when nothing is asked for).
void UpdateZoneStatus(EngineState& s, const std::uint8_t* image);

}  // namespace engine::d
