/*
 * Builds, for each of two axes, polygons from crossing Shadows of up to three scan groups, then
 * prunes them to the Candidates that enough Shadows support. PairAxes drops those that neither the
 * other axis nor an unshared Shadow backs; the remaining groups cut the survivors in
 * ConfirmCandidates, and DropUnconfirmed decides. Records live in the state's arena: Candidates
 * and cells come from free lists, pieces from the low end, which is wound back after use. Shadow
 * use counts link the steps: each holding cell or pending piece adds one, so 1 means a sole
 * holder.
 */
#include "engine/Candidates.h"

#include "drawing/DisplayList.h"
#include "engine/EngineDraw.h"
#include "engine/Ghosts.h"

namespace engine {
namespace {

constexpr std::uint8_t kFlagOpen = 0x40;  // a flag byte at or above: open at one end
constexpr std::uint8_t kFlagLinked = 0x20;  // at or above: pair by intersection
// Any non-null value: a piece offset never lies inside the header.
constexpr Ref<CandidatePiece> kCrossed{1};

bool OpenHigh(const Shadow& sh) { return static_cast<std::uint8_t>(sh.flags) >= shadowflag::kOpenHigh; }
// The high end is asked first, so OpenHigh and OpenLow never both hold for one Shadow.
bool OpenLow(const Shadow& sh) { return !OpenHigh(sh) && static_cast<std::uint8_t>(sh.flags) >= kFlagOpen; }
bool Closed(const Shadow& sh) { return static_cast<std::uint8_t>(sh.flags) < kFlagOpen; }
bool PairsByIntersection(const Shadow& a, const Shadow& b) {
  return static_cast<std::uint8_t>(a.flags) >= kFlagLinked || static_cast<std::uint8_t>(b.flags) >= kFlagLinked;
}
// Bit 15 carries the consumed mark. Masking it keeps the count of a marked Shadow readable, and
// ClearConsumed stores this masked value back.
std::uint16_t Blocked(const Shadow& sh) { return static_cast<std::uint16_t>(sh.blockedCount & 0x7FFF); }
bool Consumed(const Shadow& sh) { return (sh.blockedCount & kShadowConsumed) != 0; }
void SetConsumed(Shadow& sh) { sh.blockedCount = static_cast<std::uint16_t>(sh.blockedCount | kShadowConsumed); }
void ClearConsumed(Shadow& sh) { sh.blockedCount = Blocked(sh); }

std::int16_t I16(const Le<std::int16_t>& v) { return v; }
std::int16_t Min16(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
std::int16_t Max16(std::int16_t a, std::int16_t b) { return a > b ? a : b; }

// Shadow p lies wholly below / above q on both sides.
bool WhollyBelow(const Shadow& p, const Shadow& q) { return p.high1 <= q.low1 && p.high2 <= q.low2; }
// Equal positions count as above here and as below in WhollyBelow, so two Shadows that only touch
// on both sides are not paired.
bool WhollyAbove(const Shadow& p, const Shadow& q) { return p.low1 >= q.high1 && p.low2 >= q.high2; }

Candidate* Cand(EngineArena& a, Ref<Candidate> r) { return a.At(r); }
// The Candidate must have a polygon: the reference is followed without a test.
Polygon& PolyOf(EngineArena& a, const Candidate& c) { return *a.At(Ref<Polygon>(c.polygon)); }

// The position of a box along the axis and across it.
std::int16_t BoxMin(int axis, const Box& b) { return axis == 0 ? b.minX : b.minY; }
std::int16_t BoxMax(int axis, const Box& b) { return axis == 0 ? b.maxX : b.maxY; }
std::int16_t CrossMin(int axis, const Box& b) { return axis == 0 ? b.minY : b.minX; }
std::int16_t CrossMax(int axis, const Box& b) { return axis == 0 ? b.maxY : b.maxX; }

ScanGroup* ProcessedHead(EngineStateCore& s, int axis) { return StateArena(s).At(Ref<ScanGroup>(s.groupsProcessed[axis])); }
ScanGroup* ProcessedNext(EngineStateCore& s, const ScanGroup& g) { return StateArena(s).At(Ref<ScanGroup>(g.processedNext)); }
// The quad is working space inside the group, refilled for one Shadow after another. Fill it
// before the test or clip that reads it. Two groups have separate quads, so a pair of Shadows can
// be held at once.
ShadowQuad& QuadOf(ScanGroup& g) { return g.outlineRecord; }

void Draw(ScanGroup& g, EngineStateCore& s, drawing::DisplayList* list) {
  if (list != nullptr) DrawShadowQuads(g, s, *list);
}

void RecordPeak(EngineStateCore& s, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  const EngineArena& a = StateArena(s);
  // In use is everything but the gap between the low and top marks: capacity 1000 with low at 200
  // and top at 700 gives 500. The list keeps the highest figure, so this has to run before the low
  // mark is wound back.
  const std::int64_t use = static_cast<std::int64_t>(static_cast<std::int32_t>(a.capacity)) -
                           (static_cast<std::int64_t>(static_cast<std::uint32_t>(a.top)) - static_cast<std::uint32_t>(a.low));
  if (use > list->arenaInUse) list->arenaInUse = static_cast<std::int32_t>(use);
}

// The other axis's first group vetoes a region that none of its Shadows
// reaches, when this axis's first group saw enough solid Shadows.
bool Vetoed(int axis, const Box& box, EngineStateCore& s) {
  ScanGroup* own = ProcessedHead(s, axis);
  ScanGroup* other = ProcessedHead(s, 1 - axis);
  // Without both groups, or with fewer than 4 solid Shadows in this axis's own first group, there
  // is too little to go on and the region stands.
  if (own == nullptr || other == nullptr || static_cast<std::uint16_t>(own->solidCount) < 4) return false;
  if (static_cast<std::uint8_t>(other->kind) != (axis == 0 ? 4 : 1)) return false;
  // The box's extent across this axis is its extent along the other, which is the direction that
  // group's Shadows are measured in.
  return !HasShadowInRange(CrossMin(axis, box), CrossMax(axis, box), *other, s);
}

// The moving coordinate of quad point i.
void SetMoving(int axis, ShadowQuad& q, int i, std::int16_t v) {
  // Only the coordinate along the axis is written; the other one stays as the quad already has it.
  Le<std::int16_t>* xs[4] = {&q.p0x, &q.p1x, &q.p2x, &q.p3x};
  Le<std::int16_t>* ys[4] = {&q.p0y, &q.p1y, &q.p2y, &q.p3y};
  *(axis == 0 ? xs[i] : ys[i]) = v;
}

// The cutting form of a group's quad: both edges with min, max and the edge
// vectors, from the Shadow's own positions.
void FillCutQuad(int axis, std::uint8_t kind, ShadowQuad& q, const Shadow& sh, const EngineStateCore& s) {
  const std::int16_t l1 = sh.low1, l2 = sh.low2, h1 = sh.high1, h2 = sh.high2;
  // Side 1 is horizontal and side 2 vertical here, so low1 and high1 are x positions while low2
  // and high2 are y positions. With l1 = 100, l2 = 50, T = 0 and R = 400 the first edge vector is
  // (300, 50).
  if (axis == 0 && kind == 9) {  // side y = T to side x = R
    const std::int32_t T = s.outerYa, R = s.outerXb;
    q.p1x = l1; q.p2x = h1;
    q.min = l1; q.dx1 = Low16(R - l1); q.dy1 = Low16(l2 - T); q.p0y = l2;
    q.dx2 = Low16(R - h1); q.dy2 = Low16(h2 - T); q.p3y = h2;
    return;
  }
  // The roles are swapped against kind 9: positions on side 1 are y values along x = L, positions
  // on side 2 are x values along y = B.
  if (axis == 0 && kind == 10) {  // side x = L to side y = B
    const std::int32_t L = s.outerXa, B = s.outerYb;
    q.p1y = l1; q.p2y = h1;
    q.dx1 = Low16(l2 - L); q.dy1 = Low16(B - l1); q.p0x = l2;
    q.max = h2; q.dx2 = Low16(h2 - L); q.dy2 = Low16(B - h1); q.p3x = h2;
    return;
  }
  // Points 1 and 2 are the low and high ends on side 1, points 0 and 3 those on side 2. The edge
  // vectors run from side 1 to side 2, and only their component along the axis is written.
  SetMoving(axis, q, 1, l1);
  SetMoving(axis, q, 2, h1);
  SetMoving(axis, q, 0, l2);
  SetMoving(axis, q, 3, h2);
  q.min = Min16(l1, l2);
  q.max = Max16(h1, h2);
  (axis == 0 ? q.dx1 : q.dy1) = Low16(l2 - l1);
  (axis == 0 ? q.dx2 : q.dy2) = Low16(h2 - h1);
}

// Open ends reach the row bound plus the group's widening.
std::int16_t OpenHighEnd(int axis, const ScanGroup& g, const EngineStateCore& s) {
  return Low16((axis == 0 ? s.rowXMax : s.rowYMax) + g.highWidening);
}
std::int16_t OpenLowEnd(int axis, const ScanGroup& g, const EngineStateCore& s) {
  return Low16((axis == 0 ? s.rowXMin : s.rowYMin) - g.lowWidening);
}

// The cut quad with the open end moved out as MakeShadowQuad places it.
void FillBuildQuad(int axis, ScanGroup& g, const Shadow& t, const EngineStateCore& s) {
  ShadowQuad& q = QuadOf(g);
  // Kind 1 forces the general form whatever the group's own kind. The vectors, min and max are
  // taken from the Shadow's own positions before an open end is moved, so moving it changes the
  // points alone. An open Shadow is later tested and clipped by its other edge.
  FillCutQuad(axis, 1, q, t, s);
  if (OpenHigh(t)) {
    SetMoving(axis, q, 2, OpenHighEnd(axis, g, s));
    SetMoving(axis, q, 3, OpenHighEnd(axis, g, s));
  } else if (OpenLow(t)) {
    SetMoving(axis, q, 1, OpenLowEnd(axis, g, s));
    SetMoving(axis, q, 0, OpenLowEnd(axis, g, s));
  }
}

std::uint8_t TestFirst(int axis, const Box& b, const ShadowQuad& q) {
  return axis == 0 ? TestBoxFirstEdgeX(b, q) : TestBoxFirstEdgeY(b, q);
}
std::uint8_t TestSecond(int axis, const Box& b, const ShadowQuad& q) {
  return axis == 0 ? TestBoxSecondEdgeX(b, q) : TestBoxSecondEdgeY(b, q);
}
// The callers read the results of these three tests alike: 1 means the box and the Shadow meet, 2
// ends a walk towards higher Shadows, and 3 ends a walk towards lower ones.
std::uint8_t Classify(int axis, const Box& b, const ShadowQuad& q) {
  return axis == 0 ? ClassifyBoxVsShadowX(b, q) : ClassifyBoxVsShadowY(b, q);
}

// Singly linked list helpers over offsets.
void PushFront(EngineArena& a, Ref<Candidate>& head, Candidate& c) {
  c.next = head;
  head = a.RefOf(&c);
}
void InsertAfter(EngineArena& a, Candidate& at, Candidate& c) {
  c.next = Ref<Candidate>(at.next);
  at.next = a.RefOf(&c);
}
// Before the first Candidate for which stop(its key) holds, else at the end.
template <typename Stop>
void InsertBefore(EngineArena& a, Ref<Candidate>& head, Candidate& c, Stop stop) {
  // Stays null when the list is empty or its first Candidate already stops the search; the new one
  // then becomes the head.
  Candidate* prev = nullptr;
  for (Ref<Candidate> r = head; r; r = Cand(a, r)->next) {
    Candidate* x = Cand(a, r);
    if (stop(*x)) break;
    prev = x;
  }
  if (prev == nullptr) PushFront(a, head, c);
  else InsertAfter(a, *prev, c);
}
std::int16_t Key(int axis, EngineArena& a, const Candidate& c) { return BoxMin(axis, LoadBox(&PolyOf(a, c))); }
// Downward-pass rule: before the first whose key is not smaller.
void InsertAscending(int axis, EngineArena& a, Ref<Candidate>& head, Candidate& c) {
  // Equal keys stop the search too, so the newcomer goes ahead of a Candidate with the same key.
  const std::int16_t k = Key(axis, a, c);
  InsertBefore(a, head, c, [&](const Candidate& x) { return Key(axis, a, x) >= k; });
}
// Upward-pass and merge rule: before the first whose key is not larger.
void InsertDescending(int axis, EngineArena& a, Ref<Candidate>& head, Candidate& c) {
  // In a list with keys 9, 5 and 2, a new 5 goes in right after the 9, ahead of the older 5.
  const std::int16_t k = Key(axis, a, c);
  InsertBefore(a, head, c, [&](const Candidate& x) { return Key(axis, a, x) <= k; });
}

void Unlink(EngineArena& a, Ref<Candidate>& head, Candidate& c) {
  // The predecessor is found by a walk from the head. A Candidate that isn't in the list leaves it
  // unchanged, and c keeps its own link, so read that before c is freed.
  const Ref<Candidate> self = a.RefOf(&c);
  if (head == self) {
    head = c.next;
    return;
  }
  for (Candidate* x = Cand(a, head); x != nullptr; x = Cand(a, x->next))
    if (Ref<Candidate>(x->next) == self) {
      x->next = Ref<Candidate>(c.next);
      return;
    }
}

// Gives the polygon back and sets it to none.
void DropPolygon(Polygon* p, EngineStateCore& s) {
  // Null is accepted, so callers can pass on what At gives without a test.
  if (p != nullptr) FreePolygon(p, StateClip(s));
}

// The Candidate of a polygon from a pair of Shadows, or the polygon freed.
Candidate* PairCandidate(Polygon* poly, Shadow& first, Shadow& second, std::uint8_t misses, int axis,
                         EngineStateCore& s) {
  // Takes over the polygon: it ends up in the returned Candidate or is freed on each failing path,
  // so the caller must not use it after a null result.
  if (poly == nullptr) return nullptr;
  if (Vetoed(axis, LoadBox(poly), s)) {
    DropPolygon(poly, s);
    return nullptr;
  }
  EngineArena& a = StateArena(s);
  Candidate* c = NewCandidatePair(first, second, a);
  if (c == nullptr) {
    DropPolygon(poly, s);
    return nullptr;
  }
  // Pairs of the first two groups start with 0. Leftovers start with 1, for the group among the
  // first three that did not contribute.
  c->misses = misses;
  c->polygon = a.RefOf(poly);
  c->area = static_cast<std::uint32_t>(PolygonArea(*poly, StateClip(s)));
  return c;
}

// Pairs p of the first group with q of the second (whose quad is filled).
Candidate* PairShadows(int axis, ScanGroup& g1, Shadow& p, ScanGroup& g2, Shadow& q, EngineStateCore& s) {
  // Fills only the first group's quad. The second group's must already hold q, which lets the
  // caller fill it once and try many p against it.
  MakeShadowQuad(axis, QuadOf(g1), p, g1, s);
  ClipContext& ctx = StateClip(s);
  Polygon* poly = PairsByIntersection(p, q) ? IntersectShadows(QuadOf(g2), QuadOf(g1), ctx)
                                            : CrossShadows(QuadOf(g2), QuadOf(g1), ctx);
  return PairCandidate(poly, p, q, 0, axis, s);
}

// Counts the Shadows that no other Candidate or piece holds. Weak ones never count, so they can't
// keep a Candidate alive by themselves.
std::uint8_t CountExclusive(EngineArena& a, const Candidate& c) {
  std::uint8_t n = 0;
  for (ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr; cell = a.At(Ref<ShadowCell>(cell->next))) {
    const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
    if (sh.useCount == 1 && !IsWeak(sh)) ++n;
  }
  return n;
}

// The pruning order: x comes before y.
bool PicksBefore(const Candidate& x, const Candidate& y) {
  // Whatever is easiest to give up comes first: fewer exclusive Shadows, then crossed ones, more
  // misses, less support, smaller area. A Candidate with 0 exclusive and 2 misses goes before one
  // with 0 exclusive and 1 miss if their crossed marks agree.
  if (x.exclusive != y.exclusive) return x.exclusive < y.exclusive;
  // The crossed mark only exists inside PairAxes. In DropUnconfirmed the piece lists are empty, so
  // this step decides nothing there.
  const bool cx = Ref<CandidatePiece>(x.pieces) == kCrossed, cy = Ref<CandidatePiece>(y.pieces) == kCrossed;
  if (cx != cy) return cx;
  if (x.misses != y.misses) return x.misses > y.misses;
  if (x.support != y.support) return x.support < y.support;
  return static_cast<std::uint32_t>(x.area) < static_cast<std::uint32_t>(y.area);
}

Candidate* PickPending(EngineArena& a, Ref<Candidate> head, std::uint8_t pending) {
  // Returns null when no Candidate has the wanted `settled` value, which ends the callers' loops.
  // They must therefore change that value or drop the pick each time round. Among equals the first
  // in the list wins.
  Candidate* best = nullptr;
  for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next))
    if (c->settled == pending && (best == nullptr || PicksBefore(*c, *best))) best = c;
  return best;
}

void DropCandidate(EngineStateCore& s, Ref<Candidate>& head, Candidate& c) {
  // Unlinked first, because freeing hands the record back to the free list. The head is passed by
  // reference since it may be the one to go.
  Unlink(StateArena(s), head, c);
  FreeCandidate(c, s);
}

template <typename P>
void SupportRule(Candidate& c, const Shadow& sh) {
  // The piece being applied already counts once on the Shadow, so a use count of 1 means nothing
  // else holds it. A closed Shadow with a count of 2 adds support under the first policy branch
  // and nothing under the other.
  const bool exclusive = !IsWeak(sh) && sh.useCount == 1;
  if (exclusive) c.exclusive = static_cast<std::uint8_t>(c.exclusive + 1);
  if constexpr (P::kSupportFromEveryClosedShadow) {
    if (Closed(sh)) c.support = static_cast<std::uint8_t>(c.support + 1);
  } else {
    if (exclusive) c.support = static_cast<std::uint8_t>(c.support + 1);
  }
}

// A piece that will never be applied: its polygon back, its count off the Shadow.
void DropPiece(EngineArena& a, CandidatePiece& p, EngineStateCore& s) {
  // The piece record itself isn't returned here: it lies at the arena's low end and goes when the
  // low mark is wound back.
  Shadow& sh = *a.At(Ref<Shadow>(p.shadow));
  sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
  DropPolygon(a.At(Ref<Polygon>(p.polygon)), s);
}

// The leftovers of one earlier group against t.
void Leftovers(int axis, ScanGroup& g, std::int32_t& cursor, ScanGroup& g3, Shadow& t, EngineStateCore& s,
               Ref<Candidate>& out) {
  // Pairs t directly with those Shadows of g that no pair meeting t has used. The walk starts at
  // the cursor and goes down, then up, and clears the consumed marks it passes, so the next t
  // starts with none. g3's quad must already hold t.
  const ShadowSpan sp = ShadowsOf(s, g);
  if (sp.count == 0) return;
  EngineArena& a = StateArena(s);
  auto make = [&](Shadow& sh) {
    // At least one of the two needs a blocked count above zero; otherwise no leftover is made.
    if (Blocked(t) == 0 && Blocked(sh) == 0) return;
    MakeShadowQuad(axis, QuadOf(g), sh, g, s);
    ClipContext& ctx = StateClip(s);
    Polygon* poly = PairsByIntersection(t, sh) ? IntersectShadows(QuadOf(g3), QuadOf(g), ctx)
                                               : CrossShadows(QuadOf(g3), QuadOf(g), ctx);
    if (Candidate* c = PairCandidate(poly, sh, t, 1, axis, s)) PushFront(a, out, *c);
  };
  for (std::int32_t i = cursor - 1; i >= 0; --i) {
    Shadow& sh = sp[i];
    if (Consumed(sh)) {
      ClearConsumed(sh);
      continue;
    }
    if (WhollyBelow(sh, t)) {
      // The walk ends here, but lower Shadows may still carry marks set for this t. Left in place,
      // they would hide those Shadows from the next t.
      for (std::int32_t j = 0; j < i; ++j) ClearConsumed(sp[j]);
      break;
    }
    if (!WhollyAbove(sh, t)) make(sh);
  }
  for (std::int32_t i = cursor; i < sp.count; ++i) {
    Shadow& sh = sp[i];
    if (Consumed(sh)) {
      ClearConsumed(sh);
      continue;
    }
    if (WhollyAbove(sh, t)) {
      // The Shadows of g3 are taken in rising order, so the next one starts at the first Shadow
      // found above this one. With 5 Shadows and a cursor of 2, the walks visit 1, 0, then 2, 3,
      // 4; if 4 lies above t, the cursor becomes 4. If none lies above, it stays.
      cursor = i;
      for (std::int32_t j = i + 1; j < sp.count; ++j) ClearConsumed(sp[j]);
      break;
    }
    if (!WhollyBelow(sh, t)) make(sh);
  }
}

// Group g cuts every Candidate of the list into pieces.
void CutByGroup(int axis, ScanGroup& g, Ref<Candidate> list, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  const ShadowSpan sp = ShadowsOf(s, g);
  const std::uint8_t kind = g.kind;
  ShadowQuad& q = QuadOf(g);
  // k remembers where the last Candidate's downward walk ended. With 5 Shadows it starts at 4; if
  // Shadow 2 lies below the first box, k becomes 2, and the next Candidate looks up from 3 and
  // then down from 2. Both walks together can reach every Shadow.
  std::int32_t k = sp.count - 1;
  for (Candidate* b = Cand(a, list); b != nullptr; b = Cand(a, b->next)) {
    const Polygon& poly = PolyOf(a, *b);
    const Box box = LoadBox(&poly);
    auto piece = [&](Shadow& sh, Polygon* p) {
      // A clip may leave nothing, and then there is no piece. The Candidate's polygon isn't
      // touched, so every Shadow of the group cuts the same original shape.
      if (p != nullptr) AddPiece(axis, sh, p, *b, s);
    };
    for (std::int32_t i = k + 1; i < sp.count; ++i) {
      Shadow& sh = sp[i];
      FillCutQuad(axis, kind, q, sh, s);
      // An open Shadow met on the way up is tested and cut by its first edge alone, the low one; a
      // closed Shadow needs both edges.
      if (!Closed(sh)) {
        const std::uint8_t r = TestFirst(axis, box, q);
        if (r == 2) break;
        if (r == 1) piece(sh, ClipPolygonByFirstEdge(q, poly, ctx));
      } else {
        const std::uint8_t r = Classify(axis, box, q);
        if (r == 2) break;
        if (r == 1) piece(sh, ClipPolygonByShadow(q, poly, ctx));
      }
    }
    for (std::int32_t i = k; i >= 0; --i) {
      Shadow& sh = sp[i];
      FillCutQuad(axis, kind, q, sh, s);
      // A Shadow open at the high end never ends the downward walk: its first edge can only meet
      // the box or not, and the walk goes on to the next lower one.
      if (OpenHigh(sh)) {
        if (TestFirst(axis, box, q) == 1) piece(sh, ClipPolygonByFirstEdge(q, poly, ctx));
      } else if (OpenLow(sh)) {
        const std::uint8_t r = TestSecond(axis, box, q);
        if (r == 3) {
          k = i;
          break;
        }
        if (r == 1) piece(sh, ClipPolygonBySecondEdge(q, poly, ctx));
      } else {
        const std::uint8_t r = Classify(axis, box, q);
        if (r == 3) {
          k = i;
          break;
        }
        if (r == 1) piece(sh, ClipPolygonByShadow(q, poly, ctx));
      }
    }
  }
}

void DrawCandidates(EngineStateCore& s, Ref<Candidate> head, drawing::DisplayList& list) {
  EngineArena& a = StateArena(s);
  for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
    const Polygon* p = a.At(Ref<Polygon>(c->polygon));
    if (p == nullptr) continue;
    // Vertices are passed as arena offsets, so 0 serves AddPolygon as its "no vertex" value.
    list.AddPolygon(
        Ref<PolygonVertex>(p->ring).off,
        [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
        [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, kCandidateColour);
  }
}

}  // namespace

ShadowSpan ShadowsOf(EngineStateCore& s, const ScanGroup& g) {
  Shadow* first = FirstShadow(s, g);
  if (first == nullptr) return {};
  // A group's Shadows lie side by side in the arena, first and last included. Equal offsets give
  // 1, and a distance of two records gives 3. A last offset before the first means an empty group.
  const std::uint32_t f = Ref<Shadow>(g.firstShadow).off, l = Ref<Shadow>(g.lastShadow).off;
  if (l < f) return {};
  return {first, static_cast<std::int32_t>((l - f) / sizeof(Shadow) + 1)};
}

bool IsWeak(const Shadow& sh) { return (sh.flags & shadowflag::kWeak) != 0; }
bool IsFirm(const Shadow& sh) { return Closed(sh) && !IsWeak(sh); }

bool HasShadowInRange(std::int16_t lo, std::int16_t hi, ScanGroup& g, EngineStateCore& s) {
  const ShadowSpan sp = ShadowsOf(s, g);
  // The Shadows ascend, so when the first starts above hi the rest do as well. Only positions on
  // side 1 are compared here.
  if (sp.count == 0 || hi < sp[0].low1) return false;
  // The first Shadow whose high1 reaches lo (the Shadows ascend and do not overlap).
  std::int32_t from = 0;
  if (sp[0].high1 < lo) {
    if (sp.count < 2 || sp[sp.count - 1].high1 < lo) return false;
    std::int32_t below = 0, above = sp.count - 1;  // high1 < lo at below, >= lo at above
    // Halves the gap until the two indexes are neighbours. For high1 values 10, 20, 30, 40 and lo
    // = 25 the pair goes from (0, 3) to (1, 3) to (1, 2), so the scan starts at index 2.
    while (above - below > 1) {
      const std::int32_t mid = below + (above - below) / 2;
      if (sp[mid].high1 < lo) below = mid;
      else above = mid;
    }
    from = above;
  }
  // Both ends are inclusive. Weak Shadows are passed over, so a range that meets only weak ones
  // counts as empty.
  for (std::int32_t i = from; i < sp.count && sp[i].low1 <= hi; ++i)
    if (!IsWeak(sp[i])) return true;
  return false;
}

void MakeShadowQuad(int axis, ShadowQuad& q, const Shadow& sh, const ScanGroup& g, const EngineStateCore& s) {
  // Writes the four points only. The vectors, min and max that FillCutQuad adds for cutting are
  // left alone, so a quad filled here suits pairing, not the cutting tests.
  std::int16_t p1 = sh.low1, p0 = sh.low2, p2 = sh.high1, p3 = sh.high2;
  if (OpenHigh(sh)) p2 = p3 = OpenHighEnd(axis, g, s);
  else if (OpenLow(sh)) p1 = p0 = OpenLowEnd(axis, g, s);
  SetMoving(axis, q, 0, p0);
  SetMoving(axis, q, 1, p1);
  SetMoving(axis, q, 2, p2);
  SetMoving(axis, q, 3, p3);
}

Candidate* NewCandidate(Shadow& sh, EngineArena& a) {
  const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
  if (rec == 0) return nullptr;
  const std::uint32_t cell = ArenaTake(a, FreeList::TopCell);
  // Both records or none: without a cell for the Shadow, the Candidate's record goes straight
  // back.
  if (cell == 0) {
    ArenaFree(a, FreeList::TopRecord24, rec);
    return nullptr;
  }
  auto& c = *a.At(Ref<Candidate>{rec});
  auto& sc = *a.At(Ref<ShadowCell>{cell});
  sc.shadow = a.RefOf(&sh);
  sc.next = Ref<ShadowCell>{};
  c.misses = 0;
  c.support = IsFirm(sh) ? 1 : 0;
  c.exclusive = 0;
  c.settled = 0;
  c.shadows = Ref<ShadowCell>{cell};
  c.pieces = Ref<CandidatePiece>{};
  c.polygon = Ref<Polygon>{};
  c.area = 0;
  c.next = Ref<Candidate>{};
  // Each cell counts once on its Shadow, and FreeCandidate takes that off again. It happens after
  // the last step that can fail, so a null result leaves the count as it was.
  sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
  return &c;
}

Candidate* NewCandidatePair(Shadow& first, Shadow& second, EngineArena& a) {
  const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
  if (rec == 0) return nullptr;
  const std::uint32_t cell1 = ArenaTake(a, FreeList::TopCell);
  if (cell1 == 0) {
    ArenaFree(a, FreeList::TopRecord24, rec);
    return nullptr;
  }
  const std::uint32_t cell2 = ArenaTake(a, FreeList::TopCell);
  // Three records are needed; when the last is missing, the two already taken go back and neither
  // Shadow's count has changed.
  if (cell2 == 0) {
    ArenaFree(a, FreeList::TopCell, cell1);
    ArenaFree(a, FreeList::TopRecord24, rec);
    return nullptr;
  }
  auto& c = *a.At(Ref<Candidate>{rec});
  auto& head = *a.At(Ref<ShadowCell>{cell1});
  auto& tail = *a.At(Ref<ShadowCell>{cell2});
  head.shadow = a.RefOf(&second);
  head.next = Ref<ShadowCell>{cell2};
  tail.shadow = a.RefOf(&first);
  tail.next = Ref<ShadowCell>{};
  c.misses = 0;
  // Ranges from 0 to 2. BuildThreeGroupCandidates reads 2 as "both Shadows firm" and then spares
  // the pieces the veto.
  c.support = static_cast<std::uint8_t>((IsFirm(first) ? 1 : 0) + (IsFirm(second) ? 1 : 0));
  c.exclusive = 0;
  c.settled = 0;
  c.shadows = Ref<ShadowCell>{cell1};
  c.pieces = Ref<CandidatePiece>{};
  c.polygon = Ref<Polygon>{};
  c.area = 0;
  c.next = Ref<Candidate>{};
  first.useCount = static_cast<std::uint8_t>(first.useCount + 1);
  second.useCount = static_cast<std::uint8_t>(second.useCount + 1);
  return &c;
}

void FreeCandidate(Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  DropPolygon(a.At(Ref<Polygon>(c.polygon)), s);
  c.polygon = Ref<Polygon>{};
  for (Ref<ShadowCell> r = c.shadows; r;) {
    ShadowCell& cell = *a.At(r);
    // Read before the cell is freed, since the free list may then reuse its memory.
    const Ref<ShadowCell> next = cell.next;
    Shadow& sh = *a.At(Ref<Shadow>(cell.shadow));
    // Lowering the counts can make another Candidate the sole holder of a Shadow, which is why the
    // pruning loops look at the counts again after a drop.
    sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
    ArenaFree(a, FreeList::TopCell, r.off);
    r = next;
  }
  c.shadows = Ref<ShadowCell>{};
  ArenaFree(a, FreeList::TopRecord24, a.RefOf(&c).off);
}

Candidate* MakeSingleCandidate(int axis, Shadow& sh, EngineStateCore& s) {
  // Side coordinates: T and B for axis 0, R and L for axis 1.
  const std::int32_t s1 = axis == 0 ? s.outerYa : s.outerXb;
  const std::int32_t s2 = axis == 0 ? s.outerYb : s.outerXa;
  // A fifth of the distance between the sides, by which each edge is lengthened past both ends.
  // With s1 = 0 and s2 = 500, w is -100 and the lengthened sides lie at -100 and 600.
  const std::int16_t w = Low16(DivTrunc(s1 - s2, 5));
  const std::int16_t lo = axis == 0 ? s.rowXMin : s.rowYMin;
  const std::int16_t hi = axis == 0 ? s.rowXMax : s.rowYMax;
  // Positions along the axis of an edge's lengthened ends at sides 1 and 2.
  struct Ends {
    std::int16_t at1, at2;
  };
  auto extend = [&](std::int16_t a1, std::int16_t a2, bool open, std::int16_t bound) {
    if (open) return Ends{bound, bound};
    // The same fifth along the axis keeps the edge on its line: from 100 to 150, t is -10 and the
    // ends become 90 and 160. An open edge takes the row bound at both ends instead.
    const std::int16_t t = Low16(DivTrunc(a1 - a2, 5));
    return Ends{Low16(a1 + t), Low16(a2 - t)};
  };
  const Ends e = extend(sh.low1, sh.low2, OpenLow(sh), lo);
  const Ends f = extend(sh.high1, sh.high2, OpenHigh(sh), hi);
  auto pt = [&](std::int32_t along, std::int32_t side) {
    return axis == 0 ? Point{Low16(along), Low16(side)} : Point{Low16(side), Low16(along)};
  };
  const std::int16_t side1 = Low16(s1 + w), side2 = Low16(s2 - w);
  auto crossing = [&] {
    Point x = pt(e.at1, side1);
    IntersectLines(x, pt(e.at1, side1), pt(e.at2, side2), pt(f.at1, side1), pt(f.at2, side2));
    return x;
  };
  const std::int16_t l1 = sh.low1, l2 = sh.low2, h1 = sh.high1, h2 = sh.high2;
  const std::int16_t S1 = Low16(s1), S2 = Low16(s2);
  Point ring[4];
  int n = 0;
  Box box;
  // The low edge has reached or passed the high edge at lengthened side 1, so the region is a
  // triangle from their crossing to side 2. Axis 1 gives up in this case, and so does axis 0 when
  // the edges are also reversed at side 2.
  if (e.at1 >= f.at1) {
    if (axis == 1 || e.at2 >= f.at2) return nullptr;
    const Point x = crossing();
    ring[0] = x, ring[1] = pt(h2, S2), ring[2] = pt(l2, S2), n = 3;
    box = Box{Min16(l2, x.x), x.y, Max16(x.x, h2), S2};
  } else if (e.at2 >= f.at2) {
    const Point x = crossing();
    ring[0] = x, ring[1] = pt(l1, S1), ring[2] = pt(h1, S1), n = 3;
    box = axis == 0 ? Box{Min16(l1, x.x), S1, Max16(h1, x.x), x.y} : Box{x.x, Min16(l1, x.y), S1, Max16(h1, x.y)};
  } else {
    // The edges stay apart, so the region has four corners. They use the Shadow's own positions;
    // lengthened ends and row bounds serve only to find a crossing.
    ring[0] = pt(l1, S1), ring[1] = pt(h1, S1), ring[2] = pt(h2, S2), ring[3] = pt(l2, S2), n = 4;
    box = axis == 0 ? Box{Min16(l1, l2), S1, Max16(h1, h2), S2} : Box{S2, Min16(l1, l2), S1, Max16(h1, h2)};
  }
  ClipContext& ctx = StateClip(s);
  EngineArena& a = StateArena(s);
  Polygon* poly = NewPolygon(static_cast<std::uint8_t>(n), ctx);
  if (poly == nullptr) return nullptr;
  Ref<PolygonVertex> v = poly->ring;
  for (int i = 0; i < n; ++i) {
    PolygonVertex& cell = *a.At(v);
    cell.x = ring[i].x;
    cell.y = ring[i].y;
    v = cell.next;
  }
  // The corners were written straight into the ring, so the box has to be stored along with them;
  // the later tests read it through LoadBox.
  poly->minX = box.minX;
  poly->minY = box.minY;
  poly->maxX = box.maxX;
  poly->maxY = box.maxY;
  Candidate* c = NewCandidate(sh, a);
  // The polygon isn't attached to anything yet and would be lost without this.
  if (c == nullptr) {
    DropPolygon(poly, s);
    return nullptr;
  }
  c->polygon = a.RefOf(poly);
  c->area = static_cast<std::uint32_t>(PolygonArea(*poly, ctx));
  return c;
}

Ref<Candidate> BuildOneGroupCandidates(int axis, ScanGroup& g, EngineStateCore& s, drawing::DisplayList* list) {
  Draw(g, s, list);
  EngineArena& a = StateArena(s);
  Ref<Candidate> head{};
  const ShadowSpan sp = ShadowsOf(s, g);
  for (std::int32_t i = 0; i < sp.count; ++i)
    if (Candidate* c = MakeSingleCandidate(axis, sp[i], s)) PushFront(a, head, *c);
  return head;
}

Ref<Candidate> BuildTwoGroupCandidates(int axis, ScanGroup& g1, ScanGroup& g2, EngineStateCore& s,
                                       drawing::DisplayList* list) {
  Draw(g1, s, list);
  Draw(g2, s, list);
  EngineArena& a = StateArena(s);
  Ref<Candidate> head{};
  const ShadowSpan p = ShadowsOf(s, g1), q = ShadowsOf(s, g2);
  if (p.count == 0 || q.count == 0) return head;
  // The first Shadow of g1 found above an earlier Shadow of g2. Both groups ascend, so the search
  // for the next one starts there and looks down and then up, not through the whole group.
  std::int32_t c = 0;
  for (std::int32_t j = 0; j < q.count; ++j) {
    Shadow& qs = q[j];
    // Filled once per Shadow of g2; every PairShadows call in the two walks below reads it.
    MakeShadowQuad(axis, QuadOf(g2), qs, g2, s);
    for (std::int32_t i = c - 1; i >= 0; --i) {
      // Everything further down lies below as well, so the walk can stop. Shadows above are only
      // skipped, since lower ones may still overlap.
      if (WhollyBelow(p[i], qs)) break;
      if (WhollyAbove(p[i], qs)) continue;
      if (Candidate* made = PairShadows(axis, g1, p[i], g2, qs, s)) InsertAscending(axis, a, head, *made);
    }
    for (std::int32_t i = c; i < p.count; ++i) {
      if (WhollyAbove(p[i], qs)) {
        c = i;
        break;
      }
      if (WhollyBelow(p[i], qs)) continue;
      if (Candidate* made = PairShadows(axis, g1, p[i], g2, qs, s)) InsertDescending(axis, a, head, *made);
    }
  }
  return head;
}

template <typename P>
Ref<Candidate> BuildThreeGroupCandidates(int axis, ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineStateCore& s,
                                         drawing::DisplayList* list) {
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  Ref<Candidate> pairs = BuildTwoGroupCandidates(axis, g1, g2, s, list);
  Draw(g3, s, list);
  RecordPeak(s, list);
  const ShadowSpan ts = ShadowsOf(s, g3);
  // A third group without Shadows cuts nothing and adds no miss: the pairs go back as they are.
  if (ts.count == 0) return pairs;
  // Pieces are carved from the arena's low end from here on. Once they are applied, putting this
  // mark back frees them all at once.
  const std::uint32_t lowMark = a.low;
  std::int32_t c2 = 0, c1 = 0;
  Ref<Candidate> leftovers{};
  ShadowQuad& q = QuadOf(g3);
  for (std::int32_t j = 0; j < ts.count; ++j) {
    Shadow& t = ts[j];
    FillBuildQuad(axis, g3, t, s);
    for (Candidate* u = Cand(a, pairs); u != nullptr; u = Cand(a, u->next)) {
      const Polygon& poly = PolyOf(a, *u);
      const Box box = LoadBox(&poly);
      const bool meets = OpenHigh(t) ? TestFirst(axis, box, q) == 1
                         : OpenLow(t) ? TestSecond(axis, box, q) == 1
                                      : Classify(axis, box, q) == 1;
      if (!meets) continue;
      // Both Shadows are marked as used with t even if the clip then leaves nothing or the piece
      // is dropped. Leftovers reads the marks and won't pair them with t again.
      for (ShadowCell* cell = a.At(Ref<ShadowCell>(u->shadows)); cell != nullptr; cell = a.At(Ref<ShadowCell>(cell->next)))
        SetConsumed(*a.At(Ref<Shadow>(cell->shadow)));
      Polygon* piece = OpenHigh(t)  ? ClipPolygonByFirstEdge(q, poly, ctx)
                       : OpenLow(t) ? ClipPolygonBySecondEdge(q, poly, ctx)
                                    : ClipPolygonByShadow(q, poly, ctx);
      if (piece == nullptr) continue;
      const Box pb = LoadBox(piece);
      // A piece narrower than halfUnit along the axis is dropped. So is one that the other axis
      // vetoes, unless both Shadows of the pair are firm.
      if (BoxMax(axis, pb) - BoxMin(axis, pb) < static_cast<std::int16_t>(s.halfUnit) ||
          (u->support < 2 && Vetoed(axis, pb, s)))
        DropPolygon(piece, s);
      else
        AddPiece(axis, t, piece, *u, s);
    }
    // Has to run within the loop, straight after the pairs met t: it uses the marks set for this t
    // and clears them. Each group keeps its own cursor from one t to the next.
    Leftovers(axis, g2, c2, g3, t, s, leftovers);
    Leftovers(axis, g1, c1, g3, t, s, leftovers);
  }
  // Whatever the walks left marked goes unmarked.
  for (ScanGroup* g : {&g1, &g2}) {
    const ShadowSpan sp = ShadowsOf(s, *g);
    for (std::int32_t i = 0; i < sp.count; ++i) ClearConsumed(sp[i]);
  }
  // Applied before the leftovers join. They have no pieces, so ApplyPieces would add a second miss
  // to the one they start with.
  pairs = ApplyPieces<P>(pairs, s);
  while (leftovers) {
    Candidate& n = *Cand(a, leftovers);
    leftovers = n.next;
    InsertDescending(axis, a, pairs, n);
  }
  // Taken while the pieces still count as in use; after the next line the peak would be missed.
  RecordPeak(s, list);
  a.low = lowMark;
  return pairs;
}

template <typename P>
ScanGroup* BuildAxisCandidates(int axis, EngineStateCore& s, drawing::DisplayList* list) {
  // Cleared first, so an axis without a usable group ends with an empty list and not the last
  // frame's offsets.
  s.candidates[axis] = Ref<Candidate>{};
  ScanGroup* g1 = ProcessedHead(s, axis);
  // Axis 0 builds only from groups of kind 3 or lower; axis 1 takes any kind. The first group that
  // doesn't fit is returned, and ConfirmCandidates goes on from there.
  auto fits = [&](const ScanGroup* g) { return g != nullptr && (axis == 1 || static_cast<std::uint8_t>(g->kind) <= 3); };
  if (!fits(g1)) return nullptr;
  ScanGroup* g2 = ProcessedNext(s, *g1);
  if (!fits(g2)) {
    s.candidates[axis] = BuildOneGroupCandidates(axis, *g1, s, list);
    return g2;
  }
  ScanGroup* g3 = ProcessedNext(s, *g2);
  if (!fits(g3)) {
    s.candidates[axis] = BuildTwoGroupCandidates(axis, *g1, *g2, s, list);
    return g3;
  }
  s.candidates[axis] = BuildThreeGroupCandidates<P>(axis, *g1, *g2, *g3, s, list);
  return ProcessedNext(s, *g3);
}

void AddPiece(int axis, Shadow& sh, Polygon* piece, Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  const auto area = static_cast<std::uint32_t>(PolygonArea(*piece, ctx));
  const Box pb = LoadBox(piece), cb = LoadBox(&PolyOf(a, c));
  // The piece stays clear of both ends of the Candidate's box across the axis. Such a piece is
  // kept whatever its size.
  const bool inner = CrossMin(axis, pb) != CrossMin(axis, cb) && CrossMax(axis, pb) != CrossMax(axis, cb);
  // Otherwise it needs an area of twoUnitSq or a quarter of the Candidate's: for an area of 1000,
  // 250 is enough. The product is taken in 64 bits so that a large area can't overflow.
  const bool keep = inner || area >= static_cast<std::uint32_t>(static_cast<std::int32_t>(s.twoUnitSq)) ||
                    4ull * area >= static_cast<std::uint32_t>(c.area);
  const std::uint32_t off = keep ? ArenaTakeLow(a, sizeof(CandidatePiece)) : 0;
  // A piece that is too small and an arena that is full end alike: the polygon is freed and the
  // Shadow's count stays unchanged.
  if (off == 0) {
    DropPolygon(piece, s);
    return;
  }
  CandidatePiece& p = *a.At(Ref<CandidatePiece>{off});
  p.area = area;
  p.polygon = a.RefOf(piece);
  p.shadow = a.RefOf(&sh);
  sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
  CandidatePiece* first = a.At(Ref<CandidatePiece>(c.pieces));
  if (first == nullptr) {
    p.next = Ref<CandidatePiece>{};
    c.pieces = Ref<CandidatePiece>{off};
  } else {
    // The first piece stays at the head and later ones go right behind it: A, B, C added in turn
    // are linked A, C, B. ApplyPieces leaves the last one in this order to the Candidate itself.
    p.next = Ref<CandidatePiece>(first->next);
    first->next = Ref<CandidatePiece>{off};
  }
}

template <typename P>
Ref<Candidate> ApplyPieces(Ref<Candidate> list, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (Candidate* c = Cand(a, list); c != nullptr;) {
    // Read before new Candidates go in behind c, so they are not visited in this pass and get no
    // miss.
    Candidate* follow = Cand(a, c->next);
    CandidatePiece* piece = a.At(Ref<CandidatePiece>(c->pieces));
    // No piece means the group had nothing on this Candidate: it keeps its polygon and gains a
    // miss.
    if (piece == nullptr) {
      c->misses = static_cast<std::uint8_t>(c->misses + 1);
      c = follow;
      continue;
    }
    c->pieces = Ref<CandidatePiece>{};
    DropPolygon(a.At(Ref<Polygon>(c->polygon)), s);
    c->polygon = Ref<Polygon>{};
    // With several pieces the counters start again before they are copied to the new Candidates. A
    // single piece leaves them as they are.
    if (Ref<CandidatePiece>(piece->next)) {
      c->exclusive = 0;
      c->settled = 0;
    }
    Candidate* prev = c;
    // Every piece but the last becomes a Candidate of its own after c.
    while (Ref<CandidatePiece>(piece->next)) {
      Shadow& sh = *a.At(Ref<Shadow>(piece->shadow));
      const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
      const std::uint32_t cell = rec == 0 ? 0 : ArenaTake(a, FreeList::TopCell);
      if (cell == 0) {
        // Out of records: c takes this piece; the later ones are given back.
        if (rec != 0) ArenaFree(a, FreeList::TopRecord24, rec);
        for (CandidatePiece* rest = a.At(Ref<CandidatePiece>(piece->next)); rest != nullptr;
             rest = a.At(Ref<CandidatePiece>(rest->next)))
          DropPiece(a, *rest, s);
        piece->next = Ref<CandidatePiece>{};
        break;
      }
      Candidate& n = *a.At(Ref<Candidate>{rec});
      n.misses = static_cast<std::uint8_t>(c->misses);
      n.support = static_cast<std::uint8_t>(c->support);
      n.exclusive = static_cast<std::uint8_t>(c->exclusive);
      n.settled = static_cast<std::uint8_t>(c->settled);
      n.polygon = Ref<Polygon>(piece->polygon);
      n.area = static_cast<std::uint32_t>(piece->area);
      n.pieces = Ref<CandidatePiece>{};
      auto& own = *a.At(Ref<ShadowCell>{cell});
      // The piece already counted once on this Shadow in AddPiece. The cell takes that count over,
      // so it isn't raised here, unlike those of the copied cells below.
      own.shadow = Ref<Shadow>(piece->shadow);
      own.next = Ref<ShadowCell>{};
      n.shadows = Ref<ShadowCell>{cell};
      for (ShadowCell* from = a.At(Ref<ShadowCell>(c->shadows)); from != nullptr; from = a.At(Ref<ShadowCell>(from->next))) {
        const std::uint32_t copy = ArenaTake(a, FreeList::TopCell);
        // Without more cells the new Candidate goes on with the Shadows copied so far, and only
        // those were counted.
        if (copy == 0) break;
        auto& cc = *a.At(Ref<ShadowCell>{copy});
        cc.shadow = Ref<Shadow>(from->shadow);
        cc.next = Ref<ShadowCell>(n.shadows);
        n.shadows = Ref<ShadowCell>{copy};
        Shadow& copied = *a.At(Ref<Shadow>(from->shadow));
        copied.useCount = static_cast<std::uint8_t>(copied.useCount + 1);
      }
      InsertAfter(a, *prev, n);
      prev = &n;
      SupportRule<P>(n, sh);
      piece = a.At(Ref<CandidatePiece>(piece->next));
    }
    // The last piece goes to c, which keeps its cells. For pieces linked A, C, B the list then
    // reads c with B, followed by A and C.
    Shadow& sh = *a.At(Ref<Shadow>(piece->shadow));
    SupportRule<P>(*c, sh);
    c->polygon = Ref<Polygon>(piece->polygon);
    c->area = static_cast<std::uint32_t>(piece->area);
    if (const std::uint32_t cell = ArenaTake(a, FreeList::TopCell)) {
      auto& own = *a.At(Ref<ShadowCell>{cell});
      own.shadow = Ref<Shadow>(piece->shadow);
      own.next = Ref<ShadowCell>(c->shadows);
      c->shadows = Ref<ShadowCell>{cell};
    } else {
      // No cell holds the piece's Shadow: its count goes back.
      sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
    }
    c = follow;
  }
  return list;
}

void MarkZoneCells(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneFlagsFirst).off, end = Ref<std::uint8_t>(s.zoneFlagsEnd).off;
  if (first == 0 || !Ref<std::uint8_t>(s.zoneCellsFirst)) return;
  // All flags start at 0, so only cells reached in this frame end up marked.
  for (std::uint32_t at = first; at < end; ++at) a.Base()[at] = 0;
  const auto* cells = reinterpret_cast<const ZoneCellA*>(a.Base() + Ref<std::uint8_t>(s.zoneCellsFirst).off);
  const std::int32_t columns = s.zoneColumns, rows = s.zoneRows;
  for (int axis = 0; axis < 2; ++axis) {
    const std::int32_t count = axis == 0 ? columns : rows;
    // Column i is read from the first row's cell i, and row i from the first cell of that row.
    auto cellOf = [&](std::int32_t i) -> const ZoneCellA& { return axis == 0 ? cells[i] : cells[i * columns]; };
    auto flagOf = [&](const ZoneCellA& c) -> std::uint8_t& {
      return *a.At(axis == 0 ? Ref<std::uint8_t>(c.columnFlag) : Ref<std::uint8_t>(c.rowFlag));
    };
    ScanGroup* g = ProcessedHead(s, axis);
    if (g == nullptr) {
      // An axis without a processed group can't rule anything out, so all its cells are marked. A
      // group without Shadows leaves them all at 0.
      for (std::int32_t i = 0; i < count; ++i) flagOf(cellOf(i)) = 255;
      continue;
    }
    const ShadowSpan sp = ShadowsOf(s, *g);
    std::int32_t k = 0;
    for (std::int32_t i = 0; i < count && k < sp.count; ++i) {
      const ZoneCellA& c = cellOf(i);
      const std::int16_t lo = axis == 0 ? I16(c.left) : I16(c.top), hi = axis == 0 ? I16(c.right) : I16(c.bottom);
      while (k < sp.count && sp[k].high1 < lo) ++k;
      // k stays on this Shadow, so one that spans several cells marks each of them. Touching a
      // cell's border is enough.
      if (k < sp.count && sp[k].low1 <= hi) flagOf(c) = 255;
    }
  }
}

