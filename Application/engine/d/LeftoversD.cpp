// Engine D's Candidates where the grid explains nothing: at each live
// Track's prediction, and from the strong Shadows no Candidate uses; each
// is confirmed by the other taken groups, which cut it or count a miss.
#include "engine/d/CandidatesD.h"

#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/AlignRefiningShadows.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/CandidateList.h"
#include "engine/stages/EngineDraw.h"

namespace engine::d {

namespace {

using family2::Closed;
using family2::OpenHigh;
using family2::OpenLow;
using family2::Weak;

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

// Groups of these two kinds are not searched for a Shadow. They keep their place in the chain, so
// ConfirmWithout and BuildCandidateAt still count them as misses.
bool Skipped(const ScanGroupD& g) { return g.kind == 7 || g.kind == 10; }

ScanGroupD* NextTaken(EngineArena& a, const ScanGroupD& g) { return a.At(Ref<ScanGroupD>(g.shadowedNext)); }
ScanGroupD* FirstTaken(EngineState& st) { return StateArena(st.core).At(Ref<ScanGroupD>(st.firstTaken)); }

// The moving coordinate of the edge line from (a, at) to (b, bt) at v.
std::int32_t EdgeAt(std::int32_t a, std::int32_t at, std::int32_t b, std::int32_t bt, std::int32_t v) {
  // Both ends at the same coordinate give no slope to divide by, so the first end stands for the
  // whole line.
  if (at == bt) return a;
  // The product is taken in 64 bits because two differences of 16-bit coordinates can reach 65535
  // * 65535. From (100, 0) to (200, 50) at v = 25 the result is 100 + 25 * 100 / 50 = 150. A v
  // beyond the two ends extends the line.
  return static_cast<std::int32_t>(a + static_cast<std::int64_t>(v - at) * (b - a) / (bt - at));
}

// Near edge P1-P0, far edge P2-P3 of the template, at the point's other coordinate.
std::int32_t NearAt(int axis, const ShadowQuad& q, std::int32_t v) {
  // On axis 0 the edge's x is sought at a given y; on the other axis the two coordinates change
  // places.
  return axis == 0 ? EdgeAt(I16(q.p1x), I16(q.p1y), I16(q.p0x), I16(q.p0y), v)
                   : EdgeAt(I16(q.p1y), I16(q.p1x), I16(q.p0y), I16(q.p0x), v);
}
std::int32_t FarAt(int axis, const ShadowQuad& q, std::int32_t v) {
  return axis == 0 ? EdgeAt(I16(q.p2x), I16(q.p2y), I16(q.p3x), I16(q.p3y), v)
                   : EdgeAt(I16(q.p2y), I16(q.p2x), I16(q.p3y), I16(q.p3x), v);
}

// A Shadow passing this test may be moved to fit a box: with no user yet, the move shifts no edge
// that another Candidate was built on.
bool StrongUnused(const Shadow& sh) { return Closed(sh) && !Weak(sh) && sh.useCount == 0; }

// A closed strong unused Shadow moved by the depth at which the box reaches
// past it; false (a miss) when the box lies outside its strip. The template
// is left holding the Shadow where it ends.
bool AlignToBox(ScanGroupD& g, Shadow& sh, const Box& box, EngineStateCore& s) {
  const ShadowQuad& q = PlaceShadow(g, sh, s);
  std::int16_t depth = 0;
  const std::int16_t r = AxisOfKind(g.kind) == 0 ? MeasureBoxOutsideShadowX(box, q, depth)
                                                 : MeasureBoxOutsideShadowY(box, q, depth);
  // A positive result means the box lies outside the strip. The Shadow has not been moved at this
  // point, so a miss leaves it as it was.
  if (r > 0) return false;
  if (depth != 0) {
    // Moving the Shadow leaves the template at the old position, so it is placed a second time.
    // Callers read the group's outlineRecord afterwards and need the moved edges there.
    MoveShadow(sh, depth);
    PlaceShadow(g, sh, s);
  }
  return true;
}

// The Shadow added to the Candidate, one user more; false without room.
bool AddShadow(Candidate& c, Shadow& sh, EngineArena& a) {
  // The count goes up before the cell is added and is put back when there is no room, so a failed
  // add leaves the Shadow's users unchanged.
  sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
  if (AddShadowCell(c, sh, a)) return true;
  sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
  return false;
}

void AddMiss(Candidate& c) { c.misses = static_cast<std::uint8_t>(c.misses + 1); }

void ReplacePolygon(Candidate& c, Polygon* poly, std::uint32_t area, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  // The old polygon is freed before its reference is overwritten, as the Candidate holds the one
  // reference used to find it. The new polygon then belongs to the Candidate, and area must be the
  // area of that same polygon.
  FreePolygon(a.At(Ref<Polygon>(c.polygon)), StateClip(s));
  c.polygon = a.RefOf(poly);
  c.area = area;
}

void ShiftUsers(EngineArena& a, const Candidate& c, int by) {
  for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
       cell = a.At(Ref<ShadowCell>(cell->next))) {
    Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
    sh.useCount = static_cast<std::uint8_t>(sh.useCount + by);
  }
}

// FindShadowNear, the Shadows its walk reached spent. `placesFound`: the
// caller places a Shadow found before it reads the template, so the walk's
// last placement is left to a miss.
Shadow* ShadowNear(std::int32_t x, std::int32_t y, ScanGroupD& g, EngineState& st, FrameSteps& steps,
                   bool placesFound = false);

// ConfirmCandidate over the chain without the groups being worked on.
void ConfirmWithout(Candidate& c, const ScanGroupD* out1, const ScanGroupD* out2, EngineState& st, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  for (ScanGroupD* g = FirstTaken(st); g != nullptr; g = NextTaken(a, *g)) {
    // ConfirmCandidate passes null for both, which no group in the walk equals, so it goes through
    // the whole chain.
    if (g == out1 || g == out2) continue;
    // The box is read again for each group because an earlier group may have cut the polygon,
    // which also moves the centre the next Shadow is looked for at.
    const Box box = family2::BoxOf(a, c);
    const std::int32_t cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
    // A Shadow found is placed below before the template is read.
    Shadow* sh = Skipped(*g) ? nullptr : ShadowNear(cx, cy, *g, st, steps, true);
    if (sh == nullptr || (StrongUnused(*sh) && !AlignToBox(*g, *sh, box, s))) {
      AddMiss(c);
      continue;
    }
    // AlignToBox has placed a strong unused Shadow.
    const ShadowQuad& q = StrongUnused(*sh) ? g->outlineRecord : PlaceShadow(*g, *sh, s);
    // A clip the box decides costs a copy at most.
    BoxedClip how = BoxedClip::Walked;
    // The clip reports how it was reached, and the budget is charged by that: a test when the box
    // lies beyond the Shadow, a copy when the box decides it, a full clip otherwise.
    Polygon* clip = ClipPolygonByShadowBoxed(q, candlist::PolyOf(a, c), ctx, how);
    steps.Spend(how == BoxedClip::Beyond ? kTestSteps : how == BoxedClip::Copied ? kCopySteps : kClipSteps);
    if (clip == nullptr) {
      AddMiss(c);
      continue;
    }
    const std::uint32_t area = static_cast<std::uint32_t>(PolygonArea(*clip, ctx));
    // A cut that leaves unitSq or less is thrown away and the Candidate keeps its larger polygon,
    // yet the Shadow is still added below as support. BuildCandidateAt treats the same case as a
    // miss.
    if (area > st.unitSq) ReplacePolygon(c, clip, area, s);
    else FreePolygon(clip, ctx);
    // Without room for another Shadow the walk stops, and the groups after this one add neither
    // support nor misses.
    if (!AddShadow(c, *sh, a)) return;
  }
}

}  // namespace

