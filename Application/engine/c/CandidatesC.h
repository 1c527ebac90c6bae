// Engine C's axis candidates: the Shadows of an axis's leading groups become
// Candidates (one group: each Shadow alone; two: where their Shadows cross,
// the unused solid ones alone), kept only where the device scanned, and the
// axis-0 Candidates dropped that nothing on axis 1 supports.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Candidates.h"
#include "engine/c/StateC.h"

namespace engine::c {

// The third family's pair: its second count byte counts the Shadows that are
// not dark.
struct PairCountsNotDark {
  static bool Counts(const Shadow& sh) { return (sh.flags & shadowflag::kWeak) == 0; }
};
Candidate* NewCandidatePair(Shadow& a, Shadow& b, EngineArena& arena);

// Strict overlap with the scan area of a cell the device scanned this frame,
// or with the active rectangle when there is no zone grid.
bool IsInScannedArea(const Box& box, EngineState& s, const std::uint8_t* image);
// A Candidate of one Shadow (axis 0 or 1), or none.
Candidate* NewShadowCandidate(int axis, Shadow& sh, EngineState& s, const std::uint8_t* image);

Ref<Candidate> SingleGroupCandidates(int axis, LongScanGroup& g, EngineState& s, const std::uint8_t* image);
Ref<Candidate> TwoGroupCandidates(int axis, LongScanGroup& g1, LongScanGroup& g2, EngineState& s,
                                  const std::uint8_t* image);
// The axis's list from its leading groups (axis 0: only kinds 0 to 3); the
// first listed group not used.
LongScanGroup* FirstGroupCandidates(int axis, EngineState& s, const std::uint8_t* image);
// Axis-0 Candidates without an axis-1 Candidate near them and without an
// exclusive Shadow are dropped; then axis-1 ones without a partner likewise.
void PairAxes(EngineState& s);

}  // namespace engine::c
