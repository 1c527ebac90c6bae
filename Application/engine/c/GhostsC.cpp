/*
 * Decides which crossings of axis-0 and axis-1 Candidates become touches and which are ghosts, by
 * comparing areas, weights, Shadow counts, gaps and nearby Tracks. With groups on both axes
 * ResolveGhosts runs the shared template, which calls back into GhostLayoutC for each decision;
 * otherwise ResolveSingleAxis picks among the axis-0 Candidates alone. After the template's
 * filter, one-to-one pairs are aligned and firm unlinked Candidates are forced to cross; later,
 * touches are recovered from lone Candidates and then from unused Shadows. These stages share the
 * Candidate lists in the state, the links' list by area and the cached exclusive counts. Forcing
 * and recovery stop once the frame's steps are spent.
 */
#include "engine/c/GhostsC.h"

#include "engine/stages/AxisGhostsOf.h"
#include "engine/stages/Tracker.h"
#include "engine/c/RebuildC.h"
#include "engine/c/ShadowsC.h"
#include "engine/c/StepsC.h"
#include "engine/c/ZoneStatusC.h"

namespace engine::c {

using L = GhostLayoutC;
using family2::AreaOf;
using family2::BoxOf;
using family2::Cand;
using family2::CountExclusive;
using family2::CrossingBox;
using family2::ExclusiveOrRecount;
using family2::Larger;
using family2::Lk;
using family2::Next;
using family2::Owner;
using family2::PolyOf;
using family2::Prev;
using family2::Weak;
using Link = CandidateLink;

namespace {

// Only the low byte of u is read, so distances built on it assume a unit of at most 255.
std::int32_t Unit(const EngineStateCore& s) { return static_cast<std::uint8_t>(s.u); }
std::uint64_t UnitSq(const EngineStateCore& s) { return family2::U32(s.unitSq); }
std::uint64_t FourUnitSq(const EngineStateCore& s) { return family2::U32(s.fourUnitSq); }

// The gap between two ranges, 0 when they overlap.
std::int32_t Gap(std::int32_t lo1, std::int32_t hi1, std::int32_t lo2, std::int32_t hi2) {
  // At most one of the two differences is positive for ordered ranges: 0 to 10 against 14 to 20
  // gives 4 and -20, so the gap is 4. Ranges that just touch give 0.
  const std::int32_t g = lo2 - hi1 > lo1 - hi2 ? lo2 - hi1 : lo1 - hi2;
  return g > 0 ? g : 0;
}
std::int32_t GapX(const Box& p, const Box& q) { return Gap(p.minX, p.maxX, q.minX, q.maxX); }
std::int32_t GapY(const Box& p, const Box& q) { return Gap(p.minY, p.maxY, q.minY, q.maxY); }

// One Shadow that is not dark is enough; an empty Shadow list gives false.
bool HasNonDark(EngineArena& a, const Candidate& c) {
  for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
       cell = a.At(Ref<ShadowCell>(cell->next)))
    if (!Weak(*a.At(Ref<Shadow>(cell->shadow)))) return true;
  return false;
}

bool InsideInner(const Box& b, const EngineState& st) {
  return b.minX >= st.innerX1 && b.maxX <= st.innerX2 && b.minY >= st.innerY1 && b.maxY <= st.innerY2;
}

// Works only while `core` is the first member of EngineState and the core passed in is embedded in
// one; a free-standing EngineStateCore must not reach this.
EngineState& Full(EngineStateCore& s) { return *reinterpret_cast<EngineState*>(&s); }

// The first live link before and after l on its axis-k list, the nearer by
// the gap across the list's order; none without one.
Link* NearestLive(EngineArena& a, Link& l, int axis, std::int32_t& gap) {
  Link* p = Prev(a, l, axis);
  while (p != nullptr && !family2::Alive(*p)) p = Prev(a, *p, axis);
  Link* n = Next(a, l, axis);
  while (n != nullptr && !family2::Alive(*n)) n = Next(a, *n, axis);
  const Box b = CrossingBox(a, l);
  auto gapTo = [&](Link* o) { return axis == 0 ? GapY(b, CrossingBox(a, *o)) : GapX(b, CrossingBox(a, *o)); };
  if (p == nullptr && n == nullptr) return nullptr;
  // On equal gaps the link before l wins, because the comparison is strict. `gap` is written only
  // when a link is returned, so callers must test the result before they use it.
  if (p == nullptr || (n != nullptr && gapTo(n) < gapTo(p))) p = n;
  gap = gapTo(p);
  return p;
}

// IsRowGhost (axis 0: W on K's row list) and IsColumnGhost (axis 1).
bool IsGhostBeside(int axis, Link& k, Link& w, EngineStateCore& s) {
  // True means K is the ghost. W is its neighbour on one axis and Q the link that Larger finds on
  // the other, so K normally falls only when both directions speak against it. Areas are held in
  // 64 bits so that the multiples below cannot overflow.
  EngineArena& a = StateArena(s);
  const Link* q = Larger(a, k, 1 - axis, true);
  const std::uint64_t area = AreaOf(k), wa = AreaOf(w), qa = q != nullptr ? AreaOf(*q) : 0;
  const std::uint64_t threeQuarters = 3 * area / 4, half = area / 2;
  const Box kb = CrossingBox(a, k), wb = CrossingBox(a, w);
  // With nothing on the other axis only a small K can fall, and W must be clearly larger. With an
  // area of 100 and W at 250, K is a ghost (200 < 250), but near a Track it stays (400 is not
  // below 250).
  if (q == nullptr) return area < FourUnitSq(s) && (k.nearTrack != 0 ? 4 * area : 2 * area) < wa;
  const Box qb = CrossingBox(a, *q);
  // Gaps count as wide beyond one unit inside the inner area and beyond two units outside it.
  const std::int32_t m = InsideInner(kb, Full(s)) ? Unit(s) : 2 * Unit(s);
  // Row: the gap across to Q, along to W; column: the other way round.
  const std::int32_t gapQ = axis == 0 ? GapX(kb, qb) : GapY(kb, qb);
  const std::int32_t gapW = axis == 0 ? GapY(kb, wb) : GapX(kb, wb);
  const bool wider = k.width > w.width, higher = k.height > q->height;
  if (k.nearTrack != 0) {
    // Near a Track and outweighed by W: with an area of 200, W must exceed 150. Then Q above 150
    // makes K a ghost; Q between 101 and 150 does so only if it also outweighs K; Q of 100 or less
    // keeps K.
    if (k.weight < w.weight) {
      if (wa <= threeQuarters) return false;
      if (qa > threeQuarters) return true;
      return !(qa <= half || q->weight <= k.weight);
    }
    // Near a Track but not outweighed, K falls if both neighbours have more than twice its area.
    // Otherwise wide gaps on both sides save it, and so does being wider than W or higher than Q.
    if (2 * area < wa && 2 * area < qa) return true;
    if (gapQ > m && gapW > m) return false;
    return !(w.width < k.width || q->height < k.height);
  }
  if (k.weight < w.weight) {
    // Both branches need Q larger than K, and W above half of K's area. With K at 200, W at 120
    // and Q at 210 it is a ghost; Q at 200 keeps it.
    if (area < wa) return !(qa <= area);
    return !(qa <= area || wa <= half);
  }
  // Not outweighed and away from Tracks, K survives unless W exceeds three quarters of its area.
  // With K at 200 and W at 160, Q at 160 makes it a ghost, and Q at 120 does so at once only if Q
  // outweighs K; what remains is settled by gaps, Tracks beside the neighbours, and size.
  if (threeQuarters >= wa) return false;
  if (threeQuarters < qa) return true;
  if (half < qa && k.weight < q->weight) return true;
  if (gapQ > m && gapW > m) return false;
  if (w.nearTrack != 0 && (q->nearTrack != 0 || !wider || !higher)) return true;
  if (q->nearTrack != 0 && (!wider || !higher)) return true;
  return !wider && !higher;
}

// Needs a live neighbour on both lists, so a link alone on its row or column is never isolated in
// this sense.
bool IsolatedGhost(Link& k, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  std::int32_t vr = 0, hc = 0;
  const Link* r = NearestLive(a, k, 0, vr);
  const Link* c = NearestLive(a, k, 1, hc);
  if (r == nullptr || c == nullptr) return false;
  const std::uint64_t area = AreaOf(k), ra = AreaOf(*r), ca = AreaOf(*c);
  const std::int32_t u = Unit(s);
  if (vr < u || hc < u) {
    if (area < ra || area < ca) return true;
    // Reached when K is at least as large as both neighbours. It still falls if it overlaps one of
    // them along the list, is small, and a neighbour exceeds half of it: K at 100 falls to a
    // neighbour of 60.
    return (vr <= 0 || hc <= 0) && area <= FourUnitSq(s) && (area / 2 < ra || area / 2 < ca);
  }
  // With both gaps at least u, both neighbours must exceed five quarters of K: for an area of 100,
  // 126 and 126 make it a ghost, 125 on either side does not.
  return 5 * area / 4 < ra && 5 * area / 4 < ca;
}

// A Track in states 1 to 6 whose smoothed point lies within |dx| + |dy| <= u of the centre.
bool TrackNearCentre(const Box& b, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::int32_t cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2, u = Unit(s);
  for (const TrackH* t = a.At(FirstTrack<TrackH>(s)); t != nullptr; t = a.At(Ref<TrackH>(t->next))) {
    const std::uint8_t st = t->head.state;
    if (st < track_state::kConfirmed || st >= track_state::kLost) continue;
    const std::int32_t dx = t->head.averageX - cx, dy = t->head.averageY - cy;
    if ((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) <= u) return true;
  }
  return false;
}

}  // namespace