namespace {

// Picks the Shadow with the smallest offset between its edges and the point, where a negative
// offset for an open Shadow means the point is past its edge and inside. Both early breaks rely on
// the group's Shadows being in order along the axis. The budget is charged here but not tested, so
// the result does not depend on it.
Shadow* ShadowNear(std::int32_t x, std::int32_t y, ScanGroupD& g, EngineState& st, FrameSteps& steps,
                   bool placesFound) {
  EngineStateCore& s = st.core;
  const int axis = AxisOfKind(g.kind);
  const std::int32_t along = axis == 0 ? x : y, across = axis == 0 ? y : x;
  const family2::Span sp = family2::ShadowsOfGroup(s, g);
  Shadow* best = nullptr;
  std::int32_t bestOffset = 0;
  // Only the Shadows the edge tests let through are placed; the template is
  // left holding the last one the walk reached, as placing each would leave it.
  ShadowQuad q;
  // Stays at -1 for a group without Shadows, which then places nothing and costs 0 steps.
  std::int32_t reached = -1;
  for (std::int32_t i = 0; i < sp.count; ++i) {
    Shadow& sh = sp[i];
    reached = i;
    std::int32_t offset = 0;
    // With no high edge, the near edge alone decides. The Shadow is weighed when at least one end
    // of that edge is below the point, and the walk ends here either way.
    if (OpenHigh(sh)) {
      if (I16(sh.low1) < along || I16(sh.low2) < along) {
        PlaceShadowInto(q, g, sh, s);
        offset = NearAt(axis, q, across) - along;
        if (best == nullptr || offset < bestOffset) best = &sh, bestOffset = offset;
      }
      break;
    }
    // With no low edge, the far edge alone decides; a point at or past both of its ends rules the
    // Shadow out.
    if (OpenLow(sh)) {
      if (along >= I16(sh.high1) && along >= I16(sh.high2)) continue;
      PlaceShadowInto(q, g, sh, s);
      offset = along - FarAt(axis, q, across);
    } else {
      // Both ends must agree before a Shadow is ruled out, since a slanted edge can pass the point
      // between them. With along = 500, low1 = 480 and low2 = 510 the Shadow is still placed and
      // measured.
      if (I16(sh.low1) > along && I16(sh.low2) > along) break;
      if (I16(sh.high1) < along && I16(sh.high2) < along) continue;
      PlaceShadowInto(q, g, sh, s);
      offset = axis == 0 ? PointShadowOffsetX(Low16(x), Low16(y), q) : PointShadowOffsetY(Low16(x), Low16(y), q);
    }
    // The strict comparison keeps the earlier Shadow when two offsets are equal.
    if (best == nullptr || offset < bestOffset) best = &sh, bestOffset = offset;
  }
  // A point slightly outside still finds its Shadow, up to and including an offset of
  // hundredUPerD.
  Shadow* const found = best != nullptr && bestOffset <= st.hundredUPerD ? best : nullptr;
  if (reached >= 0 && (found == nullptr || !placesFound)) PlaceShadow(g, sp[reached], s);
  // The Shadow that ended the walk is paid for too: a break at index 2 costs 3 * kLookSteps.
  steps.Spend(kLookSteps * static_cast<std::uint32_t>(reached + 1));
  return found;
}

}  // namespace

