// Engine E's shadow stage: the second family's run walk with a clear beam's
// degree shared by the runs on both sides of it, each Shadow widened on each
// side within a quarter of the gap to its neighbours, and every group that is
// not wholly blocked listed per axis in chain order.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/e/StateE.h"

namespace engine::e {

// False when every beam of the group is blocked or a Shadow found no room;
// the group then has no Shadows this frame.
bool ExtractGroupShadows(ScanGroup& g, EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
// The group's Shadows by detail level (engine B's drawing).
void DrawGroupShadows(ScanGroup& g, EngineState& s, drawing::DisplayList* list);

// The axis's shadowed-group list.
inline ScanGroup* ShadowedHead(EngineState& s, int axis) {
  return StateArena(s.core).At(Ref<ScanGroup>{s.core.groupsProcessed[axis].Off()});
}
inline Shadow* FirstShadowOf(EngineState& s, const ScanGroup& g) {
  return Ref<Shadow>(g.lastShadow) ? StateArena(s.core).At(Ref<Shadow>(g.firstShadow)) : nullptr;
}

}  // namespace engine::e