// A Candidate with links stays untested. An unlinked one with misses needs support of 4 or more
// and at least as many exclusive Shadows as misses: 2 misses, support 5 and 1 exclusive is
// dropped, while 2 exclusive keeps it. With fewer than 2 exclusive, a Track must be predicted to
// land in its box.
bool GhostLayoutC::KeepsCandidate(Candidate& c, EngineStateCore& s, family2::PredictedPoints* points) {
  EngineArena& a = StateArena(s);
  if (family2::Links(c) != 0) return true;
  c.exclusive = CountExclusive(a, c);
  const std::int32_t k = c.misses, n = c.support, x = c.exclusive;
  if (k != 0 && (n < 4 || x < k)) return false;
  if (x >= 2) return true;
  return family2::TrackPredictsInto<L>(BoxOf(a, c), s, points);
}

bool GhostLayoutC::KeepsLink(Link& p, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Link* r = Larger(a, p, 0, false);
  const Link* q = Larger(a, p, 1, false);
  const std::uint64_t area = AreaOf(p), unitSq = UnitSq(s);
  Candidate& A = Owner(a, p, 0);
  Candidate& B = Owner(a, p, 1);
  bool drop = false;
  if (r != nullptr && q != nullptr) {
    const std::uint64_t four = 4 * area;
    // Very small links fall to one much larger neighbour, others need one on both axes. With
    // unitSq 1000, an area of 200 gives 800, so a single neighbour of 900 drops it; an area of 300
    // gives 1200, which both neighbours must exceed.
    drop = four < unitSq ? (four < AreaOf(*r) || four < AreaOf(*q)) : (four < AreaOf(*r) && four < AreaOf(*q));
  } else if (r != nullptr || q != nullptr) {
    // `other` is the Candidate on whose list no larger link was found. If it has an exclusive
    // Shadow of its own, the link stays however large the neighbour is.
    Candidate& other = r != nullptr ? B : A;
    const Link& n = r != nullptr ? *r : *q;
    drop = ExclusiveOrRecount(a, other) == 0 && 2 * area < AreaOf(n) && area < unitSq;
  } else {
    const bool none = ExclusiveOrRecount(a, A) == 0 && ExclusiveOrRecount(a, B) == 0;
    drop = none && static_cast<std::int32_t>(p.width) + p.height < static_cast<std::int16_t>(s.fiveHalfUnit);
  }
  // Whatever the areas say, a link also needs a Shadow that is not dark on both of its Candidates.
  return !drop && HasNonDark(a, A) && HasNonDark(a, B);
}

