// Engine F's shadows and candidates: the ring-candidate records it shares
// with engine G (stages/RingCandidates.h) and the stage's routines.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/FrameSteps.h"
#include "engine/stages/RingCandidates.h"
#include "engine/f/StateF.h"

namespace engine::f {

using ringcand::CandidateF;
using ringcand::CentreF;
using ringcand::CentreOf;
using ringcand::CentreRef;
using ringcand::CountSharedShadows;
using ringcand::MergeShadowRings;
using ringcand::SetCentreRef;
using ringcand::UserCellF;
namespace match_f = ringcand::match_f;
using ringcand::ForEachCell;
using ringcand::NewCandidatePair;
using ringcand::PairRingF;
using ringcand::PieceF;
using ringcand::PutFirstInRing;
using ringcand::RingCellF;
using ringcand::ShadowF;
using ringcand::UnlinkCandidate;
namespace shadowf = ringcand::shadowf;

// The stage's lists: the ShadowGroupList through the groups' shadowedNext
// from the core's first processed-group slot, the CandidateList from its
// first candidate slot.
inline ScanGroup* ShadowGroupHead(EngineState& s) {
  return StateArena(s.core).At(Ref<ScanGroup>{s.core.groupsProcessed[0].Off()});
}
inline ScanGroup* NextShadowGroup(EngineState& s, const ScanGroup& g) {
  return StateArena(s.core).At(Ref<ScanGroup>(g.shadowedNext));
}
inline LeRef<CandidateF>& CandidateListOf(EngineState& s) {
  return *reinterpret_cast<LeRef<CandidateF>*>(&s.core.candidates[0]);
}
// A group's Shadows as an array; null when it has none.
inline ShadowF* FirstShadowOf(EngineState& s, const ScanGroup& g) {
  return Ref<Shadow>(g.lastShadow) ? StateArena(s.core).At(Ref<ShadowF>{Ref<Shadow>(g.firstShadow).off}) : nullptr;
}
inline std::int32_t ShadowCountOf(const ScanGroup& g) {
  return Ref<Shadow>(g.lastShadow) ? static_cast<std::uint16_t>(g.shadowCount) : 0;
}

// c linked into the list from `head` before the first Candidate x for which
// goesBefore(x) holds, so after its equals.
template <typename Before>
void LinkSorted(EngineArena& a, LeRef<CandidateF>& head, CandidateF& c, Before goesBefore) {
  CandidateF* prev = nullptr;
  for (CandidateF* x = a.At(Ref<CandidateF>(head)); x != nullptr; x = a.At(Ref<CandidateF>(x->next))) {
    if (goesBefore(*x)) break;
    prev = x;
  }
  LeRef<CandidateF>& at = prev == nullptr ? head : prev->next;
  c.next = Ref<CandidateF>(at);
  at = a.RefOf(&c);
}

// The shadow stage: 1 when the group takes part (with or without Shadows), 0
// when every beam is blocked or its Shadows found no room.
std::uint8_t ExtractGroupShadows(ScanGroup& g, EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
// The ShadowGroupList in its chain order.
void ExtractShadows(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
// The group's Shadows by detail level (the second family's drawing).
void DrawGroupShadows(ScanGroup& g, EngineState& s, drawing::DisplayList* list);

// The candidate stage.
// 0 when both Shadows are hard or a Candidate of the CandidateList holds both.
std::uint8_t IsNewShadowPair(const ShadowF& a, const ShadowF& b, EngineState& s);
void CrossGroups(EngineState& s, drawing::DisplayList* list);
// The same within the given allowance: once spent, no further Candidate is
// made and no further piece cut.
void CrossGroups(EngineState& s, drawing::DisplayList* list, FrameSteps& steps);
// The new Candidates cut by every listed group but `skipA` and `skipB`, then
// inserted into the CandidateList.
void RefineCandidates(Ref<CandidateF> list, const ScanGroup* skipA, const ScanGroup* skipB, EngineState& s,
                      drawing::DisplayList* list2);
// A piece record (low end) for the piece, or null with the Polygon given back.
PieceF* KeepPiece(Polygon* piece, std::int16_t depth, std::uint32_t candidateArea, EngineState& s);
void SplitCandidates(Ref<CandidateF> list, EngineState& s);
void InsertCandidates(Ref<CandidateF> list, EngineState& s);
// Gives a Candidate's Polygon and ring cells back, lowers its Shadows' use
// counts and frees its record (it must be unlinked already).
void FreeCandidateF(CandidateF& c, EngineState& s);
// The exclusive Shadows of a Candidate's ring: not hard, used by it alone.
std::uint8_t CountExclusiveF(EngineArena& a, const CandidateF& c);
// Level 3 or more: every Candidate's Polygon in 0xFFFFFFFF.
void DrawCandidates(EngineState& s, drawing::DisplayList* list);

// BuildCandidates (the shadows and crossings, then the resolve stages):
// the list emptied, the low end parked,
// the Shadows, the crossings, the arena peak, the low end back, the drawing.
void BuildCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

}  // namespace engine::f
