// The ghost stage of engines A and H: every plausible crossing of an axis-0
// and an axis-1 Candidate becomes a CandidateLink with its crossing polygon,
// the ghost crossings are removed by their scores and distances, and the
// survivors become the frame's TouchCandidates. One implementation serves
// both engines; the policy type says where they differ.
//
// The link-list routines at the top are templates over the record layout
// (any link with candidate[2], the three neighbour pairs and an area; any
// Candidate-like record with settled, pieces, shadows and support), so the
// engines with other state layouts use the same code.
#pragma once
#include <cstdint>

#include "engine/stages/Candidates.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/TrackRecord.h"

namespace drawing {
class DisplayList;
}

namespace engine {

#pragma pack(push, 1)
// Position and size of a TouchCandidate (a 12-byte block).
struct TouchBox {
  Le<std::int16_t> centreX, centreY, width, height;
  Le<std::uint32_t> area;
};

// A resolved touch region; the Candidate layout, so a Candidate can become one.
struct TouchCandidate {
  Le<std::uint8_t> misses;  // crossing: sum; single axis: | 0x40 (axis 1) or | 0x80 (axis 0)
  Le<std::uint8_t> support;
  Le<std::uint8_t> exclusive;
  Le<std::uint8_t> settled;
  LeRef<Polygon> polygon;
  LeRef<TouchBox> box;
  LeRef<ShadowCell> shadows;
  LeRef<Track> track;
  LeRef<TouchCandidate> next;
};

// One entry of a Shadow's user list.
struct UserCell {
  LeRef<Candidate> candidate;
  LeRef<UserCell> next;
};
#pragma pack(pop)
static_assert(sizeof(TouchBox) == kRecord12Size);
static_assert(sizeof(TouchCandidate) == sizeof(Candidate));
static_assert(offsetof(TouchCandidate, box) == offsetof(Candidate, area));
static_assert(offsetof(TouchCandidate, next) == offsetof(Candidate, next));
static_assert(sizeof(UserCell) == kCellSize);

inline constexpr std::uint8_t kSingleAxis1 = 0x40;
inline constexpr std::uint8_t kSingleAxis0 = 0x80;
inline constexpr std::uint8_t kDeadCandidate = 255;
// The settled byte of a crossing TouchCandidate whose Candidates each cross
// at most one other (engine H's mark).
inline constexpr std::uint8_t kPairedCrossing = 1;
inline constexpr std::uint8_t kMark = 0x80;  // faint or crowded mark in settled
inline constexpr std::uint32_t kCrossingColour = 0xF000FF00u;
inline constexpr std::uint32_t kAlignColour = 0x30000000u;
inline constexpr std::uint32_t kLevelAll = 0xE0000000u;
inline constexpr std::uint32_t kLevelStep = 0x20000000u;

// Where engine A's Track keeps the fields the stage reads.
namespace trackfield {
inline constexpr std::uint32_t kState = offsetof(TrackHead, state);
inline constexpr std::uint32_t kPredictedX = offsetof(TrackHead, predictedX);
inline constexpr std::uint32_t kPredictedY = offsetof(TrackHead, predictedY);
inline constexpr std::uint32_t kSpeed = offsetof(TrackHead, speed);
inline constexpr std::uint32_t kNext = offsetof(TrackA, next);
inline constexpr std::uint8_t kDownWithId = track_state::kDownWithId;
}  // namespace trackfield

// The policy P of the stage's templates is the engine's: a member for each
// rule in which the engines differ (see GhostPolicyA and GhostPolicyH).

// ---- Link lists, generic over the record layout -------------------------

namespace linkfield {
// The neighbour pair of a link on the list of its axis-k Candidate.
template <typename L>
auto& Prev(L& l, int axis) {
  return axis == 0 ? l.previous0 : l.previous1;
}
template <typename L>
auto& Next(L& l, int axis) {
  return axis == 0 ? l.next0 : l.next1;
}
}  // namespace linkfield

// The key of a partner on an axis-k Candidate's list: minY on axis 0, minX on axis 1.
template <typename C>
std::int16_t ListKey(EngineArena& a, const C& c, int axis) {
  const Polygon& p = *a.At(Ref<Polygon>(c.polygon));
  return axis == 0 ? p.minY : p.minX;
}

// The link onto its axis-k Candidate's list, ordered by the partner's key;
// equal keys keep the order of insertion.
template <typename L, typename C>
void InsertOnList(EngineArena& a, L& link, C& owner, const C& partner, int axis) {
  using linkfield::Next;
  using linkfield::Prev;
  const Ref<L> self = a.RefOf(&link);
  const std::int16_t key = ListKey(a, partner, axis);
  Ref<L> head{Ref<CandidatePiece>(owner.pieces).off};
  Ref<L> prev{};
  Ref<L> at = head;
  while (at && ListKey(a, *a.At(Ref<C>(a.At(at)->candidate[1 - axis])), axis) <= key) {
    prev = at;
    at = Next(*a.At(at), axis);
  }
  Prev(link, axis) = prev;
  Next(link, axis) = at;
  if (at) Prev(*a.At(at), axis) = self;
  if (prev) Next(*a.At(prev), axis) = self;
  else owner.pieces = Ref<CandidatePiece>{self.off};
  owner.settled = head ? static_cast<std::uint8_t>(owner.settled + 1) : std::uint8_t{1};
}

template <typename L, typename C>
void InsertLink(EngineArena& a, C& c0, L& link, C& c1) {
  link.candidate[0] = a.RefOf(&c0);
  link.candidate[1] = a.RefOf(&c1);
  InsertOnList(a, link, c0, c1, 0);
  InsertOnList(a, link, c1, c0, 1);
}

// Takes the link off its axis-k Candidate's list; true when the list is now empty.
template <typename L, typename C>
bool DetachFromList(EngineArena& a, L& link, C& owner, int axis) {
  using linkfield::Next;
  using linkfield::Prev;
  const Ref<L> prev = Prev(link, axis), next = Next(link, axis);
  if (prev) Next(*a.At(prev), axis) = next;
  else owner.pieces = Ref<CandidatePiece>{next.off};
  if (next) Prev(*a.At(next), axis) = prev;
  Prev(link, axis) = Ref<L>{};
  Next(link, axis) = Ref<L>{};
  owner.settled = static_cast<std::uint8_t>(owner.settled - 1);
  return !prev && !next;
}

// Ascending unsigned area, equal areas in the order of insertion.
template <typename L>
Ref<L> InsertByArea(EngineArena& a, L& link, Ref<L> head) {
  const Ref<L> self = a.RefOf(&link);
  const std::uint32_t area = link.area;
  link.previousArea = Ref<L>{};
  link.nextArea = Ref<L>{};
  if (!head) return self;
  if (area < static_cast<std::uint32_t>(a.At(head)->area)) {
    link.nextArea = head;
    a.At(head)->previousArea = self;
    return self;
  }
  L* p = a.At(head);
  while (Ref<L>(p->nextArea) && static_cast<std::uint32_t>(a.At(Ref<L>(p->nextArea))->area) <= area)
    p = a.At(Ref<L>(p->nextArea));
  link.nextArea = Ref<L>(p->nextArea);
  link.previousArea = a.RefOf(p);
  if (Ref<L>(p->nextArea)) a.At(Ref<L>(p->nextArea))->previousArea = self;
  p->nextArea = self;
  return head;
}

template <typename L>
Ref<L> TakeOutOfAreaList(EngineArena& a, L& link, Ref<L> head) {
  const Ref<L> prev = link.previousArea, next = link.nextArea;
  if (prev) a.At(prev)->nextArea = next;
  else head = next;
  if (next) a.At(next)->previousArea = prev;
  link.previousArea = Ref<L>{};
  link.nextArea = Ref<L>{};
  return head;
}

// Gives dest every Shadow of the cells it does not hold yet; a refused cell
// ends the merge with what was added so far. The exclusive count is untouched.
template <typename C, typename Cell>
void MergeIntoList(C& dest, Ref<Cell> cells, EngineArena& a) {
  for (Cell* src = a.At(cells); src != nullptr; src = a.At(Ref<Cell>(src->next))) {
    const Ref<Shadow> sh = src->shadow;
    bool held = false;
    for (Cell* d = a.At(Ref<Cell>(dest.shadows)); d != nullptr && !held; d = a.At(Ref<Cell>(d->next)))
      held = Ref<Shadow>(d->shadow) == sh;
    if (held) continue;
    const std::uint32_t off = ArenaTake(a, FreeList::TopCell);
    if (off == 0) return;
    Cell& cell = *a.At(Ref<Cell>{off});
    cell.shadow = sh;
    cell.next = Ref<Cell>(dest.shadows);
    dest.shadows = Ref<Cell>{off};
    Shadow& s = *a.At(sh);
    if ((s.flags & shadowflag::kWeak) == 0) dest.support = static_cast<std::uint8_t>(dest.support + 1);
    s.useCount = static_cast<std::uint8_t>(s.useCount + 1);
  }
}

// ---- The stage ------------------------------------------------------------

// Every vertex and the box moved by (dx, dy).
void ShiftPolygon(Polygon& p, std::int32_t dx, std::int32_t dy, EngineArena& a);

// Box metrics: how far to move the first polygon's box toward the second.
std::int32_t BoxOverhangX(const Polygon& p, const Polygon& q);
std::int32_t BoxOverhangY(const Polygon& q, const Polygon& p);
std::int32_t BoxOverlapX(const Polygon& p, const Polygon& q);
std::int32_t BoxOverlapY(const Polygon& q, const Polygon& p);

// Takes the link off both lists; a Candidate left without links is freed.
void RemoveLink(CandidateLink& link, EngineStateCore& s);
void ReleaseLink(CandidateLink& link, EngineStateCore& s);
// Both return the links they looked at (the work a frame's steps count).
std::uint32_t ScoreLinks(Ref<CandidateLink> first, EngineStateCore& s);
// ReleaseLink, then the links scored again as ScoreLinks(head) would.
std::uint32_t ReleaseAndRescore(CandidateLink& link, Ref<CandidateLink> head, EngineStateCore& s);
void IndexShadowUsers(Ref<Candidate> list, EngineStateCore& s);
bool NearActiveTrack(const Polygon& poly, EngineStateCore& s);
void MarkLinkNearTrack(CandidateLink& link, EngineStateCore& s);
void MoveTouchBoxFrom(TouchBox& box, const Polygon& poly, EngineStateCore& s);

template <typename P>
void PairCandidates(EngineStateCore& s, FrameSteps& steps);
template <typename P>
Candidate* FindLonePartner(Candidate& lone, Ref<Candidate> list, EngineStateCore& s);
template <typename P>
void PruneCandidates(EngineStateCore& s, const std::uint8_t* image, FrameSteps& steps);
// What the deep-beam test reads of a policy: the degree above which a beam is
// deep, whether it looks only under the closed Shadows the Candidate alone
// holds, and where a Shadow's beams are named: the size of an entry, where
// the index sits in it and its bits (a run of 16-bit references, or a
// group's long-form entries).
template <typename P>
concept DeepBeamRules = requires {
  { P::kDeepDegree } -> std::convertible_to<std::uint8_t>;
  { P::kDeepOwnClosedOnly } -> std::convertible_to<bool>;
  { P::kBeamEntryBytes } -> std::convertible_to<std::uint32_t>;
  { P::kBeamIndexAt } -> std::convertible_to<std::uint32_t>;
  { P::kBeamIndexMask } -> std::convertible_to<std::uint16_t>;
};

template <DeepBeamRules P>
bool HasDeepBeam(const Candidate& c, EngineStateCore& s, const std::uint8_t* image);
void AlignPairX(Candidate& c, EngineStateCore& s, drawing::DisplayList* list);
void AlignPairY(Candidate& b, EngineStateCore& s, drawing::DisplayList* list);
Ref<CandidateLink> CrossCandidates(EngineStateCore& s, drawing::DisplayList* list, FrameSteps& steps);
Ref<CandidateLink> PruneCrossings(Ref<CandidateLink> head, EngineStateCore& s, FrameSteps& steps);
bool KeepLinkByRivals(CandidateLink& link, EngineStateCore& s);
bool SurvivesWinnerX(CandidateLink& x, CandidateLink& w, EngineStateCore& s);
bool SurvivesWinnerY(CandidateLink& x, CandidateLink& w, EngineStateCore& s);
template <typename P>
void EliminateGhosts(Ref<CandidateLink> head, EngineStateCore& s, FrameSteps& steps);
void HoldShadowBeams(EngineStateCore& s, const std::uint8_t* image);

// The whole stage: the Candidate lists in, the TouchCandidate list out.
template <typename P>
void ResolveGhosts(EngineStateCore& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);

// The steps above run on their own, without an allowance.
template <typename P>
void PairCandidates(EngineStateCore& s) {
  FrameSteps steps{kNoStepLimit};
  PairCandidates<P>(s, steps);
}
template <typename P>
void PruneCandidates(EngineStateCore& s, const std::uint8_t* image) {
  FrameSteps steps{kNoStepLimit};
  PruneCandidates<P>(s, image, steps);
}
template <typename P>
void EliminateGhosts(Ref<CandidateLink> head, EngineStateCore& s) {
  FrameSteps steps{kNoStepLimit};
  EliminateGhosts<P>(head, s, steps);
}
template <typename P>
void ResolveGhosts(EngineStateCore& s, const std::uint8_t* image, drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  ResolveGhosts<P>(s, image, list, steps);
}
// At detail level 3 and above, every TouchCandidate's polygon.
void DrawTouchCandidates(EngineStateCore& s, drawing::DisplayList* list);

}  // namespace engine
