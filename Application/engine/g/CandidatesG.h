// Engine G's shadows and candidates. Its Shadow, Candidate, ring cell and
// piece are the ring-candidate records it shares with engine F (F's "hard"
// bit is G's weak bit, so a closed Shadow there is a strong one here); the
// refinement record and its hits are G's own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Record.h"
#include "engine/stages/RingCandidates.h"
#include "engine/g/StepsG.h"
#include "engine/g/StateG.h"

namespace engine::g {

using ShadowG = ringcand::ShadowF;
using CandidateG = ringcand::CandidateF;
using RingCellG = ringcand::RingCellF;
using PieceG = ringcand::PieceF;

#pragma pack(push, 1)
struct RefineHitG;
// One Shadow of a refining group: how far the Candidates it meets reach past
// it below and above (kAlignGapUnset: none), its width, and its hits.
struct RefineRecordG {
  Le<std::int16_t> lowGap, highGap;
  Le<std::int16_t> width;  // far minus near edge on side 1; kAlignGapUnset when open
  std::uint8_t pad[2];
  LeRef<RefineHitG> hits;
  LeRef<Shadow> shadow;
  LeRef<RefineRecordG> previous;
};
struct RefineHitG {
  Le<std::int16_t> overhang;
  std::uint8_t pad[2];
  LeRef<CandidateG> candidate;
  LeRef<RefineHitG> next;
};
#pragma pack(pop)
static_assert(sizeof(RefineRecordG) == 20);
static_assert(sizeof(RefineHitG) == 12);

// D's alignment with G's records: open Shadows stay, MergeGap is the limit.
struct AlignG {
  using Record = RefineRecordG;
  static constexpr bool kMovesOpen = false;
  static std::int32_t ClusterLimit(const EngineState& st) { return st.mergeGap; }
};

// Which of a Shadow's edges a refining group measures and clips by: an open
// high end keeps the first edge only, an open low end the second.
enum class Edges { Both, First, Second };

// A refining Shadow's quad as bounds: the reach across the strip (x on
// axis 0) of the edges it measures by, over the span of the side coordinate
// where both edge lines are defined. Only where every bound is a 15-bit
// value, so that the box measures compute without 16-bit wrap inside the
// span; else the span is empty.
struct StripExtentG {
  std::int32_t low = 0, high = 0, spanLow = 1 << 20, spanHigh = -(1 << 20);
};
StripExtentG StripExtentOf(int axis, Edges e, const ShadowQuad& q);
// A box as a strip of the axis sees it: its reach across [lo, hi] and its
// span along the sides [sLo, sHi]. A box the bounds cannot judge (turned
// round, or reaching past 15 bits across) lies in no span.
struct AlongBoxG {
  std::int16_t lo = 0, hi = 0, sLo = -32768, sHi = -32768;
};
AlongBoxG AlongBoxOf(int axis, const Box& b);
// True only where the box measure finds the box wholly outside the strip:
// a box inside the span and wholly beyond the reach.
inline bool OutsideStrip(const AlongBoxG& b, const StripExtentG& x) {
  return b.sLo >= x.spanLow && b.sHi <= x.spanHigh && (b.hi < x.low || b.lo > x.high);
}

// The ShadowGroupList through shadowedNext from the core's first
// processed-group slot; the CandidateList from its first candidate slot.
ScanGroupG* ShadowGroupHead(EngineState& s);
ScanGroupG* NextShadowGroup(EngineState& s, const ScanGroupG& g);
LeRef<CandidateG>& CandidateListOf(EngineState& s);
ShadowG* FirstShadowOf(EngineState& s, const ScanGroupG& g);
std::int32_t ShadowCountOf(const ScanGroupG& g);

// The extractors: 1 when the group is processed (perhaps with no Shadow), 0
// when every beam is blocked or the arena ran out.
std::uint8_t ExtractPlainShadows(ScanGroupG& g, EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
std::uint8_t ExtractKind9Shadows(ScanGroupG& g, EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
std::uint8_t ExtractKind10Shadows(ScanGroupG& g, EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
std::uint8_t ExtractSubBeamShadows(ScanGroupG& g, EngineState& s, const std::uint8_t* image,
                                   drawing::DisplayList* list);
void ExtractShadows(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
void DrawShadowQuads(ScanGroupG& g, EngineState& s, drawing::DisplayList* list);

CandidateG* NewCandidate(ShadowG& sh, EngineArena& a);
CandidateG* NewAxis0Candidate(ShadowG& sh, EngineState& s);
CandidateG* NewAxis1Candidate(ShadowG& sh, EngineState& s);
void BuildSingleGroupCandidates(ScanGroupG& g, EngineState& s);
void CrossFirstGroups(ScanGroupG& first, ScanGroupG& second, EngineState& s, FrameSteps& steps);
void RefineWithGroup(ScanGroupG& g, EngineState& s, drawing::DisplayList* list, FrameSteps& steps);
// Strong Shadows of the ring used by this Candidate alone.
std::uint8_t CountExclusiveG(EngineArena& a, const CandidateG& c);
void PruneCandidates(EngineState& s);
// Unlinked already: Polygon, cells and record back, its Shadows' users lowered.
void FreeCandidateG(CandidateG& c, EngineState& s);
void DrawCandidatePolygons(EngineState& s, std::uint32_t colour, drawing::DisplayList* list);

// The first half (shadows, crossing, refinement); the low end comes back at
// its end. Spends from `steps`; without them, from a whole frame's allowance.
void BuildCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);
void BuildCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

}  // namespace engine::g