void PairAxes(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (Candidate* x = Cand(a, s.candidates[0]); x != nullptr; x = Cand(a, x->next)) {
    const Box bx = LoadBox(&PolyOf(a, *x));
    for (Candidate* y = Cand(a, s.candidates[1]); y != nullptr; y = Cand(a, y->next)) {
      const Box by = LoadBox(&PolyOf(a, *y));
      if (bx.minX <= by.maxX && by.minX <= bx.maxX && bx.minY <= by.maxY && by.minY <= bx.maxY) {
        // The piece list is empty at this stage, so the field can carry the mark. It is cleared
        // again below, because ApplyPieces would take it for a real piece.
        x->pieces = kCrossed;
        y->pieces = kCrossed;
      }
    }
  }
  for (int axis = 0; axis < 2; ++axis) {
    Ref<Candidate> head = s.candidates[axis];
    // The easiest to give up is settled first, and each drop can save a later one. If two
    // uncrossed Candidates share a Shadow with a count of 2 and hold no other unshared one, the
    // first is dropped, the count falls to 1, and the second stays.
    while (Candidate* pick = PickPending(a, head, 0)) {
      bool keep = Ref<CandidatePiece>(pick->pieces) == kCrossed || pick->exclusive != 0;
      if (!keep)
        for (ShadowCell* cell = a.At(Ref<ShadowCell>(pick->shadows)); cell != nullptr; cell = a.At(Ref<ShadowCell>(cell->next))) {
          const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
          // The counts are read here afresh, since earlier drops in this loop may have left the
          // pick as the sole holder.
          if (sh.useCount == 1 && !IsWeak(sh)) {
            pick->exclusive = 1;
            keep = true;
            break;
          }
        }
      if (keep) {
        pick->settled = 1;
        pick->pieces = Ref<CandidatePiece>{};
      } else {
        DropCandidate(s, head, *pick);
      }
    }
    // Stored back because the old head may have been dropped.
    s.candidates[axis] = head;
  }
}