Shadow* FindShadowNear(std::int32_t x, std::int32_t y, ScanGroupD& g, EngineState& st) {
  // The budget is there to satisfy the parameter; ShadowNear charges it without testing it, so the
  // answer is the same whatever its size.
  FrameSteps steps{kFrameSteps};
  return ShadowNear(x, y, g, st, steps);
}

// Takes a first Shadow from the first three groups of the chain, a second one crossing it from the
// first five, and lets the groups after that cut the crossing. The budget is charged but not
// tested, so a Candidate once begun is also finished; the caller tests it between Tracks.
void BuildCandidateAt(std::int32_t x, std::int32_t y, EngineState& st, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  ScanGroupD* g1 = nullptr;
  Shadow* first = nullptr;
  std::int32_t index = 0;
  ScanGroupD* g = FirstTaken(st);
  for (; g != nullptr && index < 3 && first == nullptr; g = NextTaken(a, *g), ++index)
    if (!Skipped(*g) && (first = ShadowNear(x, y, *g, st, steps)) != nullptr) g1 = g;
  if (first == nullptr) return;
  // g is the group after the first Shadow's, at chain index `index`.
  Shadow* second = nullptr;
  ScanGroupD* g2 = nullptr;
  Polygon* crossing = nullptr;
  for (; g != nullptr && index < 5; g = NextTaken(a, *g), ++index) {
    if (Skipped(*g)) continue;
    Shadow* sh = ShadowNear(x, y, *g, st, steps);
    if (sh == nullptr) continue;
    // Both are placed again because the search may have left either template on another Shadow.
    // The two quads belong to different groups, so placing the second does not overwrite the
    // first.
    const ShadowQuad& q1 = PlaceShadow(*g1, *first, s);
    const ShadowQuad& q2 = PlaceShadow(*g, *sh, s);
    steps.Spend(kClipSteps);
    crossing = IntersectShadows(q1, q2, ctx);
    if (crossing != nullptr) {
      second = sh;
      g2 = g;
      break;
    }
  }
  if (crossing == nullptr) return;
  Candidate* c = NewCandidatePairOf<PairCountsNotWeak>(*first, *second, a);
  if (c == nullptr) {
    // The crossing has no owner until a Candidate refers to it, so it must be freed here.
    FreePolygon(crossing, ctx);
    return;
  }
  // A use count of 1 is the new Candidate's own, so such a Shadow is held by nobody else and
  // counts as exclusive.
  for (const Shadow* sh : {first, second})
    if (!Weak(*sh) && sh->useCount == 1) c->exclusive = static_cast<std::uint8_t>(c->exclusive + 1);
  // The second Shadow's group has index groups before it, and one of them gave the first Shadow.
  // With the first from group 0 and the second from group 2, index is 2 and group 1 is the one
  // miss.
  c->misses = static_cast<std::uint8_t>(index - 1);
  c->polygon = a.RefOf(crossing);
  c->area = static_cast<std::uint32_t>(PolygonArea(*crossing, ctx));
  for (g = NextTaken(a, *g2); g != nullptr; g = NextTaken(a, *g)) {
    Shadow* sh = Skipped(*g) ? nullptr : ShadowNear(x, y, *g, st, steps);
    if (sh == nullptr) {
      AddMiss(*c);
      continue;
    }
    if (StrongUnused(*sh)) {
      if (!AlignToBox(*g, *sh, family2::BoxOf(a, *c), s)) {
        AddMiss(*c);
        continue;
      }
      if (list != nullptr) list->AddQuadEdges(Corners(g->outlineRecord), kCandidateColour);
    }
    // Placed here for the Shadows that were not aligned, whose template may still hold the last
    // one the search reached.
    const ShadowQuad& q = PlaceShadow(*g, *sh, s);
    steps.Spend(kClipSteps);
    Polygon* clip = ClipPolygonByShadow(q, candlist::PolyOf(a, *c), ctx);
    const std::uint32_t area = clip != nullptr ? static_cast<std::uint32_t>(PolygonArea(*clip, ctx)) : 0;
    if (clip == nullptr || area <= st.unitSq) {
      if (clip != nullptr) FreePolygon(clip, ctx);
      AddMiss(*c);
      continue;
    }
    ReplacePolygon(*c, clip, area, s);
    if (!AddShadow(*c, *sh, a)) break;
  }
  const std::uint8_t strong = c->support, exclusive = c->exclusive;
  // With support 3, exclusive 1 and misses 1 the Candidate is kept; with support 4, exclusive 1
  // and misses 2 it is freed.
  if (strong >= 3 && (exclusive >= strong || exclusive >= c->misses)) {
    Ref<Candidate> head = st.touchList;
    candlist::PushFront(a, head, *c);
    st.touchList = head;
  } else {
    FreeCandidate(*c, s);
  }
}

