// The engines' diagnostic picture of a frame in the display list: zone
// cells, touch rectangles and the Shadows of the groups the candidate stage
// takes up. Each step draws nothing below its detail level.
#pragma once
#include <cstdint>

#include "engine/EngineState.h"
#include "engine/ScanSections.h"

namespace drawing {
class DisplayList;
}

namespace engine {

namespace colour {
inline constexpr std::uint32_t kDeviceCell = 0xD0FFFF00u;
inline constexpr std::uint32_t kDeviceAndResultCell = 0xD000FF00u;
inline constexpr std::uint32_t kOwnCell = 0x50A0A0A0u;
inline constexpr std::uint32_t kTouchRect = 0xFF00FF00u;
inline constexpr std::uint32_t kShadowWeak2 = 0x9FFF0000u;
inline constexpr std::uint32_t kShadow2 = 0x9F000000u;
inline constexpr std::uint32_t kShadowWeak = 0x1FFF0000u;
inline constexpr std::uint32_t kShadow = 0x1F000000u;
inline constexpr std::uint32_t kOpenEnd = 0x08FF0000u;
}  // namespace colour

// Engine A (level 4): cells re-derived from the active area, in the device
// or own zone mask's colour.
void DrawZoneCellsA(EngineStateA& s, drawing::DisplayList& list);
// Engine H (level 4): each cell's own rectangle and 128-bit mask from its
// record in the image.
void DrawZoneCellsH(EngineStateH& s, const std::uint8_t* image, drawing::DisplayList& list);
// Level 2 or more: the MaxContacts text, then the rectangle.
void DrawTouchRects(EngineStateCore& s, drawing::DisplayList& list);
// One group's Shadows by level; writes the corners into the group's outline.
void DrawShadowQuads(ScanGroup& g, EngineStateCore& s, drawing::DisplayList& list);

}  // namespace engine
