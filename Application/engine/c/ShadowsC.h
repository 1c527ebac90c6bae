// Engine C's shadow stage: the blocked runs of each long-form group become
// Shadows whose two edges are placed between entries by the degrees of the
// beams at the run's ends (each entry carries its own interpolation steps),
// short gaps are closed, Shadows widened, and the groups with Shadows listed
// per axis, the first at the head and the rest busiest first.
#pragma once
#include <cstdint>

#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/c/StateC.h"

namespace engine::c {

// The fill bit on gaps of 1 or 2 free beams between long enough runs; true
// when a beam of the group is blocked (with none, nothing is filled).
bool FillShortGaps(LongScanGroup& g, EngineState& s, const std::uint8_t* image);
// 1 when the group has Shadows, else 0 (every beam blocked, or no room).
std::uint8_t ExtractGroupShadows(LongScanGroup& g, EngineState& s, const std::uint8_t* image);
// Kind 10: the first coordinate runs the other way.
std::uint8_t ExtractKind10Shadows(LongScanGroup& g, EngineState& s, const std::uint8_t* image);
void ExtractShadowsC(EngineState& s, const std::uint8_t* image);

// The group's start quad for one Shadow (axis 0 moves x, axis 1 moves y);
// an open end reaches past the active rectangle by the group's widening.
void MakeShadowQuad(int axis, ShadowQuad& q, const Shadow& sh, const LongScanGroup& g, const EngineState& s);

inline LongScanGroup* ShadowedHead(EngineState& s, int axis) {
  return StateArena(s.core).At(Ref<LongScanGroup>{s.core.groupsProcessed[axis].Off()});
}
inline LongScanGroup* ShadowedNext(EngineState& s, const LongScanGroup& g) {
  return StateArena(s.core).At(Ref<LongScanGroup>(g.shadowedNext));
}

}  // namespace engine::c
