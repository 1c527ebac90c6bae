// The candidate stage of engines A and H: the Shadows of each axis become
// Candidates (convex regions where a touch can lie, with the Shadows that
// support them), built from the first one, two or three groups of the axis,
// paired across the axes and confirmed by the remaining groups. One
// implementation serves both engines; the policy type says where they differ.
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/stages/EngineState.h"
#include "engine/stages/FrameSteps.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/ShadowExtract.h"

namespace drawing {
class DisplayList;
}

namespace engine {

#pragma pack(push, 1)
// One entry of a Candidate's Shadow list; counts once in the Shadow's use count.
struct ShadowCell {
  LeRef<Shadow> shadow;
  LeRef<ShadowCell> next;
};

struct CandidatePiece;

struct Candidate {
  Le<std::uint8_t> misses;     // confirming groups that gave it no piece
  Le<std::uint8_t> support;    // firm Shadows, raised by confirmations
  Le<std::uint8_t> exclusive;  // non-weak Shadows nobody else holds, as last counted
  Le<std::uint8_t> settled;    // working flag of the pruning passes
  LeRef<Polygon> polygon;
  Le<std::uint32_t> area;
  LeRef<ShadowCell> shadows;
  LeRef<CandidatePiece> pieces;  // also the crossing mark while the axes are paired
  LeRef<Candidate> next;
};

// A cut of a Candidate by one Shadow, at the low end while one group is applied.
struct CandidatePiece {
  Le<std::uint32_t> area;
  LeRef<Polygon> polygon;
  LeRef<Shadow> shadow;
  LeRef<CandidatePiece> next;
};

// A crossing of an axis-0 Candidate with an axis-1 Candidate (ghost stage).
struct CandidateLink {
  Le<std::int16_t> width, height;
  Le<std::uint8_t> passMark;
  Le<std::uint8_t> weight;  // 0 = released
  Le<std::uint8_t> nearTrack;
  std::uint8_t pad;
  Le<std::uint32_t> area;
  LeRef<Polygon> crossing;
  LeRef<Candidate> candidate[2];
  LeRef<CandidateLink> previous0, next0, previous1, next1, previousArea, nextArea;
};
#pragma pack(pop)
static_assert(sizeof(ShadowCell) == kCellSize);
static_assert(sizeof(Candidate) == kRecord24Size);
static_assert(offsetof(Candidate, polygon) == 4);
static_assert(offsetof(Candidate, shadows) == 12);
static_assert(offsetof(Candidate, next) == 20);
static_assert(sizeof(CandidatePiece) == 16);
static_assert(sizeof(CandidateLink) == 48);
static_assert(offsetof(CandidateLink, area) == 8);
static_assert(offsetof(CandidateLink, crossing) == 12);

inline constexpr std::uint16_t kShadowConsumed = 0x8000;  // in a Shadow's blocked count
inline constexpr std::uint32_t kCandidateColour = 0xFEFFFF00u;
inline constexpr std::uint32_t kTouchCandidateColour = 0xFEFFFFFFu;

// The policy P of the stage's templates is the engine's: whether it marks
// zone cells, how a piece's Shadow raises support, its ghost stage's policy
// as P::Ghosts and its frame's allowance of steps, P::kFrameSteps (see
// CandidatePolicyA and CandidatePolicyH).

// What the candidate and ghost stages charge a frame's allowance: a polygon
// cut or crossed costs kClipSteps, a pair, box or list entry looked at one.
// Once the allowance is spent the frame goes on as one whose records find no
// room: no further Candidate, piece or link is made, and the pruning passes
// stop where they are.
inline constexpr std::uint32_t kClipSteps = 100;

// A group's Shadows as an array.
struct ShadowSpan {
  Shadow* first = nullptr;
  std::int32_t count = 0;
  Shadow& operator[](std::int32_t i) const { return first[i]; }
};
ShadowSpan ShadowsOf(EngineStateCore& s, const ScanGroup& g);

bool IsFirm(const Shadow& sh);
bool IsWeak(const Shadow& sh);

// True when g has a non-weak Shadow whose side-1 span meets [lo, hi].
bool HasShadowInRange(std::int16_t lo, std::int16_t hi, ScanGroup& g, EngineStateCore& s);
// The moving coordinates of g's working quad from a Shadow (x for axis 0, y for axis 1).
void MakeShadowQuad(int axis, ShadowQuad& q, const Shadow& sh, const ScanGroup& g, const EngineStateCore& s);

Candidate* NewCandidate(Shadow& sh, EngineArena& a);

// A Candidate of two Shadows: a record and two cells, the second Shadow's
// cell heading the first's; none (with nothing kept) when one cannot be had.
// P::Counts(shadow) says what the second count byte counts of the two
// (engine A: firm Shadows, PairCountsFirm; the second family: closed ones).
// P names its records (P::Shadow, P::Candidate, P::Cell, with the fields of
// engine::Shadow's use count and engine::Candidate's) and P::kRing: the first
// cell's successor is the head again, the record's second byte is `closed`
// and its cells hang from `ring` (engines F and G).
template <typename P>
concept PairPolicy = requires(const typename P::Shadow& sh) {
  typename P::Candidate;
  typename P::Cell;
  { P::kRing } -> std::convertible_to<bool>;
  { P::Counts(sh) } -> std::convertible_to<bool>;
};
// The records of the first family's Candidates, which most pairs make.
struct PlainPairRecords {
  using Shadow = engine::Shadow;
  using Candidate = engine::Candidate;
  using Cell = engine::ShadowCell;
  static constexpr bool kRing = false;
};

template <PairPolicy P>
typename P::Candidate* NewCandidatePairOf(typename P::Shadow& first, typename P::Shadow& second, EngineArena& a) {
  using C = typename P::Candidate;
  using Cell = typename P::Cell;
  const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
  if (rec == 0) return nullptr;
  const std::uint32_t cell1 = ArenaTake(a, FreeList::TopCell);
  if (cell1 == 0) {
    ArenaFree(a, FreeList::TopRecord24, rec);
    return nullptr;
  }
  const std::uint32_t cell2 = ArenaTake(a, FreeList::TopCell);
  if (cell2 == 0) {
    ArenaFree(a, FreeList::TopCell, cell1);
    ArenaFree(a, FreeList::TopRecord24, rec);
    return nullptr;
  }
  auto& c = *a.At(Ref<C>{rec});
  auto& head = *a.At(Ref<Cell>{cell1});
  auto& tail = *a.At(Ref<Cell>{cell2});
  head.shadow = a.RefOf(&second);
  head.next = Ref<Cell>{cell2};
  tail.shadow = a.RefOf(&first);
  tail.next = P::kRing ? Ref<Cell>{cell1} : Ref<Cell>{};
  std::memset(static_cast<void*>(&c), 0, sizeof(C));
  const auto counted = static_cast<std::uint8_t>((P::Counts(first) ? 1 : 0) + (P::Counts(second) ? 1 : 0));
  if constexpr (P::kRing) {
    c.closed = counted;
    c.ring = Ref<Cell>{cell1};
  } else {
    c.support = counted;
    c.shadows = Ref<Cell>{cell1};
  }
  first.useCount = static_cast<std::uint8_t>(first.useCount + 1);
  second.useCount = static_cast<std::uint8_t>(second.useCount + 1);
  return &c;
}
struct PairCountsFirm : PlainPairRecords {
  static bool Counts(const Shadow& sh) { return IsFirm(sh); }
};
// The third family's: the Shadows that are not weak.
struct PairCountsNotWeak : PlainPairRecords {
  static bool Counts(const Shadow& sh) { return !IsWeak(sh); }
};
Candidate* NewCandidatePair(Shadow& first, Shadow& second, EngineArena& a);
// Frees the polygon, the cells (lowering the use counts) and the record.
void FreeCandidate(Candidate& c, EngineStateCore& s);

// One Shadow's region between the side lines, its edges lengthened by a
// fifth for the crossing tests: a quadrilateral, a triangle at the crossing
// of the edge lines, or none (crossed at both ends, or on axis 1 at side 1).
Polygon* SingleShadowRegion(int axis, const Shadow& sh, EngineStateCore& s);
Candidate* MakeSingleCandidate(int axis, Shadow& sh, EngineStateCore& s);
Ref<Candidate> BuildOneGroupCandidates(int axis, ScanGroup& g, EngineStateCore& s, drawing::DisplayList* list);
Ref<Candidate> BuildTwoGroupCandidates(int axis, ScanGroup& g1, ScanGroup& g2, EngineStateCore& s,
                                       drawing::DisplayList* list, FrameSteps& steps);
template <typename P>
Ref<Candidate> BuildThreeGroupCandidates(int axis, ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineStateCore& s,
                                         drawing::DisplayList* list, FrameSteps& steps);
// Builds the axis's Candidate list into the state; the first group it did not use.
template <typename P>
ScanGroup* BuildAxisCandidates(int axis, EngineStateCore& s, drawing::DisplayList* list, FrameSteps& steps);

// Records a piece of c cut by sh, or frees it.
void AddPiece(int axis, Shadow& sh, Polygon* piece, Candidate& c, EngineStateCore& s);
// The piece record at low-end offset `off` takes `piece` cut by `sh` and
// joins c's piece list: first when the list is empty, else right after its head.
void LinkPiece(Candidate& c, Shadow& sh, Polygon* piece, std::uint32_t area, std::uint32_t off, EngineArena& a);
// Each Candidate's polygon replaced by its pieces; no piece counts a miss.
template <typename P>
Ref<Candidate> ApplyPieces(Ref<Candidate> list, EngineStateCore& s);

// The column and row flags of the zone grid that a Shadow crosses, over the
// engine's zone cells (engine A's).
template <typename Cell>
void MarkZoneCells(EngineStateCore& s);
void PairAxes(EngineStateCore& s, FrameSteps& steps);
template <typename P>
Ref<Candidate> ConfirmCandidates(int axis, ScanGroup* first, EngineStateCore& s, drawing::DisplayList* list,
                                 FrameSteps& steps);
Ref<Candidate> DropUnconfirmed(Ref<Candidate> list, EngineStateCore& s, FrameSteps& steps);

// The steps above run on their own, without an allowance.
inline Ref<Candidate> BuildTwoGroupCandidates(int axis, ScanGroup& g1, ScanGroup& g2, EngineStateCore& s,
                                              drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  return BuildTwoGroupCandidates(axis, g1, g2, s, list, steps);
}
template <typename P>
Ref<Candidate> BuildThreeGroupCandidates(int axis, ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineStateCore& s,
                                         drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  return BuildThreeGroupCandidates<P>(axis, g1, g2, g3, s, list, steps);
}
inline void PairAxes(EngineStateCore& s) {
  FrameSteps steps{kNoStepLimit};
  PairAxes(s, steps);
}
template <typename P>
Ref<Candidate> ConfirmCandidates(int axis, ScanGroup* first, EngineStateCore& s, drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  return ConfirmCandidates<P>(axis, first, s, list, steps);
}
inline Ref<Candidate> DropUnconfirmed(Ref<Candidate> list, EngineStateCore& s) {
  FrameSteps steps{kNoStepLimit};
  return DropUnconfirmed(list, s, steps);
}

// The whole stage; with the scan-pattern image the ghost stage follows.
template <typename P>
void BuildCandidatesOf(EngineStateCore& s, drawing::DisplayList* list, const std::uint8_t* image, FrameSteps& steps);
// With the engine's allowance for a frame.
template <typename P>
void BuildCandidatesOf(EngineStateCore& s, drawing::DisplayList* list, const std::uint8_t* image = nullptr) {
  FrameSteps steps{P::kFrameSteps};
  BuildCandidatesOf<P>(s, list, image, steps);
}

}  // namespace engine
