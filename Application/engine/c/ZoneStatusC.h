// Engine C's answer to the device: the status state (how fully to scan,
// from how crowded the crossings are), the full-scan flag, and the zone
// cells to scan next.
#pragma once
#include <cstdint>

#include "engine/stages/Candidates.h"
#include "engine/c/StateC.h"

namespace engine::c {

inline constexpr std::uint16_t kStatusHoldOff = 1000;     // ms
inline constexpr std::uint16_t kLostCellCountdown = 800;  // ms a lost Track keeps its cell
inline constexpr std::uint8_t kCrowdedCrossings = 7;

// The cells whose mask meets the incoming zone mask, in cell order.
void ListScannedCells(EngineState& s, const std::uint8_t* image);
// Whether the incoming zone mask meets every cell's mask: the device scanned
// the whole grid even though the bits no cell uses stay clear.
bool ScansEveryCell(EngineState& s, const std::uint8_t* image);
// From the area-ordered crossings; not run for a description with one axis.
void UpdateStatusState(const CandidateLink* first, EngineState& s);
void UpdateFullScanFlag(EngineState& s);
// The result zone mask from the Tracks' look-ahead points and the crossed
// rows and columns; runs the cells' countdowns.
void ComputeZoneMask(std::uint32_t (&mask)[4], EngineState& s, const std::uint8_t* image);
// The last stage of the frame.
void UpdateZoneStatus(EngineState& s, const std::uint8_t* image);

}  // namespace engine::c
