// Engine D's localisation: Shadows only from the groups the device scanned
// this frame; the Shadows of the first group of each axis crossed into a
// grid of cells; the Tracks' predictions marking what they explain; every
// further group cutting the grid's Candidates; and, where no grid can be
// built, Candidates at the Tracks' predictions and from the Shadows nobody
// uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/d/StateD.h"
#include "engine/d/StepsD.h"
#include "engine/d/TrackD.h"

namespace engine::d {

#pragma pack(push, 1)
struct TrackCellD {
  LeRef<TrackD> track;
  LeRef<TrackCellD> next;
};

// One pair of Shadows of the two first groups, row-major by the axis-1 Shadow.
struct GridCellD {
  Le<std::int16_t> minX, minY, maxX, maxY;  // the crossing's box, else both extents
  Le<std::int16_t> column, row;             // the axis-0 and the axis-1 Shadow
  LeRef<TrackCellD> tracks;
  LeRef<Candidate> candidates;  // the crossing's, then what refinement splits off
};

struct RefineHitD {
  Le<std::int16_t> overhang;
  std::uint8_t pad[2];
  LeRef<Candidate> candidate;
  LeRef<RefineHitD> next;
};

// One per Shadow of a refining group: how far the nearest overlapping
// Candidate reaches beyond it on each side (kUnset: none).
struct RefineRecordD {
  Le<std::int16_t> lowGap, highGap;
  LeRef<RefineHitD> hits;
  LeRef<Shadow> shadow;
  LeRef<RefineRecordD> previous;
};
#pragma pack(pop)
static_assert(sizeof(TrackCellD) == 8);
static_assert(sizeof(GridCellD) == 20);
static_assert(offsetof(GridCellD, tracks) == 12);
static_assert(sizeof(RefineHitD) == 12);
static_assert(sizeof(RefineRecordD) == 16);
static_assert(sizeof(Candidate) == 24);
static_assert(sizeof(CandidatePiece) == 16);

namespace candmark {
inline constexpr std::uint8_t kTrack = 0x01;
inline constexpr std::uint8_t kUndecided = 0x80;
}  // namespace candmark

inline constexpr std::int16_t kGapUnset = 0x7FFF;

// The records of the shared alignment (AlignRefiningShadows.h): D's are
// 16 bytes, and an open Shadow moves like a closed one.
struct AlignD {
  using Record = RefineRecordD;
  static constexpr bool kMovesOpen = true;
  static std::int32_t ClusterLimit(const EngineState& st) { return static_cast<std::uint16_t>(st.fiveUnitD); }
};

// Shadows (ShadowsD.cpp).
// A taken group's Shadows are drawn into the list. `clear`: no beam of the
// frame is blocked, so the walk need not look for a run.
std::uint8_t ExtractGroupShadows(ScanGroupD& g, EngineState& st, const std::uint8_t* image,
                                 drawing::DisplayList* list = nullptr, bool clear = false);
std::uint8_t ExtractKind10Shadows(ScanGroupD& g, EngineState& st, const std::uint8_t* image,
                                  drawing::DisplayList* list = nullptr, bool clear = false);
// Level 2 (kinds 1 and 4 only) to 4: the group's Shadows filled; level 4
// also the open ends.
void DrawGroupShadows(ScanGroupD& g, EngineState& st, drawing::DisplayList* list);
// The axis a group's Shadows move along: kinds 4 to 6 move y.
inline int AxisOfKind(std::uint8_t kind) { return kind >= 4 && kind <= 6 ? 1 : 0; }
// The Shadow set into its group's template (an open end to the active
// rectangle's border past the group's widening); the template returned.
ShadowQuad& PlaceShadow(ScanGroupD& g, const Shadow& sh, EngineStateCore& s);
// The same placement into q, the template left as it is.
void PlaceShadowInto(ShadowQuad& q, const ScanGroupD& g, const Shadow& sh, const EngineStateCore& s);

// The localisation without the final restore of the low pointer, which it
// returns (the tests read the grid before it goes); kRefined stops before
// the ghost resolution, with the grid's Candidates still in their cells.
enum class LocaliseUntil : std::uint8_t { kRefined, kFinished };
std::uint32_t Localise(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list,
                       LocaliseUntil until = LocaliseUntil::kFinished);

Candidate* NewAxisCandidate(int axis, Shadow& sh, EngineState& st);
Ref<Candidate> BuildAxisCandidates(int axis, ScanGroupD& g, EngineState& st);
// Out of steps, a cell is left without its crossing and a Track without its cells.
void BuildCrossGrid(ScanGroupD& a, ScanGroupD& b, EngineState& st, FrameSteps& steps);
void AttachTracksToCells(EngineState& st, FrameSteps& steps);
void MarkTrackCandidates(EngineState& st);
// Level 4: each cell's Candidates, or its box when it has none.
inline constexpr std::uint32_t kGridCandidateColour = 0xFFFF0000u;
inline constexpr std::uint32_t kEmptyCellColour = 0xFF00FF00u;
void DrawGridCells(EngineState& st, drawing::DisplayList* list);
// A further group cuts the grid's Candidates (axis 1 for kinds 4 to 6).
void RefineWithGroup(ScanGroupD& g, EngineState& st);
// A Shadow at the head of the Candidate's list, its user count already
// raised: exclusive when strong and used once, strong when strong and
// closed. False without room.
bool AddShadowCell(Candidate& c, Shadow& sh, EngineArena& a);
bool AcceptPiece(const Polygon& piece, std::uint32_t area, std::int16_t overhang, const Candidate& c, EngineState& st);
// The Candidates the grid holds after the pieces, returned.
std::uint32_t ApplyPieces(EngineState& st);
void PruneCandidates(EngineState& st);

// A Candidate to judge under its ordering key, for a stable sort of the
// picks between two arrays in the free middle.
#pragma pack(push, 1)
struct PickD {
  Le<std::uint64_t> key;
  LeRef<Candidate> candidate;
};
#pragma pack(pop)
// The cells' Candidates that `take` accepts, in cell and list order, as n
// picks from the free middle's low end with room after them for the sort's
// second array; fill(pick, candidate, cell) gives each its key. Null without
// the room.
template <typename P, typename Take, typename Fill>
P* PlacePicks(EngineArena& a, GridCellD* cells, std::int32_t count, Take take, Fill fill, std::int32_t& n) {
  n = 0;
  for (std::int32_t i = 0; i < count; ++i)
    for (Candidate* c = a.At(Ref<Candidate>(cells[i].candidates)); c != nullptr; c = a.At(Ref<Candidate>(c->next)))
      n += take(*c) ? 1 : 0;
  if (a.top < a.low || a.top - a.low < 2u * static_cast<std::uint32_t>(n) * sizeof(P)) return nullptr;
  P* picks = a.At(Ref<P>{a.low});
  std::int32_t at = 0;
  for (std::int32_t i = 0; i < count; ++i)
    for (Candidate* c = a.At(Ref<Candidate>(cells[i].candidates)); c != nullptr; c = a.At(Ref<Candidate>(c->next)))
      if (take(*c)) {
        picks[at].candidate = a.RefOf(c);
        fill(picks[at], *c, i);
        ++at;
      }
  return picks;
}
// The n picks (any record with a key) by key, equal keys in their order:
// runs of eight by insertion, then merged bottom-up, the left run winning
// ties; the array that holds the result.
template <typename P>
P* SortPicks(P* from, P* to, std::int32_t n) {
  constexpr std::int32_t kRun = 8;
  auto key = [](const P& p) -> std::uint64_t { return p.key; };
  for (std::int32_t lo = 0; lo < n; lo += kRun) {
    const std::int32_t hi = lo + kRun < n ? lo + kRun : n;
    for (std::int32_t i = lo + 1; i < hi; ++i) {
      const P p = from[i];
      const std::uint64_t k = key(p);
      std::int32_t j = i;
      for (; j > lo && k < key(from[j - 1]); --j) from[j] = from[j - 1];
      from[j] = p;
    }
  }
  for (std::int32_t run = kRun; run < n; run *= 2) {
    for (std::int32_t lo = 0; lo < n; lo += 2 * run) {
      const std::int32_t mid = lo + run < n ? lo + run : n, hi = lo + 2 * run < n ? lo + 2 * run : n;
      std::int32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = key(from[j]) < key(from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    P* t = from;
    from = to;
    to = t;
  }
  return from;
}
void MarkZoneFlags(ScanGroupD* first0, ScanGroupD* first1, EngineState& st, const std::uint8_t* image);

// Track-predicted and leftover Candidates (LeftoversD.cpp).
Shadow* FindShadowNear(std::int32_t x, std::int32_t y, ScanGroupD& g, EngineState& st);
void BuildCandidateAt(std::int32_t x, std::int32_t y, EngineState& st, drawing::DisplayList* list, FrameSteps& steps);
// The stages below with steps stop making Candidates once they are spent,
// as without room; DropWeakLeftovers then keeps the rest. Without steps,
// each has an allowance of its own.
void BuildPredictedCandidates(EngineState& st, drawing::DisplayList* list, FrameSteps& steps);
void BuildPredictedCandidates(EngineState& st, drawing::DisplayList* list);
void ConfirmCandidate(Candidate& c, EngineState& st);
void CrossLeftoverShadows(EngineState& st, FrameSteps& steps);
void CrossLeftoverShadows(EngineState& st);
void DropWeakLeftovers(EngineState& st, FrameSteps& steps);
void DropWeakLeftovers(EngineState& st);

// Ghost resolution and the finished TouchCandidates (ResolveD.cpp).
// Each Shadow of the list c lacks and fewer than two Candidates use; stops without room.
void AdoptShadows(ShadowCell* from, Candidate& c, EngineArena& a);
// cellIndex: the Candidate's cell in the grid, row-major.
bool IsCrowded(const Candidate& c, std::int32_t cellIndex, EngineState& st);
bool IsGhostCandidate(const Candidate& c, std::int32_t cellIndex, EngineState& st);
// Out of steps, the comparisons of Candidates stop and what is left goes on.
void ResolveGhosts(EngineState& st, drawing::DisplayList* list, FrameSteps& steps);
// The TouchCandidates with their touch points, in s.touchCandidates; out of
// steps, the rest go as they go when no touch point finds room.
void FinishTouchCandidates(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);
void FinishTouchCandidates(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list);

// The grid's cells as an array; empty without a grid.
struct GridSpan {
  GridCellD* first = nullptr;
  std::int32_t count = 0;
};
GridSpan Grid(EngineState& st);

}  // namespace engine::d
