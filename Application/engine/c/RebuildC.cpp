/*
 * Builds a Candidate around a given box from the Shadows of one axis, and crosses pairs of
 * Candidates into regions for TouchCandidates. The rebuild looks for the nearest Shadow in the
 * axis's groups, crosses the best two, cuts the crossing with the others and puts the result at
 * the head of the axis's list. Alignment shifts the two regions in place before they are
 * intersected, and the moves are handed out so that they can be undone. Records and polygons come
 * from the shared arena and clip context, so a region that finds no owner has to be freed. The
 * Shadows' useCount links the steps: it decides whether a Candidate is justified and rises as
 * Shadows are used.
 */
#include "engine/c/RebuildC.h"

#include <cstring>

#include "device/ByteOrder.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/AxisGhostsOf.h"
#include "engine/c/ShadowsC.h"
#include "engine/c/StepsC.h"

namespace engine::c {

namespace {

using family2::AcrossMax;
using family2::AcrossMin;
using family2::AlongMax;
using family2::AlongMin;
using family2::Closed;
using family2::OpenLow;
using family2::Weak;

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }
std::int32_t Min32(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
std::int32_t Max32(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

// A quad's point and edge vectors along the axis (x for axis 0) and across it.
struct AxisQuad {
  Quad q;
  int axis;
  std::int32_t Along(const Point& p) const { return axis == 0 ? p.x : p.y; }
  std::int32_t Across(const Point& p) const { return axis == 0 ? p.y : p.x; }
  std::int32_t Along1() const { return axis == 0 ? q.dx1 : q.dy1; }
  std::int32_t Across1() const { return axis == 0 ? q.dy1 : q.dx1; }
  std::int32_t Along2() const { return axis == 0 ? q.dx2 : q.dy2; }
  std::int32_t Across2() const { return axis == 0 ? q.dy2 : q.dx2; }
};

// Along the first edge line at a coordinate across the axis.
std::int32_t FirstEdgeAt(const AxisQuad& q, std::int32_t across) {
  // The product is taken in 64 bits before dividing. With p1 at 100 along and 0 across and an edge
  // of 20 along by 200 across, across = 50 gives 1000 / 200 = 5, so 105.
  const std::int64_t d = std::int64_t{across - q.Across(q.q.p1)} * q.Along1();
  return q.Along(q.q.p1) + static_cast<std::int32_t>(DivTrunc(d, q.Across1()));
}

std::int32_t MeasureGap(int axis, const Box& box, const Shadow& sh, LongScanGroup& g, EngineState& st) {
  ShadowQuad q{};
  MakeShadowQuad(axis, q, sh, g, st);
  if (Closed(sh)) return axis == 0 ? ShadowBoxGapX(box, q) : ShadowBoxGapY(box, q);
  if (OpenLow(sh)) return axis == 0 ? ShadowBoxGapRight(box, q) : ShadowBoxGapBelow(box, q);
  // Open at the high end: from the box to the low edge where that edge comes nearest.
  const AxisQuad aq{LoadQuad(q), axis};
  // The edge is straight, so its lowest point over the box's width lies at one of the two ends.
  // Edge values 130 and 124 against a box ending at 110 give a gap of 14; a box ending at 130
  // overlaps and gives 0.
  const std::int32_t at = Min32(FirstEdgeAt(aq, AcrossMin(axis, box)), FirstEdgeAt(aq, AcrossMax(axis, box)));
  return Max32(at - AlongMax(axis, box), 0);
}

// Another Shadow's cut of the region, or null when its test fails.
Polygon* ClipByOther(int axis, const Polygon& region, const Shadow& sh, LongScanGroup& g, EngineState& st) {
  // The cut is a separate polygon and the region stays untouched, so the caller still has to free
  // the old one when a piece comes back.
  ClipContext& ctx = StateClip(st.core);
  ShadowQuad q{};
  MakeShadowQuad(axis, q, sh, g, st);
  const Box rb = LoadBox(&region);
  if (Closed(sh)) {
    if ((axis == 0 ? ClassifyBoxVsShadowX(rb, q) : ClassifyBoxVsShadowY(rb, q)) != 1) return nullptr;
    return ClipPolygonByShadow(q, region, ctx);
  }
  const AxisQuad aq{LoadQuad(q), axis};
  if (OpenLow(sh)) {
    if (AlongMin(axis, rb) >= Max32(I16(sh.high1), I16(sh.high2))) return nullptr;
    // Takes the end of the region's low side that makes v largest, so a failure there means the
    // whole side fails. With p2 at 300 along and 0 across, an edge of 10 by 200 and a low side at
    // 305 spanning 0 to 80, c is 80 and v = 800 - 1000 = -200: no cut. Spanning 0 to 200, v = 2000
    // - 1000 and the region is cut.
    const std::int32_t c = aq.Along2() <= 0 ? AcrossMin(axis, rb) : AcrossMax(axis, rb);
    const std::int64_t v = std::int64_t{c - aq.Across(aq.q.p2)} * aq.Along2() -
                           std::int64_t{AlongMin(axis, rb) - aq.Along(aq.q.p2)} * aq.Across2();
    return v > 0 ? ClipPolygonBySecondEdge(q, region, ctx) : nullptr;
  }
  if (Min32(I16(sh.low1), I16(sh.low2)) >= AlongMax(axis, rb)) return nullptr;
  // The mirror case: the end of the high side that makes v smallest is tested, and the low edge
  // cuts only when v is negative there.
  const std::int32_t c = aq.Along1() <= 0 ? AcrossMax(axis, rb) : AcrossMin(axis, rb);
  const std::int64_t v = std::int64_t{c - aq.Across(aq.q.p1)} * aq.Along1() -
                         std::int64_t{AlongMax(axis, rb) - aq.Along(aq.q.p1)} * aq.Across1();
  return v < 0 ? ClipPolygonByFirstEdge(q, region, ctx) : nullptr;
}

// A Shadow's own quadrilateral between the side lines, not lengthened.
Polygon* PlainRegion(int axis, const Shadow& sh, EngineStateCore& s) {
  // The side lines swap places on axis 1 so that the ring runs round in the same direction on both
  // axes. The box below relies on this order too: s1 is the lower side on axis 0 and the upper one
  // on axis 1.
  const std::int16_t s1 = axis == 0 ? s.outerYa : s.outerXb, s2 = axis == 0 ? s.outerYb : s.outerXa;
  const std::int16_t l1 = sh.low1, l2 = sh.low2, h1 = sh.high1, h2 = sh.high2;
  auto pt = [&](std::int16_t along, std::int16_t side) { return axis == 0 ? Point{along, side} : Point{side, along}; };
  const Point ring[4] = {pt(l1, s1), pt(h1, s1), pt(h2, s2), pt(l2, s2)};
  ClipContext& ctx = StateClip(s);
  EngineArena& a = StateArena(s);
  Polygon* poly = NewPolygon(4, ctx);
  if (poly == nullptr) return nullptr;
  Ref<PolygonVertex> v = poly->ring;
  for (const Point& p : ring) {
    PolygonVertex& cell = *a.At(v);
    cell.x = p.x;
    cell.y = p.y;
    v = cell.next;
  }
  // The two ends may differ, so the bounds take the outermost of each: lows 100 and 120 with highs
  // 140 and 160 give 100 to 160.
  const std::int16_t lo = l1 < l2 ? l1 : l2, hi = h1 > h2 ? h1 : h2;
  const Box box = axis == 0 ? Box{lo, s1, hi, s2} : Box{s2, lo, s1, hi};
  poly->minX = box.minX;
  poly->minY = box.minY;
  poly->maxX = box.maxX;
  poly->maxY = box.maxY;
  return poly;
}

// At the head of the axis's list; the former head's back-link names it.
void PushHead(int axis, Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  // In the list, area holds the offset of the preceding Candidate. The new head's own area is
  // still zero from NewRecord, as nothing precedes it.
  if (Candidate* old = a.At(Ref<Candidate>(s.candidates[axis]))) old->area = a.RefOf(&c).off;
  c.next = Ref<Candidate>(s.candidates[axis]);
  s.candidates[axis] = a.RefOf(&c);
}

Candidate* NewRecord(EngineArena& a) {
  const std::uint32_t off = ArenaTake(a, FreeList::TopRecord24);
  if (off == 0) return nullptr;
  Candidate* c = a.At(Ref<Candidate>{off});
  // Freed records are reused, so the links and counts must start from zero; callers set only the
  // fields they need.
  std::memset(static_cast<void*>(c), 0, sizeof(Candidate));
  return c;
}

// The Shadows beside the best two, in the order their groups were met.
#pragma pack(push, 1)
struct OtherShadow {
  LeRef<Shadow> shadow;
  LeRef<LongScanGroup> group;
  LeRef<OtherShadow> next;
};
#pragma pack(pop)
// The nodes are borrowed from the TopPolygon free list, so a field added here must not change
// their size.
static_assert(sizeof(OtherShadow) == kRecord12Size);

void Up(Shadow& sh) { sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1); }
void Inc(Le<std::uint8_t>& v) { v = static_cast<std::uint8_t>(v + 1); }

}  // namespace

// Gives the Shadow of one group with the smallest gap below 4u; with u = 10 a gap of 39 counts and
// 40 does not. On equal gaps a Shadow that is not Weak replaces a Weak one. When nothing
// qualifies, out is left as it was.
bool NearestShadow(int axis, const Box& box, LongScanGroup& g, EngineState& st, NearShadow& out, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  const std::int32_t r = I16(s.fiveHalfUnit), four = 4 * std::int32_t{static_cast<std::uint8_t>(s.u)};
  const std::int32_t lo = AlongMin(axis, box) - r, hi = AlongMax(axis, box) + r;
  const family2::Span sp = family2::ShadowsOfGroup(s, g);
  bool found = false;
  for (std::int32_t i = 0; i < sp.count; ++i) {
    Shadow& sh = sp[i];
    const std::int32_t l1 = I16(sh.low1), l2 = I16(sh.low2), h1 = I16(sh.high1), h2 = I16(sh.high2);
    bool measured = false;
    const bool last = !Closed(sh) && !OpenLow(sh);
    if (Closed(sh)) {
      // Stopping here relies on the Shadows lying in ascending order along the axis: once both low
      // ends are past the window, the later ones are too.
      if (l1 > hi && l2 > hi) break;
      measured = h1 >= lo || h2 >= lo;
    } else if (OpenLow(sh)) {
      measured = h1 > lo || h2 > lo;
    } else {
      measured = l1 < hi || l2 < hi;
    }
    steps.Spend(1);
    if (measured) {
      steps.Spend(kTestSteps);
      const std::int32_t gap = MeasureGap(axis, box, sh, g, st);
      // The found test comes first because out.shadow may still be null before the first hit.
      if (gap < four && (!found || gap < out.gap || (gap == out.gap && !Weak(sh) && Weak(*out.shadow)))) {
        out = NearShadow{&sh, &g, gap};
        found = true;
      }
    }
    // A Shadow open at the high end reaches to the end of the axis, so the search stops after it.
    if (last) break;
  }
  return found;
}

// Returns the Candidate at the box, found or newly made, or null. A new one is made only if at
// least one Shadow in it was unused, and it owns its region.
Candidate* RebuildCandidateAroundBox(int axis, const Box& box, EngineState& st, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  const std::int32_t r = I16(s.fiveHalfUnit);
  // 1. One already there.
  for (Candidate* c = a.At(Ref<Candidate>(s.candidates[axis])); c != nullptr; c = a.At(Ref<Candidate>(c->next))) {
    steps.Spend(1);
    const Polygon* p = a.At(Ref<Polygon>(c->polygon));
    if (c->settled != 0 || p == nullptr || !BoxesMeetWithin(LoadBox(p), box, r)) continue;
    // The first unsettled Candidate near the box decides: if it has no exclusive Shadow the answer
    // is null, and no second one is built at the same place.
    return c->exclusive != 0 ? c : nullptr;
  }
  // 2. The nearest Shadow of every group: the best two and the others.
  NearShadow best, second;
  std::uint32_t others = 0, lastOther = 0;
  auto addOther = [&](const NearShadow& n) {
    const std::uint32_t off = ArenaTake(a, FreeList::TopPolygon);
    // With no free node the Shadow simply takes no part in the cutting, and it is not counted as a
    // miss either.
    if (off == 0) return;
    OtherShadow& o = *a.At(Ref<OtherShadow>{off});
    o.shadow = a.RefOf(n.shadow);
    o.group = a.RefOf(n.group);
    o.next = Ref<OtherShadow>{};
    if (lastOther != 0) a.At(Ref<OtherShadow>{lastOther})->next = Ref<OtherShadow>{off};
    else others = off;
    lastOther = off;
  };
  // Counts the groups without a near Shadow and later the Shadows that fail to cut; it becomes the
  // Candidate's misses. Groups skipped by kind and Weak Shadows do not count.
  std::uint8_t k = 0;
  for (LongScanGroup* g = ShadowedHead(st, axis); g != nullptr; g = ShadowedNext(st, *g)) {
    if (axis == 0 && g->kind > 3) continue;
    NearShadow n;
    if (!NearestShadow(axis, box, *g, st, n, steps)) {
      ++k;
      continue;
    }
    if (Weak(*n.shadow)) continue;
    // Keeps the two smallest gaps; on a tie the earlier group stays ahead. Gaps 5, 3, 8, 1 end
    // with best 1 and second 3, while the others hold 8 and then 5, since 5 joins only when it is
    // pushed out of second place.
    if (best.shadow == nullptr) {
      best = n;
    } else if (n.gap < best.gap) {
      if (second.shadow != nullptr) addOther(second);
      second = best;
      best = n;
    } else if (second.shadow == nullptr) {
      second = n;
    } else if (n.gap < second.gap) {
      addOther(second);
      second = n;
    } else {
      addOther(n);
    }
  }
  Candidate* made = nullptr;
  // 4. The best two crossed and cut by the others.
  if (best.shadow != nullptr && second.shadow != nullptr) {
    ShadowQuad qb{}, qs{};
    MakeShadowQuad(axis, qb, *best.shadow, *best.group, st);
    MakeShadowQuad(axis, qs, *second.shadow, *second.group, st);
    steps.Spend(kPairSteps);
    Polygon* region = IntersectShadows(qb, qs, ctx);
    Candidate* c = region != nullptr ? NewRecord(a) : nullptr;
    // Without a record nobody would own the region, so it goes back at once.
    if (region != nullptr && c == nullptr) FreePolygon(region, ctx);
    if (c != nullptr) {
      // On axis 1 the second counts as non-dark only when closed at both ends.
      c->support = static_cast<std::uint8_t>(1 + (axis == 0 || Closed(*second.shadow) ? 1 : 0));
      // Must be read before the use counts are raised below, or the Candidate's own use would make
      // its Shadows look taken.
      c->exclusive = static_cast<std::uint8_t>((best.shadow->useCount == 0 ? 1 : 0) +
                                               (second.shadow->useCount == 0 ? 1 : 0));
      // On axis 0, with best unused and second used, support starts at 2 and exclusive at 1. An
      // unused Shadow that cuts makes them 3 and 2; one that fails to cut leaves the region alone
      // and only raises k.
      for (OtherShadow* o = a.At(Ref<OtherShadow>{others}); o != nullptr; o = a.At(Ref<OtherShadow>(o->next))) {
        Shadow& sh = *a.At(Ref<Shadow>(o->shadow));
        steps.Spend(kClipSteps);
        Polygon* piece = ClipByOther(axis, *region, sh, *a.At(Ref<LongScanGroup>(o->group)), st);
        if (piece == nullptr) {
          ++k;
          continue;
        }
        FreePolygon(region, ctx);
        region = piece;
        if (!Weak(sh)) Inc(c->support);
        if (!Weak(sh) && sh.useCount == 0) Inc(c->exclusive);
        Up(sh);
      }
      if (c->exclusive != 0) {
        Up(*best.shadow);
        Up(*second.shadow);
        c->misses = k;
        c->polygon = a.RefOf(region);
        PushHead(axis, *c, s);
        made = c;
      } else {
        FreePolygon(region, ctx);
        ArenaFree(a, FreeList::TopRecord24, a.RefOf(c).off);
      }
    }
  }
  // 6. The best alone, when nobody uses it.
  if (made == nullptr && best.shadow != nullptr && best.shadow->useCount == 0) {
    Polygon* region = PlainRegion(axis, *best.shadow, s);
    Candidate* c = region != nullptr ? NewRecord(a) : nullptr;
    if (region != nullptr && c == nullptr) FreePolygon(region, ctx);
    if (c != nullptr) {
      c->misses = k;
      c->support = Closed(*best.shadow) ? 1 : 0;
      c->exclusive = 1;
      c->polygon = a.RefOf(region);
      Up(*best.shadow);
      PushHead(axis, *c, s);
      made = c;
    }
  }
  for (std::uint32_t o = others; o != 0;) {
    // The link is read before the node is freed, since a freed node's contents can no longer be
    // relied on.
    const std::uint32_t next = a.At(Ref<OtherShadow>{o})->next.Off();
    ArenaFree(a, FreeList::TopPolygon, o);
    o = next;
  }
  return made;
}

namespace {
// Into [lo2, hi2] where [lo, hi] sticks out on one side only, by the smaller
// of the overhang and the room on the other side.
std::int32_t Toward(std::int32_t lo, std::int32_t hi, std::int32_t lo2, std::int32_t hi2) {
  // Moving [10, 30] into [15, 50] gives +5, the full overhang. Into [28, 35] the overhang is 18
  // but the room above only 5, so it moves by 5. An interval that sticks out on both sides, or has
  // no room on the other side, stays.
  const std::int32_t below = lo2 - lo, above = hi - hi2;
  if (below > 0 && above < 0) return Min32(below, -above);
  if (above > 0 && below < 0) return -Min32(above, -below);
  return 0;
}
}  // namespace

// Moves c1 in x and c0 in y, each only when it has at least three exclusive Shadows itself. With
// recount, counts of 2 or less are refreshed first and stored in the Candidate. The two moves
// touch different coordinates, so neither affects the other.
AlignMoves AlignRegions(Candidate& c0, Candidate& c1, EngineState& st, bool recount) {
  EngineArena& a = StateArena(st.core);
  auto firm = [&](Candidate& c) {
    if (recount && c.exclusive <= 2) c.exclusive = family2::CountExclusive(a, c);
    return c.exclusive >= 3;
  };
  Polygon& p0 = family2::PolyOf(a, c0);
  Polygon& p1 = family2::PolyOf(a, c1);
  AlignMoves m;
  if (firm(c1)) m.dx = Toward(p1.minX, p1.maxX, p0.minX, p0.maxX);
  if (firm(c0)) m.dy = Toward(p0.minY, p0.maxY, p1.minY, p1.maxY);
  if (m.dx != 0) ShiftPolygon(p1, m.dx, 0, a);
  if (m.dy != 0) ShiftPolygon(p0, 0, m.dy, a);
  // The kernel keeps the edges of the last second polygon it intersected.
  if (m.dx != 0 || m.dy != 0) ClearEdgeCache(StateClip(st.core));
  return m;
}

// Needs the moves exactly as AlignRegions returned them. Only the regions go back; a refreshed
// exclusive count stays.
void UndoAlign(Candidate& c0, Candidate& c1, AlignMoves m, EngineState& st) {
  EngineArena& a = StateArena(st.core);
  if (m.dx != 0) ShiftPolygon(family2::PolyOf(a, c1), -m.dx, 0, a);
  if (m.dy != 0) ShiftPolygon(family2::PolyOf(a, c0), 0, -m.dy, a);
  if (m.dx != 0 || m.dy != 0) ClearEdgeCache(StateClip(st.core));
}

// On success both regions stay shifted and moves tells the caller how to put them back. Without a
// crossing they are restored here and moves is zeroed, so a later UndoAlign with it does nothing.
Polygon* AlignedCrossing(Candidate& c0, Candidate& c1, EngineState& st, bool recount, AlignMoves& moves,
                         FrameSteps& steps) {
  EngineArena& a = StateArena(st.core);
  steps.Spend(family2::kCrossSteps);
  moves = AlignRegions(c0, c1, st, recount);
  Polygon* p = IntersectPolygons(family2::PolyOf(a, c1), family2::PolyOf(a, c0), StateClip(st.core));
  if (p == nullptr) {
    UndoAlign(c0, c1, moves, st);
    moves = AlignMoves{};
  }
  return p;
}

std::uint32_t HeadWord(const Candidate& c) { return dev::LoadU32(&c.misses.raw[0]); }
// One addition sums all four byte counts at once: 0x00000201 + 0x00000102 = 0x00000303. This holds
// as long as no byte's sum passes 255, which would carry into the next.
std::uint32_t SumOfHeadWords(const Candidate& c0, const Candidate& c1) { return HeadWord(c0) + HeadWord(c1); }

// On success the TouchCandidate takes over the region and becomes the head of the list. On null no
// record is kept and the region still belongs to the caller.
TouchCandidate* NewTouchCandidate(Polygon& region, std::uint32_t headWord, EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
  const std::uint32_t point = rec != 0 ? ArenaTake(a, FreeList::TopPolygon) : 0;
  if (point == 0) {
    if (rec != 0) ArenaFree(a, FreeList::TopRecord24, rec);
    return nullptr;
  }
  TouchCandidate& t = *a.At(Ref<TouchCandidate>{rec});
  std::memset(static_cast<void*>(&t), 0, sizeof(TouchCandidate));
  // The fourth byte is a working flag of the stages, not a count.
  dev::StoreU32(&t.misses.raw[0], headWord & 0x00FFFFFFu);
  const Box b = LoadBox(&region);
  // Width and height come from the bounding box but the area from the polygon itself, so a slanted
  // region has less area than width times height.
  family2::FillPoint(*a.At(Ref<TouchBox>{point}), b, b.maxX - b.minX, b.maxY - b.minY,
                     static_cast<std::uint32_t>(PolygonArea(region, StateClip(s))));
  t.polygon = a.RefOf(&region);
  t.box = Ref<TouchBox>{point};
  t.next = Ref<TouchCandidate>(s.touchCandidates);
  s.touchCandidates = a.RefOf(&t);
  return &t;
}

void DrawRecovered(const Polygon& p, EngineState& st, drawing::DisplayList* list) {
  // Draws at detail level 4 exactly; higher levels return as lower ones do.
  if (list == nullptr || list->detailLevel != 4) return;
  EngineArena& a = StateArena(st.core);
  // The list walks the ring by arena offsets: the first callback gives the next vertex, the second
  // its packed point.
  list->AddPolygon(
      Ref<PolygonVertex>(p.ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
      [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, kRecoveredColour);
}

}  // namespace engine::c
