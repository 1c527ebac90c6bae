// Engine C's ghost resolution: the second family's ghost stage
// (AxisGhostsOf.h) over engine C's layout, and the choice among the axis-0
// Candidates when the description has groups on one axis only.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/FrameSteps.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/TrackRecord.h"
#include "engine/c/StateC.h"

namespace engine::family2 {
struct LinkSource;
struct PredictedPoints;
}  // namespace engine::family2

namespace engine::c {

// Engine C's members for the ghost stage (AxisGhostsOf.h names each).
struct GhostLayoutC {
  using Track = TrackH;
  static constexpr std::uint32_t kWordStride = 4;
  // One intensity byte a beam.
  static std::uint32_t LinkRoom(const EngineStateCore& s) { return static_cast<std::uint16_t>(s.frameBeams); }
  static bool HeldOff(const EngineStateCore&) { return false; }
  // Candidates without links stay for the recovery after the output.
  static constexpr bool kKeepsLoneCandidates = true;
  static void RecoverLone(EngineStateCore& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);
  // Candidates with misses need three non-dark Shadows between them.
  static bool SkipsPair(const Candidate& g, const Candidate& h) {
    return (g.misses != 0 || h.misses != 0) && g.support + h.support < 3;
  }
  static bool LinksCrossing(const Candidate&, const Candidate&) { return true; }
  static bool KeepsCandidate(Candidate& c, EngineStateCore& s, family2::PredictedPoints* points = nullptr);
  static constexpr bool kDropsBareCandidates = false;
  // Not smaller than both row neighbours.
  static bool SkipsRowLink(std::uint32_t area, std::uint32_t prev, std::uint32_t next) {
    return !(area < prev && area < next);
  }
  static bool KeepsLink(CandidateLink& l, EngineStateCore& s);
  // One-to-one alignment, forced crossings, then the status rule.
  static Ref<CandidateLink> AfterFilter(Ref<CandidateLink> head, EngineStateCore& s, drawing::DisplayList* list,
                                        family2::LinkSource& source, FrameSteps& steps);
  static bool IsGhost(int axis, CandidateLink& w, CandidateLink& v, EngineStateCore& s);
  static constexpr bool kLargerAreaWins = true;
  // Isolated ghosts.
  template <typename R>
  static void BeforeCrowding(Ref<CandidateLink> head, EngineStateCore& s, R& release);
  static std::int32_t CrowdMargin(const EngineStateCore& s) { return static_cast<std::int16_t>(s.fifteenUnit); }
  static constexpr bool kCrowdLiveOnly = true;
  // The border test.
  template <typename R>
  static void AfterCrowding(Ref<CandidateLink> head, EngineStateCore& s, R& release);
  // The exclusive byte stays only for two exclusive Candidates or a crossing of at least u².
  static void OwnTouch(Candidate& t, bool both, const CandidateLink& l, EngineStateCore& s);
  static constexpr bool kMarksNearShadowBeams = false;
};

// The frame's TouchCandidates from the two Candidate lists, within the
// frame's steps (a whole allowance without them).
void ResolveGhosts(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);
void ResolveGhosts(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
// With groups on one axis only: the TouchCandidates from the axis-0 Candidates.
void ResolveSingleAxis(EngineState& s);

// A link whose two Candidates have no other link: both regions aligned and
// the crossing made again.
void AlignOneToOne(Ref<CandidateLink> head, EngineState& s);
// Strong Candidates without links crossed with strong ones of the other axis
// nearby; the new head of the area list.
Ref<CandidateLink> ForceCrossings(Ref<CandidateLink> head, EngineState& s, family2::LinkSource& source,
                                  FrameSteps& steps);
// TouchCandidates from strong Candidates without links, then from Shadows nobody uses.
void RecoverFromLoneCandidates(EngineState& s, drawing::DisplayList* list, FrameSteps& steps);
void RecoverFromLeftoverShadows(EngineState& s, drawing::DisplayList* list, FrameSteps& steps);

// Level 3 or more: every TouchCandidate's region.
void DrawTouchCandidates(EngineState& s, drawing::DisplayList* list);

bool IsCandidateKept(Candidate& c, EngineState& s);
bool IsLinkKept(CandidateLink& link, EngineState& s);
// True when K, a row (column) neighbour of the accepted link W, is a ghost.
bool IsRowGhost(CandidateLink& k, CandidateLink& w, EngineState& s);
bool IsColumnGhost(CandidateLink& k, CandidateLink& w, EngineState& s);
bool IsIsolatedGhost(CandidateLink& k, EngineState& s);

}  // namespace engine::c
