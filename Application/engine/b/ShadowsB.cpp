/*
 * Turns the frame's blocked beams into Shadows and lists, for each axis, the groups that have
 * some. ExtractShadowsB takes the groups in file order; for each one, short gaps are filled in the
 * beam words, the run walk makes the Shadows from them, and narrow ones are widened. The order
 * matters, since each step reads what the one before wrote. The candidate stage then starts at
 * groupsProcessed and follows shadowedNext.
 */
#include "engine/b/ShadowsB.h"

#include <cstring>

#include "device/ByteOrder.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/AxisShadowsOf.h"
#include "engine/b/BeamTrackerB.h"

namespace engine::b {

namespace {

using namespace shadowflag;

constexpr int kMaxFilledGap = 3;
constexpr std::int32_t kNoLimit = 0x7FFF;

// Engine B's run walk: its own pitch per group, bridged gaps, the solid count
// that orders the shadowed-group lists.
struct RunPolicyB {
  using Group = ScanGroup;
  static constexpr std::uint32_t kWordStride = sizeof(WideBeamWord);
  static constexpr bool kBridges = true;
  static constexpr bool kEdgeKindsApart = false;
  static constexpr bool kSplitStepNeedsLikeKind = false;
  using Record = Shadow;
  static std::int32_t Pitch(const Group& g, const EngineStateCore&) { return static_cast<std::uint16_t>(g.pitch); }
  static void AddSolid(Group& g) { g.solidCount = static_cast<std::uint16_t>(g.solidCount + 1); }
};
using GroupBeams = family2::GroupBeamsOf<RunPolicyB>;

std::int16_t I16(const Le<std::int16_t>& v) { return v; }
void Move(Le<std::int16_t>& edge, std::int32_t by) { family2::MoveEdge(edge, by); }

// Narrow Shadows up to 2u, each side limited by a quarter of the gap to its
// neighbours, from the last Shadow back to the first.
void Widen(ScanGroup& g, EngineState& st) {
  // With twoU 40, a side from 100 to 110 moves each edge by 15, to 85 and 125. If the Shadow below
  // ends at 80, the gap of 20 allows only 5, giving 95 and 115.
  g.lowWidening = 0;
  g.highWidening = 0;
  Shadow* first = FirstShadowOf(st, g);
  if (first == nullptr) return;
  const std::int32_t twoU = static_cast<std::int16_t>(st.core.twoUnit);
  // The limit towards the next higher Shadow, kept per side; the last Shadow has none.
  std::int32_t after[2] = {kNoLimit, kNoLimit};
  for (std::int32_t i = static_cast<std::uint16_t>(g.shadowCount) - 1; i >= 0; --i) {
    Shadow& sh = first[i];
    Le<std::int16_t>* low[2] = {&sh.low1, &sh.low2};
    Le<std::int16_t>* high[2] = {&sh.high1, &sh.high2};
    for (int side = 0; side < 2; ++side) {
      const std::int32_t lo = I16(*low[side]), hi = I16(*high[side]);
      std::int32_t before = kNoLimit;
      if (i > 0) {
        // Going from last to first, neither edge of this gap has moved yet, so both neighbours get
        // the same quarter and at least half the gap stays open. Shadows that touch or overlap set
        // no limit, and a gap below 4 allows no widening.
        const std::int32_t gap = lo - (side == 0 ? I16(first[i - 1].high1) : I16(first[i - 1].high2));
        if (gap > 0) before = gap >> 2;
      }
      std::int32_t w = 0;
      if (hi - lo < twoU) {
        w = (twoU - (hi - lo)) / 2;
        if (before < w) w = before;
        if (after[side] < w) w = after[side];
        Move(*low[side], -w);
        Move(*high[side], w);
      }
      after[side] = before;
      const std::uint8_t flags = sh.flags;
      // An open Shadow records its widening in the group, the larger of its two sides. One open at
      // both ends counts as high, and a Shadow handled later overwrites the record.
      if (flags >= kOpenLow) {
        Le<std::int16_t>& end = (flags & kOpenHigh) != 0 ? g.highWidening : g.lowWidening;
        if (side == 0 || w > I16(end)) end = Low16(w);
      }
    }
  }
}

}  // namespace

// Half the gap before the start, rounded down: start 100 with gap 5 gives 98.
std::int32_t FirstBoundary(std::int32_t start, const EngineStateCore& s) {
  return start - static_cast<std::int32_t>(static_cast<std::uint8_t>(s.gap)) / 2;
}

// Closes gaps of up to kMaxFilledGap beams between blocked runs when a run beside them has at
// least 2 * gap + 1 beams: a gap of 1 needs 3, of 2 needs 5 and of 3 needs 7. The decision waits
// until the run after the gap ends, as either run may be the long one.
void FillShadowGaps(ScanGroup& g, EngineState& st, const std::uint8_t* image) {
  const GroupBeams b(g, st.core, image);
  std::int32_t runBefore = 0;  // the completed run before the current clear stretch
  std::int32_t run = 0;        // the current blocked run
  std::int32_t clear = 0, clearStart = 0;
  // A gap waiting for the run after it to end.
  std::int32_t gap = 0, gapStart = 0, gapBefore = 0;
  auto fill = [&](std::int32_t from, std::int32_t count) {
    for (std::int32_t k = from; k < from + count; ++k) {
      std::uint8_t* w = b.WordAt(k);
      dev::StoreU32(w, dev::LoadU32(w) | beam_flag::kBlocked);
    }
  };
  auto fillable = [](std::int32_t n) { return n >= 1 && n <= kMaxFilledGap; };
  for (std::int32_t k = 0; k < b.n; ++k) {
    if (b.Blocked(k)) {
      if (run == 0) {
        // A clear stretch before the first run is no gap, as runBefore is still 0.
        gap = runBefore > 0 && fillable(clear) ? clear : 0;
        gapStart = clearStart;
        gapBefore = runBefore;
        clear = 0;
      }
      ++run;
    } else {
      if (run > 0) {
        if (gap > 0 && (2 * gap + 1 <= run || 2 * gap + 1 <= gapBefore)) fill(gapStart, gap);
        gap = 0;
        // Counts the beams blocked on their own; filled ones do not lengthen a run.
        runBefore = run;
        run = 0;
        clearStart = k;
      }
      ++clear;
    }
  }
  // The loop settles a gap only when a clear beam ends the run after it. For a group open at its
  // high end, the rest is judged by the earlier run alone: two clear beams at the end are filled
  // after a run of 5, not of 4.
  if ((g.highEdge & kOpenHigh) == 0) return;
  if (run > 0) {
    if (gap > 0 && 2 * gap + 1 <= gapBefore) fill(gapStart, gap);
  } else if (runBefore > 0 && fillable(clear) && 2 * clear + 1 <= runBefore) {
    fill(clearStart, clear);
  }
}

bool ExtractGroupShadows(ScanGroup& g, EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  if (!Ref<std::uint32_t>(s.beamWordsFirst) || !Ref<std::uint8_t>(s.frameData)) return false;
  FillShadowGaps(g, st, image);
  const GroupBeams b(g, s, image);
  // Zeroed before the walk, which counts up through AddSolid.
  g.solidCount = 0;
  family2::RunWalk<RunPolicyB> x(g, s, b);
  if (!x.Run(FirstBoundary(g.start1, s), FirstBoundary(g.start2, s))) return false;
  Widen(g, st);
  return true;
}

void ExtractShadowsB(EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  // Noted before the frame's first Shadow is taken.
  a.shadowMark = static_cast<std::uint32_t>(a.low);
  for (int axis = 0; axis < 2; ++axis) {
    s.groupsProcessed[axis] = Ref<engine::ScanGroup>{};
    ScanGroup* head = nullptr;
    for (Ref<ScanGroup> r = FirstGroup(st, axis); r; r = a.At(r)->next) {
      ScanGroup& g = *a.At(r);
      // Drops the link left by the previous frame, before the group can be skipped or listed.
      g.shadowedNext = Ref<ScanGroup>{};
      if (!ExtractGroupShadows(g, st, image)) continue;
      if (head == nullptr) {
        head = &g;
        s.groupsProcessed[axis] = Ref<engine::ScanGroup>{r.off};
        continue;
      }
      // Behind the head: before the first group of a smaller solid count.
      const std::uint16_t solid = g.solidCount;
      // The first shadowed group stays head whatever its count; equal counts keep file order.
      // Solid counts 2, 5, 3, 5 are listed as 2, 5, 5, 3.
      ScanGroup* at = head;
      for (ScanGroup* next = a.At(Ref<ScanGroup>(at->shadowedNext));
           next != nullptr && static_cast<std::uint16_t>(next->solidCount) >= solid;
           next = a.At(Ref<ScanGroup>(at->shadowedNext)))
        at = next;
      g.shadowedNext = Ref<ScanGroup>(at->shadowedNext);
      at->shadowedNext = r;
    }
  }
}

}  // namespace engine::b
