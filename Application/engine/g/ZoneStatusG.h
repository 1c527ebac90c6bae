// Engine G's answer to the device: the scan level (ModeWord) and the zone
// cells (ZoneBits) it wants scanned next.
#pragma once
#include <cstdint>

#include "engine/g/StateG.h"

namespace engine::g {

namespace mode_word {
inline constexpr std::uint32_t kEveryLevel = 0xE0000000u;  // after a beam reset
inline constexpr std::uint32_t kUpToLevel2 = 0x40000000u;
inline constexpr std::uint32_t kUpToLevel1 = 0x20000000u;
inline constexpr std::uint32_t kLevel0 = 0;
}  // namespace mode_word

inline constexpr std::uint16_t kReleasedCellMs = 500;
inline constexpr std::int32_t kCrossedFlags = 16;  // row flag + column flag

// The cells the live Tracks' predictions fall in, those of just released
// Tracks (for 500 ms) and those crossed by unused Shadows on both axes; runs
// the cells' countdowns. Cell k at bit k + 1; 0 when no cell qualifies.
std::uint32_t UpdateZoneCells(EngineState& s, const std::uint8_t* image);
// The last stage of the frame: the ModeWord from how crowded the touch area
// is and how the Tracks rest, then the ZoneBits.
void UpdateZoneStatus(EngineState& s, const std::uint8_t* image);

}  // namespace engine::g