Ref<Link> GhostLayoutC::AfterFilter(Ref<Link> head, EngineStateCore& s, drawing::DisplayList*,
                                    family2::LinkSource& source, FrameSteps& steps) {
  // Alignment comes first so that forced crossings meet the moved regions. ForceCrossings can put
  // a new link at the front, so the status must be taken from the head it returns.
  AlignOneToOne(head, Full(s));
  head = ForceCrossings(head, Full(s), source, steps);
  UpdateStatusState(StateArena(s).At(head), Full(s));
  return head;
}

void GhostLayoutC::RecoverLone(EngineStateCore& s, const std::uint8_t*, drawing::DisplayList* list, FrameSteps& steps) {
  RecoverFromLoneCandidates(Full(s), list, steps);
  RecoverFromLeftoverShadows(Full(s), list, steps);
}

namespace {

// The link's crossing replaced by p, its sizes renewed.
void SetCrossing(Link& l, Polygon& p, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  // The old polygon is given back before its reference is overwritten, as the link is what leads
  // to it; from here on p belongs to the link.
  family2::Discard(a.At(Ref<Polygon>(l.crossing)), s);
  const Box b = LoadBox(&p);
  l.crossing = a.RefOf(&p);
  l.width = Low16(b.maxX - b.minX);
  l.height = Low16(b.maxY - b.minY);
  l.area = static_cast<std::uint32_t>(PolygonArea(p, StateClip(s)));
}

// Used up by a recovered touch: no later recovery takes it, and its Shadows
// keep their users when the lists are freed.
void Consume(Candidate& c) {
  c.settled = 1;
  c.shadows = Ref<ShadowCell>{};
}

// False means no touch record could be had: p still belongs to the caller, who must discard it,
// and neither Candidate is consumed. On success both are used up and p stays with the touch.
bool RecoveredTouch(Candidate& c0, Candidate& c1, Polygon& p, EngineState& st, drawing::DisplayList* list) {
  if (NewTouchCandidate(p, SumOfHeadWords(c0, c1), st) == nullptr) return false;
  DrawRecovered(p, st, list);
  Consume(c0);
  Consume(c1);
  return true;
}

// The first Shadow of the axis's groups that nobody uses, not dark and not marked.
Shadow* FirstLeftover(int axis, EngineState& st, LongScanGroup*& group, FrameSteps& steps) {
  for (LongScanGroup* g = ShadowedHead(st, axis); g != nullptr; g = ShadowedNext(st, *g)) {
    const family2::Span sp = family2::ShadowsOfGroup(st.core, *g);
    for (std::int32_t i = 0; i < sp.count; ++i) {
      Shadow& sh = sp[i];
      if (sh.useCount == 0 && !Weak(sh) && !family2::Marked(sh)) {
        // Charges the Shadows passed over, not the hit itself: a find at index 3 costs 3 steps,
        // while a group of 10 without one costs 10. `group` is set only on a find.
        steps.Spend(static_cast<std::uint32_t>(i));
        group = g;
        return &sh;
      }
    }
    steps.Spend(static_cast<std::uint32_t>(sp.count));
  }
  return nullptr;
}

}  // namespace