template <typename P>
Ref<Candidate> ConfirmCandidates(int axis, ScanGroup* first, EngineStateCore& s, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s);
  Ref<Candidate> head = s.candidates[axis];
  for (ScanGroup* g = first; g != nullptr; g = ProcessedNext(s, *g)) {
    Draw(*g, s, list);
    const std::uint32_t lowMark = a.low;
    const std::uint8_t kind = g->kind;
    // On axis 0 only kinds 1 to 3, 9 and 10 have a quad form for cutting here; on axis 1 every
    // kind cuts.
    const bool cuts = axis == 1 || (kind >= 1 && kind <= 3) || kind == 9 || kind == 10;
    if (cuts && ShadowsOf(s, *g).count != 0) CutByGroup(axis, *g, head, s);
    // Runs even when the group cut nothing, so each Candidate then gains a miss for it.
    head = ApplyPieces<P>(head, s);
    RecordPeak(s, list);
    a.low = lowMark;
  }
  // Comes after the last group, when misses and support are final. It may change the head, so the
  // list is stored once more.
  head = DropUnconfirmed(head, s);
  s.candidates[axis] = head;
  return head;
}

Ref<Candidate> DropUnconfirmed(Ref<Candidate> list, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  auto recount = [&] {
    for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) c->exclusive = CountExclusive(a, *c);
  };
  recount();
  // PairAxes left the old Candidates settled, while split ones were reset to 0, so all are set to
  // the same pending value first.
  for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) c->settled = 1;
  while (Candidate* pick = PickPending(a, list, 1)) {
    const std::uint8_t misses = pick->misses, exclusive = pick->exclusive;
    // No support always drops. With misses, a Candidate needs two exclusive Shadows or more of
    // them than misses: 1 miss with 1 exclusive drops, 3 misses with 2 exclusive stays.
    if (pick->support == 0 || (misses != 0 && exclusive < 2 && exclusive <= misses)) {
      DropCandidate(s, list, *pick);
      // The dropped Candidate let go of its Shadows, so others may hold them alone now and must be
      // judged by the new counts.
      recount();
    } else {
      pick->settled = 0;
    }
  }
  return list;
}

