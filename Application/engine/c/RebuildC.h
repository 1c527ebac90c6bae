// Engine C's second look at the raw Shadows: a Candidate rebuilt around a
// box from the nearest Shadow of every group, for the touches that ghost
// resolution found on one axis only and for Tracks no TouchCandidate matched;
// and the alignment of an axis-0 and an axis-1 region toward each other
// before they are crossed.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/FrameSteps.h"
#include "engine/stages/Ghosts.h"
#include "engine/c/StateC.h"

namespace engine::c {

// The boxes overlap once widened by d on every side (bounds inclusive).
inline bool BoxesMeetWithin(const Box& p, const Box& q, std::int32_t d) {
  return p.minX <= q.maxX + d && q.minX <= p.maxX + d && p.minY <= q.maxY + d && q.minY <= p.maxY + d;
}

// The group's Shadow nearest the box along the axis (x for axis 0), with its
// gap; false when none lies within 4u. The walk spends the frame's steps.
struct NearShadow {
  Shadow* shadow = nullptr;
  LongScanGroup* group = nullptr;
  std::int32_t gap = 0;
};
bool NearestShadow(int axis, const Box& box, LongScanGroup& g, EngineState& s, NearShadow& out, FrameSteps& steps);

// A Candidate of the axis around the box: one of its list without links that
// overlaps the box (null when that one has no exclusive Shadow), else one
// made from the nearest Shadows and put at the head of the list. Rebuilt
// Candidates hold no Shadow cells: their Shadows are counted, not listed.
// It spends the frame's steps; its callers stop calling once they are spent.
Candidate* RebuildCandidateAroundBox(int axis, const Box& box, EngineState& s, FrameSteps& steps);

// How far an alignment moved the axis-1 region in x and the axis-0 region in y.
struct AlignMoves {
  std::int32_t dx = 0, dy = 0;
};
// The axis-1 region moves in x into the axis-0 region's x range where it
// sticks out on one side only, the axis-0 region in y likewise, each when its
// Candidate holds at least three exclusive Shadows (recounted from its cells
// when at most 2 and `recount`).
AlignMoves AlignRegions(Candidate& c0, Candidate& c1, EngineState& s, bool recount);
void UndoAlign(Candidate& c0, Candidate& c1, AlignMoves m, EngineState& s);
// Aligned and intersected; null with the moves undone when they do not meet.
Polygon* AlignedCrossing(Candidate& c0, Candidate& c1, EngineState& s, bool recount, AlignMoves& moves,
                         FrameSteps& steps);

// A new TouchCandidate over the region with the given head word, at the head
// of the frame's list; null (the region left to the caller) without room.
TouchCandidate* NewTouchCandidate(Polygon& region, std::uint32_t headWord, EngineState& s);
// The four count bytes of a Candidate as one word, and two of them summed.
std::uint32_t HeadWord(const Candidate& c);
std::uint32_t SumOfHeadWords(const Candidate& c0, const Candidate& c1);

// Level 4: a region found by the recovery steps.
inline constexpr std::uint32_t kRecoveredColour = 0xAFFF0000u;
void DrawRecovered(const Polygon& p, EngineState& s, drawing::DisplayList* list);

}  // namespace engine::c