void AlignOneToOne(Ref<Link> head, EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
    Candidate& c0 = Owner(a, *l, 0);
    Candidate& c1 = Owner(a, *l, 1);
    // Only pairs that have nothing but each other are moved; shifting a Candidate with further
    // links would leave the crossings of those links out of date.
    if (family2::Links(c0) != 1 || family2::Links(c1) != 1) continue;
    const AlignMoves m = AlignRegions(c0, c1, st, true);
    if (m.dx == 0 && m.dy == 0) continue;
    Polygon* p = IntersectPolygons(PolyOf(a, c1), PolyOf(a, c0), StateClip(s));
    // Moved apart: the crossing stays as it was.
    if (p == nullptr) UndoAlign(c0, c1, m, st);
    else SetCrossing(*l, *p, s);
  }
}

Ref<Link> ForceCrossings(Ref<Link> head, EngineState& st, family2::LinkSource& source, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::int32_t reach = static_cast<std::int16_t>(s.fiveHalfUnit);
  // Firm means unlinked with at least 3 exclusive Shadows. A cached count of 2 or less is
  // recounted, since Shadows may have lost their other users since then; a higher one is taken as
  // it is.
  auto firm = [&](Candidate& c) {
    if (c.exclusive <= 2) c.exclusive = CountExclusive(a, c);
    return family2::Links(c) == 0 && c.exclusive >= 3;
  };
  for (Candidate* c0 = Cand(a, s.candidates[0]); c0 != nullptr; c0 = Cand(a, c0->next)) {
    if (!firm(*c0)) continue;
    const Box b0 = BoxOf(a, *c0);
    for (Candidate* c1 = Cand(a, s.candidates[1]); c1 != nullptr; c1 = Cand(a, c1->next)) {
      // Spent steps end the crossings as a missing link record does.
      if (steps.Spent()) return head;
      steps.Spend(kTestSteps);
      if (!firm(*c1) || !BoxesMeetWithin(BoxOf(a, *c1), b0, reach)) continue;
      AlignMoves m;
      Polygon* p = AlignedCrossing(*c0, *c1, st, true, m, steps);
      if (p == nullptr) continue;
      Link* l = source.Take(a);
      // Without a link record the alignment is undone and the polygon discarded, so both
      // Candidates are left as they were before the attempt.
      if (l == nullptr) {
        family2::Discard(p, s);
        UndoAlign(*c0, *c1, m, st);
        return head;
      }
      // Sizes and area have to be set before InsertByArea, which places the link by its area.
      SetCrossing(*l, *p, s);
      l->weight = 1;
      l->candidate[0] = a.RefOf(c0);
      l->candidate[1] = a.RefOf(c1);
      family2::InsertOnCandidate(a, *l, *c0, 0);
      family2::InsertOnCandidate(a, *l, *c1, 1);
      head = InsertByArea(a, *l, head);
      // One forced crossing for each axis-0 Candidate. Its partner now has a link as well, so
      // `firm` turns it away for the ones that follow.
      break;
    }
  }
  return head;
}