void BuildPredictedCandidates(EngineState& st, drawing::DisplayList* list) {
  FrameSteps steps{kFrameSteps};
  BuildPredictedCandidates(st, list, steps);
}

void BuildPredictedCandidates(EngineState& st, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const GridSpan grid = Grid(st);
  for (TrackD* t = a.At(Ref<TrackD>{s.tracks.Off()}); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    if (t->state < 1 || t->state > 6 || (static_cast<std::uint32_t>(t->flags) & trackd::kDownFlag) == 0) continue;
    // Out of steps: as though no further Candidate found room.
    if (steps.Spent()) return;
    const std::int32_t x = t->predictedX, y = t->predictedY;
    bool explained = false;
    for (std::int32_t k = 0; k < grid.count && !explained; ++k)
      for (Candidate* c = a.At(Ref<Candidate>(grid.first[k].candidates)); c != nullptr && !explained;
           c = a.At(Ref<Candidate>(c->next))) {
        steps.Spend(kLookSteps);
        const Box b = family2::BoxOf(a, *c);
        // The distance from the point to the box along x, and 0 between its sides. For a box from
        // 100 to 140 a point at 150 gives 10. The sum with dy is compared, not the diagonal.
        const std::int32_t dx = x < b.minX ? b.minX - x : x > b.maxX ? x - b.maxX : 0;
        const std::int32_t dy = y < b.minY ? b.minY - y : y > b.maxY ? y - b.maxY : 0;
        explained = dx + dy < st.hundredUPerD;
      }
    if (!explained) BuildCandidateAt(x, y, st, list, steps);
  }
}

