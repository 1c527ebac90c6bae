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
void CrossFirstGroups(ScanGroupG& first, ScanGroupG& second, EngineState& s);
void RefineWithGroup(ScanGroupG& g, EngineState& s, drawing::DisplayList* list);
// Strong Shadows of the ring used by this Candidate alone.
std::uint8_t CountExclusiveG(EngineArena& a, const CandidateG& c);
void PruneCandidates(EngineState& s);
// Unlinked already: Polygon, cells and record back, its Shadows' users lowered.
void FreeCandidateG(CandidateG& c, EngineState& s);
void DrawCandidatePolygons(EngineState& s, std::uint32_t colour, drawing::DisplayList* list);

// The first half (shadows, crossing, refinement); the low end comes back at its end.
void BuildCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

}  // namespace engine::g