void RecoverFromLoneCandidates(EngineState& st, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::int32_t reach = static_cast<std::int16_t>(s.fiveHalfUnit);
  // Only the Candidates left by the output: the rebuilt ones go in front of these.
  const Ref<Candidate> start[2] = {s.candidates[0], s.candidates[1]};
  for (int axis = 0; axis < 2; ++axis)
    for (Candidate* c = Cand(a, start[axis]); c != nullptr; c = Cand(a, c->next)) {
      // Skips Candidates that a recovery has already consumed and those with fewer than 3
      // exclusive Shadows.
      if (c->settled != 0 || c->exclusive <= 2) continue;
      // Spent steps end the recovery as a missing touch record does.
      if (steps.Spent()) return;
      Candidate* o = RebuildCandidateAroundBox(1 - axis, BoxOf(a, *c), st, steps);
      if (o == nullptr || o->support < 2) continue;
      // A thinly supported partner must lie closer: with a reach of 160, support 2 or 3 allows 80
      // and support 4 or more the full 160.
      const std::int32_t d = o->support <= 3 ? reach / 2 : reach;
      if (!BoxesMeetWithin(BoxOf(a, *c), BoxOf(a, *o), d)) continue;
      // The rebuilt Candidate may be on either axis, but the crossing expects the axis-0 one
      // first.
      Candidate& c0 = axis == 0 ? *c : *o;
      Candidate& c1 = axis == 0 ? *o : *c;
      AlignMoves m;
      Polygon* p = AlignedCrossing(c0, c1, st, false, m, steps);
      if (p == nullptr) continue;
      if (!RecoveredTouch(c0, c1, *p, st, list)) {
        family2::Discard(p, s);
        return;
      }
    }
}