void ConfirmCandidate(Candidate& c, EngineState& st) {
  FrameSteps steps{kFrameSteps};
  ConfirmWithout(c, nullptr, nullptr, st, steps);
}

void CrossLeftoverShadows(EngineState& st) {
  FrameSteps steps{kFrameSteps};
  CrossLeftoverShadows(st, steps);
}

void CrossLeftoverShadows(EngineState& st, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  auto overlaps = [](const Shadow& p, const Shadow& q) {
    // Two strips are compared at each of their two ends, and crossing at one end is enough. Strips
    // that merely touch do not overlap.
    const bool side1 = I16(p.low1) < I16(q.high1) && I16(q.low1) < I16(p.high1);
    const bool side2 = I16(p.low2) < I16(q.high2) && I16(q.low2) < I16(p.high2);
    return side1 || side2;
  };
  // A waiting pairing holds none of its Shadows.
  auto release = [&](Candidate& c) {
    // The uses are given back first, so that FreeCandidate finds counts that include this
    // Candidate again.
    ShiftUsers(a, c, 1);
    FreeCandidate(c, s);
  };
  // Must run while the pairing still holds its Shadows, as a use count of 1 then means this
  // pairing alone. A base of 2, exclusive 3 and support 4 give 2 + 1 + 4 = 7.
  auto score = [&](const Candidate& c) {
    std::int32_t base = 0;
    for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
         cell = a.At(Ref<ShadowCell>(cell->next))) {
      const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
      if (Weak(sh) || !Closed(sh) || sh.useCount > 1) continue;
      const std::int32_t kind = sh.flags & shadowflag::kKind;
      const std::int32_t v = kind >= 4 && kind <= 6 ? 2 : 1;
      if (v > base) base = v;
    }
    return base + c.exclusive / 2 + c.support;
  };
  for (ScanGroupD* g = FirstTaken(st); g != nullptr; g = NextTaken(a, *g)) {
    const family2::Span sg = family2::ShadowsOfGroup(s, *g);
    for (std::int32_t i = 0; i < sg.count; ++i) {
      Shadow& sa = sg[i];
      // The first Shadow must be unused but may be open; the second must be closed but may already
      // have users.
      if (Weak(sa) || sa.useCount != 0) continue;
      Candidate* best = nullptr;
      // Out of steps: as though no further pairing found room.
      for (ScanGroupD* t = NextTaken(a, *g); t != nullptr && !steps.Spent(); t = NextTaken(a, *t)) {
        const family2::Span st2 = family2::ShadowsOfGroup(s, *t);
        for (std::int32_t j = 0; j < st2.count && !steps.Spent(); ++j) {
          steps.Spend(kLookSteps);
          Shadow& sb = st2[j];
          if (Weak(sb) || !Closed(sb)) continue;
          // Groups of the same kind can cross only where their strips overlap, so the cheap test
          // spares two placements and a clip.
          if (t->kind == g->kind && !overlaps(sa, sb)) continue;
          const ShadowQuad& qa = PlaceShadow(*g, sa, s);
          const ShadowQuad& qb = PlaceShadow(*t, sb, s);
          steps.Spend(kClipSteps);
          Polygon* crossing = IntersectShadows(qa, qb, ctx);
          if (crossing == nullptr) continue;
          Candidate* c = NewCandidatePairOf<PairCountsNotWeak>(sa, sb, a);
          if (c == nullptr) {
            FreePolygon(crossing, ctx);
            continue;
          }
          c->exclusive = static_cast<std::uint8_t>(c->exclusive + 2);
          c->polygon = a.RefOf(crossing);
          c->area = static_cast<std::uint32_t>(PolygonArea(*crossing, ctx));
          ConfirmWithout(*c, g, t, st, steps);
          // The score is kept in settled, where the comparison with the best pairing reads it
          // back.
          c->settled = static_cast<std::uint8_t>(score(*c));
          // Once scored, the pairing lets go of its Shadows, so that the next one tried for sa
          // meets them with the same use counts.
          ShiftUsers(a, *c, -1);
          // The higher score wins, then fewer misses, then the larger area; on a full tie the
          // earlier pairing stays.
          const bool wins = best == nullptr || c->settled > best->settled ||
                            (c->settled == best->settled &&
                             (c->misses < best->misses ||
                              (c->misses == best->misses &&
                               static_cast<std::uint32_t>(c->area) > static_cast<std::uint32_t>(best->area))));
          if (wins) {
            if (best != nullptr) release(*best);
            best = c;
          } else {
            release(*c);
          }
        }
      }
      if (best != nullptr) {
        // The winner takes its Shadows for good. Their counts are no longer 0, so the loops above
        // pass them over as a first Shadow.
        ShiftUsers(a, *best, 1);
        Ref<Candidate> head = st.touchList;
        candlist::PushFront(a, head, *best);
        st.touchList = head;
      }
    }
  }
}

