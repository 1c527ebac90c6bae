// Engine B's shadow stage: the runs of blocked beams of each scan group as
// Shadows, edged between beams by the degrees at the run's ends, short gaps
// between long runs closed, narrow Shadows widened to two pitches, and the
// groups with Shadows listed per axis, solid ones first.
//
// Where a beam lies: beam k of a group occupies its element's band, from
// start + k (u + gap) on, and the boundary between two neighbours is the
// middle of the gap between them, start + k (u + gap) - gap / 2. A lone
// blocked beam then gives a Shadow centred on the beam itself.
#pragma once
#include <cstdint>

#include "engine/stages/ShadowExtract.h"
#include "engine/b/EngineStateB.h"

namespace engine::b {

// The low edge of a group's first beam on each side.
std::int32_t FirstBoundary(std::int32_t start, const EngineStateCore& s);

// The hard bit on clear gaps of 1 to 3 beams between long enough runs.
void FillShadowGaps(ScanGroup& g, EngineState& s, const std::uint8_t* image);
// False when every beam of the group is blocked or a Shadow found no room.
bool ExtractGroupShadows(ScanGroup& g, EngineState& s, const std::uint8_t* image);
// Every group of both axes, and the two shadowed-group lists.
void ExtractShadowsB(EngineState& s, const std::uint8_t* image);

// The axis's shadowed-group list.
inline ScanGroup* ShadowedHead(EngineState& s, int axis) {
  return StateArena(s.core).At(Ref<ScanGroup>{s.core.groupsProcessed[axis].Off()});
}
inline Shadow* FirstShadowOf(EngineState& s, const ScanGroup& g) {
  return Ref<Shadow>(g.lastShadow) ? StateArena(s.core).At(Ref<Shadow>(g.firstShadow)) : nullptr;
}

}  // namespace engine::b