// Takes one unused Shadow from each axis, crosses them, and rebuilds a Candidate on both axes
// around the region. Every round marks its two Shadows before anything can fail, so no Shadow
// leads twice and the loop ends even when every pair is rejected.
void RecoverFromLeftoverShadows(EngineState& st, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  ClipContext& ctx = StateClip(s);
  // Spent steps end the recovery as a missing touch record does.
  while (!steps.Spent()) {
    LongScanGroup* g0 = nullptr;
    LongScanGroup* g1 = nullptr;
    Shadow* s0 = FirstLeftover(0, st, g0, steps);
    Shadow* s1 = FirstLeftover(1, st, g1, steps);
    if (s0 == nullptr || s1 == nullptr) break;
    family2::Mark(*s0);
    family2::Mark(*s1);
    ShadowQuad q0{}, q1{};
    MakeShadowQuad(0, q0, *s0, *g0, st);
    MakeShadowQuad(1, q1, *s1, *g1, st);
    steps.Spend(kPairSteps);
    Polygon* region = IntersectShadows(q0, q1, ctx);
    if (region == nullptr) continue;
    // The box is copied out first because the region is freed on the next line; only its extent is
    // needed for rebuilding.
    const Box box = LoadBox(region);
    FreePolygon(region, ctx);
    Candidate* c0 = RebuildCandidateAroundBox(0, box, st, steps);
    Candidate* c1 = RebuildCandidateAroundBox(1, box, st, steps);
    // The two need at least 4 exclusive Shadows together: 3 and 1 pass, 2 and 1 do not.
    if (c0 == nullptr || c1 == nullptr || c0->exclusive + c1->exclusive <= 3) continue;
    // Misses must stay below exclusive plus support on each axis: with 2 exclusive and support 3,
    // 4 misses pass and 5 are rejected.
    if (c0->misses >= c0->exclusive + c0->support || c1->misses >= c1->exclusive + c1->support) continue;
    AlignMoves m;
    Polygon* p = AlignedCrossing(*c0, *c1, st, false, m, steps);
    if (p == nullptr) continue;
    if (!RecoveredTouch(*c0, *c1, *p, st, list)) {
      family2::Discard(p, s);
      break;
    }
  }
  // Every way out of the loop above comes through here, so the marks do not outlast this recovery.
  for (int axis = 0; axis < 2; ++axis)
    for (LongScanGroup* g = ShadowedHead(st, axis); g != nullptr; g = ShadowedNext(st, *g)) {
      const family2::Span sp = family2::ShadowsOfGroup(s, *g);
      for (std::int32_t i = 0; i < sp.count; ++i) family2::Unmark(sp[i]);
    }
}

bool GhostLayoutC::IsGhost(int axis, Link& w, Link& v, EngineStateCore& s) { return IsGhostBeside(axis, w, v, s); }

template <typename R>
void GhostLayoutC::BeforeCrowding(Ref<Link> head, EngineStateCore& s, R& release) {
  EngineArena& a = StateArena(s);
  // The walk reads nextArea after the release, so `release` must leave that reference of the link
  // intact.
  for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea))
    if (l->weight == 1 && IsolatedGhost(*l, s)) release(*l);
}

// Thins out crossings near the corners: a link goes only if its box is outside the row range in
// both x and y and no Track is near its centre. One that leaves the range in y alone stays, and so
// does one whose Candidates have no other link.
template <typename R>
void GhostLayoutC::AfterCrowding(Ref<Link> head, EngineStateCore& s, R& release) {
  EngineArena& a = StateArena(s);
  for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
    if (!family2::Alive(*l)) continue;
    if (family2::Links(Owner(a, *l, 0)) <= 1 && family2::Links(Owner(a, *l, 1)) <= 1) continue;
    const Box b = CrossingBox(a, *l);
    const bool insideX = b.minX > s.rowXMin && b.maxX < s.rowXMax;
    const bool insideY = b.minY > s.rowYMin && b.maxY < s.rowYMax;
    if (!insideX && !insideY && !TrackNearCentre(b, s)) release(*l);
  }
}

// Without `both`, a link smaller than unitSq leaves the touch with an exclusive count of 0; one of
// exactly unitSq keeps its count.
void GhostLayoutC::OwnTouch(Candidate& t, bool both, const Link& l, EngineStateCore& s) {
  if (!both && AreaOf(l) < UnitSq(s)) t.exclusive = 0;
}

void ResolveGhosts(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  if (!Ref<ScanGroup>(s.core.firstGroup[0]) || !Ref<ScanGroup>(s.core.firstGroup[1])) {
    ResolveSingleAxis(s);
    return;
  }
  ResolveGhostsOf<L>(s.core, image, list, steps);
}

void ResolveGhosts(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  FrameSteps steps{kFrameSteps};
  ResolveGhosts(s, image, list, steps);
}