void DropWeakLeftovers(EngineState& st) {
  FrameSteps steps{kFrameSteps};
  DropWeakLeftovers(st, steps);
}

void DropWeakLeftovers(EngineState& st, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const GridSpan grid = Grid(st);
  // With no grid cells there is nothing to compare against, so the list stays as it is and
  // exclusive is not recounted.
  if (grid.count == 0) return;
  auto gapOf = [](const Box& p, const Box& q) {
    const std::int32_t dx = q.minX > p.maxX ? q.minX - p.maxX : p.minX > q.maxX ? p.minX - q.maxX : 0;
    const std::int32_t dy = q.minY > p.maxY ? q.minY - p.maxY : p.minY > q.maxY ? p.minY - q.maxY : 0;
    return dx + dy;
  };
  Ref<Candidate> head = st.touchList;
  // Out of steps, the rest are kept.
  for (Candidate* c = a.At(head); c != nullptr && !steps.Spent();) {
    // Read before the Candidate may be unlinked and freed below.
    Candidate* next = a.At(Ref<Candidate>(c->next));
    // Counted afresh, as Candidates made or freed since may have changed who shares its Shadows.
    // Two or more exclusive Shadows keep it whatever lies nearby.
    c->exclusive = family2::CountExclusive(a, *c);
    if (c->exclusive < 2) {
      const Box box = family2::BoxOf(a, *c);
      bool drop = false;
      const Candidate* nearest = nullptr;
      std::int32_t nearestGap = 0;
      for (std::int32_t k = 0; k < grid.count && !drop; ++k)
        for (const Candidate* g = a.At(Ref<Candidate>(grid.first[k].candidates)); g != nullptr && !drop;
             g = a.At(Ref<Candidate>(g->next))) {
          steps.Spend(kLookSteps);
          const std::int32_t gap = gapOf(box, family2::BoxOf(a, *g));
          // Touching or overlapping boxes drop the Candidate at once, even against a grid
          // Candidate marked kTrack; the nearest one, used for the area test, leaves those out.
          drop = gap == 0;
          if ((g->settled & candmark::kTrack) == 0 && (nearest == nullptr || gap < nearestGap)) {
            nearest = g;
            nearestGap = gap;
          }
        }
      if (!drop && nearest != nullptr)
        drop = nearestGap < st.core.u &&
               2ull * static_cast<std::uint32_t>(nearest->area) > static_cast<std::uint32_t>(c->area);
      if (drop) {
        candlist::Unlink(a, head, *c);
        FreeCandidate(*c, s);
      }
    }
    c = next;
  }
  // Unlinking may have changed the local head, so it is written back once at the end.
  st.touchList = head;
}

}  // namespace engine::d
