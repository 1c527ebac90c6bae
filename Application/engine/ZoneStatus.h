// Engine A's answer to the device (the StatusWord: scan level and zone-cell
// mask) and the position mapping of the calibration areas and shortcut icons.
#pragma once
#include <cstdint>

#include "engine/EngineParams.h"
#include "engine/EngineState.h"
#include "engine/TrackRecord.h"

namespace engine {

// The cells to scan next (bit k + 1 for cell k); runs the cells' countdowns.
std::uint32_t ZoneCellMask(EngineStateA& s);
// The last stage of engine A's frame: own zone mask and StatusWord.
void UpdateZoneStatusA(EngineStateA& s);

// Writes the area's mapped x, mapped y and distance; false (nothing written)
// for an area with a zero length or half length.
bool MapToCalArea(std::int32_t x, std::int32_t y, CalArea& area);
// The best CalRect-made area for the point, blended with its near rivals; none without areas.
CalArea* FindCalArea(std::int32_t x, std::int32_t y, EngineStateA& s);
// Sets the Track's icon-group and icon bytes from its current position; the
// icon's entry in the parameter block `params`, or null. Without any
// CalRect-made area the group stays 0 outside the icon groups.
const std::uint8_t* LocateIcon(TrackA& t, EngineStateA& s, const std::uint8_t* params);

}  // namespace engine
