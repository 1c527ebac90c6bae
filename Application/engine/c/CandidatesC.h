// Engine C's axis candidates: the Shadows of an axis's leading groups become
// Candidates (one group: each Shadow alone; two: where their Shadows cross,
// the unused solid ones alone; a third cuts those and crosses what is left),
// kept only where the device scanned; the axis-0 Candidates dropped that
// nothing on axis 1 supports; the rest confirmed by the later groups of the
// axis and the weak ones eliminated. Also the zone rows and columns the first
// groups' Shadows cross, and the nearest Shadow to a box.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/FrameSteps.h"
#include "engine/c/StateC.h"

namespace engine::c {

#pragma pack(push, 1)
// A piece of a Candidate cut by one Shadow while a group confirms (low end).
struct HitC {
  LeRef<Polygon> polygon;
  LeRef<Shadow> shadow;
  LeRef<HitC> next;
};
// The Shadow of a group nearest to a box (a 12-byte top record).
struct NearestShadowC {
  LeRef<Shadow> shadow;
  LeRef<LongScanGroup> group;
  Le<std::int32_t> gap;
};
#pragma pack(pop)
static_assert(sizeof(HitC) == 12);
static_assert(sizeof(NearestShadowC) == kRecord12Size);

// Engine C's members for the shared piece and pruning templates
// (AxisCandidatesOf.h): 12-byte hits without an area; the second count byte
// counts the Shadows that are not dark; a split copy lists its hit's Shadow
// first.
struct CandidateLayoutC {
  using Piece = HitC;
  static constexpr bool kPieceArea = false;
  static constexpr bool kPieceShadowLeads = true;
  static constexpr bool kDropsLoneOpenWeakPiece = false;
  static bool Supports(const Shadow& sh) { return (sh.flags & shadowflag::kWeak) == 0; }
  // More than 3 exclusive Shadows stay; 1 to 3 when exclusive + non-dark
  // reach the misses (twice them with the box centre in the inner area);
  // none when non-dark Shadows outnumber twice the misses.
  static bool Stays(const Candidate& c, EngineStateCore& s);
};

// The group's Shadows at the detail level's colours (kinds 0 and 7 too, the
// outline at every level, kind-7 triangles at open low ends).
void DrawGroupShadows(LongScanGroup& g, EngineState& s, drawing::DisplayList* list);

// The third family's pair: its second count byte counts the Shadows that are
// not dark.
using PairCountsNotDark = PairCountsNotWeak;
Candidate* NewCandidatePair(Shadow& a, Shadow& b, EngineArena& arena);

// Strict overlap with the scan area of a cell the device scanned this frame,
// or with the active rectangle when there is no zone grid.
bool IsInScannedArea(const Box& box, EngineState& s, const std::uint8_t* image);
// A Candidate of one Shadow (axis 0 or 1), or none.
Candidate* NewShadowCandidate(int axis, Shadow& sh, EngineState& s, const std::uint8_t* image);

Ref<Candidate> SingleGroupCandidates(int axis, LongScanGroup& g, EngineState& s, const std::uint8_t* image,
                                     drawing::DisplayList* list = nullptr);
// Within the frame's steps: once they are spent no further pair is made
// and no further piece cut, as when no record can be had.
Ref<Candidate> TwoGroupCandidates(int axis, LongScanGroup& g1, LongScanGroup& g2, EngineState& s,
                                  const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);
// The pairs of g1 and g2 cut by g3's Shadows, with the crossings of g3's
// Shadows with what the cuts left of g2 and g1, and g3's unused ones alone.
Ref<Candidate> ThreeGroupCandidates(int axis, LongScanGroup& g1, LongScanGroup& g2, LongScanGroup& g3, EngineState& s,
                                    const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);
// The axis's list from its leading groups (axis 0: only kinds 0 to 3); the
// first listed group not used. Within the frame's steps, or a whole allowance.
LongScanGroup* FirstGroupCandidates(int axis, EngineState& s, const std::uint8_t* image, drawing::DisplayList* list,
                                    FrameSteps& steps);
LongScanGroup* FirstGroupCandidates(int axis, EngineState& s, const std::uint8_t* image,
                                    drawing::DisplayList* list = nullptr);
// Axis-0 Candidates without an axis-1 Candidate near them and without an
// exclusive Shadow are dropped; then axis-1 ones without a partner likewise.
void PairAxes(EngineState& s);

// Each group from `first` on cuts the axis's Candidates into hits, which
// then replace them; the weak ones are eliminated after the last group.
// Spent steps cut no further hit, as a full arena does; without steps, a
// whole allowance.
Ref<Candidate> ConfirmCandidates(int axis, LongScanGroup* first, EngineState& s, drawing::DisplayList* list,
                                 FrameSteps& steps);
Ref<Candidate> ConfirmCandidates(int axis, LongScanGroup* first, EngineState& s, drawing::DisplayList* list = nullptr);
Ref<Candidate> SplitConfirmedCandidates(Ref<Candidate> list, EngineState& s);
Ref<Candidate> EliminateWeakCandidates(Ref<Candidate> list, EngineState& s);

// The row and column flags of the zone cells that the first groups'
// Shadows cross (all of an axis without Shadows on it).
void MarkCrossedRowsColumns(LongScanGroup* axis0, LongScanGroup* axis1, EngineState& s, const std::uint8_t* image);

// The group's Shadow nearest to the box within 4u, or none (nothing near,
// or no room).
NearestShadowC* NearestShadowX(const Box& box, LongScanGroup& g, EngineState& s);
NearestShadowC* NearestShadowY(const Box& box, LongScanGroup& g, EngineState& s);

}  // namespace engine::c