// Chooses touches from axis 0 alone, weakest Candidate first. Each round either removes the
// weakest open one or marks it finished, so the loop ends; the survivors with more exclusive
// Shadows than misses become touches.
void ResolveSingleAxis(EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  s.touchCandidates = Ref<TouchCandidate>{};
  s.candidates[1] = Ref<Candidate>{};
  constexpr std::uint8_t kFinished = 1;
  // The areas must be known before ranking, as they break ties and enter the overlap test;
  // `settled` is cleared because it serves below as the finished mark.
  for (Candidate* c = Cand(a, s.candidates[0]); c != nullptr; c = Cand(a, c->next)) {
    c->area = static_cast<std::uint32_t>(PolygonArea(PolyOf(a, *c), StateClip(s)));
    c->settled = 0;
  }
  auto unlink = [&](Candidate& c) {
    Candidate* prev = nullptr;
    // The list is linked one way only, so the predecessor is found from the head; none means c is
    // the head itself.
    for (Candidate* at = Cand(a, s.candidates[0]); at != nullptr && at != &c; at = Cand(a, at->next)) prev = at;
    if (prev != nullptr) prev->next = Ref<Candidate>(c.next);
    else s.candidates[0] = Ref<Candidate>(c.next);
    FreeCandidate(c, s);
  };
  const std::int32_t u = Unit(s);
  for (;;) {
    // The weakest: fewest exclusive, fewest non-dark, most misses, smallest area; the first on ties.
    Candidate* w = nullptr;
    for (Candidate* c = Cand(a, s.candidates[0]); c != nullptr; c = Cand(a, c->next)) {
      if (c->settled == kFinished) continue;
      if (w == nullptr) {
        w = c;
        continue;
      }
      const auto rank = [](const Candidate& x) {
        // Packs the criteria into one number, strongest on top, so a smaller value is weaker.
        // Misses are inverted: 0 gives 255 and 3 gives 252, so more misses rank lower. One more
        // exclusive Shadow outweighs everything beneath it.
        return std::uint64_t{x.exclusive} << 48 | std::uint64_t{x.support} << 40 |
               std::uint64_t{static_cast<std::uint8_t>(255 - x.misses)} << 32 | static_cast<std::uint32_t>(x.area);
      };
      if (rank(*c) < rank(*w)) w = c;
    }
    if (w == nullptr) break;
    // Recounted because Candidates removed in earlier rounds may have left this one as the only
    // user of a Shadow.
    w->exclusive = CountExclusive(a, *w);
    const std::int32_t c = w->exclusive, n = w->support, k = w->misses;
    const Box b = BoxOf(a, *w);
    // With no misses, support 2 and 1 exclusive is dropped as too thin, while support 3 and 1
    // exclusive goes on to the overlap test.
    bool drop = c < k || n <= k || (n < 3 && c < n);
    for (const Candidate* o = Cand(a, s.candidates[0]); o != nullptr && !drop; o = Cand(a, o->next)) {
      // Only a rival with at least the same support and exclusive count, and more than a quarter
      // of the area, can displace this one: against an area of 400 it needs over 100. Touching
      // boxes count as overlapping.
      if (o == w || o->support < n || o->exclusive < c || o->area <= w->area / 4) continue;
      const Box ob = BoxOf(a, *o);
      drop = ob.minX <= b.maxX && b.minX <= ob.maxX && ob.minY <= b.maxY && b.minY <= ob.maxY;
    }
    // A poorly backed Candidate must also measure at least u in both directions.
    if (!drop && (n < 3 || c == 0)) drop = b.maxX - b.minX < u || b.maxY - b.minY < u;
    if (drop) unlink(*w);
    else w->settled = kFinished;
  }
  for (Candidate* c = Cand(a, s.candidates[0]); c != nullptr;) {
    // The successor is read first, since c is handed to MakeAlone or freed before the loop moves
    // on.
    Candidate* next = Cand(a, c->next);
    if (c->exclusive != 0 && c->misses < c->exclusive) {
      if (!family2::MakeAlone(*c, 0, s)) break;
    } else {
      FreeCandidate(*c, s);
    }
    c = next;
  }
  s.candidates[0] = Ref<Candidate>{};
}

void DrawTouchCandidates(EngineState& s, drawing::DisplayList* list) { family2::DrawTouchRegions(s.core, list); }

bool IsCandidateKept(Candidate& c, EngineState& s) { return L::KeepsCandidate(c, s.core); }
bool IsLinkKept(CandidateLink& link, EngineState& s) { return L::KeepsLink(link, s.core); }
bool IsRowGhost(CandidateLink& k, CandidateLink& w, EngineState& s) { return IsGhostBeside(0, k, w, s.core); }
bool IsColumnGhost(CandidateLink& k, CandidateLink& w, EngineState& s) { return IsGhostBeside(1, k, w, s.core); }
bool IsIsolatedGhost(CandidateLink& k, EngineState& s) { return IsolatedGhost(k, s.core); }

}  // namespace engine::c