template <typename P>
void BuildCandidatesOf(EngineStateCore& s, drawing::DisplayList* list, const std::uint8_t* image) {
  if constexpr (P::kMarksZoneCells) MarkZoneCells(s);
  // Both axes are built before PairAxes, which compares their lists, and confirmed only after it,
  // so the later groups cut fewer Candidates. Each rest pointer carries the first unused group
  // across to its own confirm call.
  ScanGroup* rest0 = BuildAxisCandidates<P>(0, s, list);
  ScanGroup* rest1 = BuildAxisCandidates<P>(1, s, list);
  PairAxes(s);
  ConfirmCandidates<P>(0, rest0, s, list);
  ConfirmCandidates<P>(1, rest1, s, list);
  // Drawn before the ghosts are resolved, so the picture shows the confirmed Candidates before
  // that step touches them.
  if (list != nullptr && list->detailLevel == 4) {
    DrawCandidates(s, s.candidates[0], *list);
    DrawCandidates(s, s.candidates[1], *list);
  }
  // Without the image the Candidate lists are left as they are.
  if (image != nullptr) {
    ResolveGhosts<typename GhostPolicyFor<P>::type>(s, image, list);
    DrawTouchCandidates(s, list);
  }
  RecordPeak(s, list);
}

// The template bodies are in this source file, so each policy used elsewhere has to be
// instantiated here; a new policy needs its own line below.
#define ENGINE_CANDIDATE_POLICY(P)                                                                               \
  template Ref<Candidate> BuildThreeGroupCandidates<P>(int, ScanGroup&, ScanGroup&, ScanGroup&, EngineStateCore&, \
                                                       drawing::DisplayList*);                                  \
  template ScanGroup* BuildAxisCandidates<P>(int, EngineStateCore&, drawing::DisplayList*);                     \
  template Ref<Candidate> ApplyPieces<P>(Ref<Candidate>, EngineStateCore&);                                      \
  template Ref<Candidate> ConfirmCandidates<P>(int, ScanGroup*, EngineStateCore&, drawing::DisplayList*);        \
  template void BuildCandidatesOf<P>(EngineStateCore&, drawing::DisplayList*, const std::uint8_t*);
ENGINE_CANDIDATE_POLICY(CandidatePolicyA)
ENGINE_CANDIDATE_POLICY(CandidatePolicyH)
#undef ENGINE_CANDIDATE_POLICY

}  // namespace engine
