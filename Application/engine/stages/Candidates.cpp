/*
 * Turns Shadows into Candidates in the arena, then thins the lists. Building takes one group's
 * Shadows singly or crosses those of two groups, and each Candidate raises the use count of the
 * Shadows it holds. PairAxes then needs both axes' lists in the state, since it judges a Candidate
 * by what it meets on the other axis. AddPiece and LinkPiece collect the cuts made by further
 * groups, and DropUnconfirmed prunes by the misses and support that result. The use counts tie it
 * together: freeing one Candidate can leave another as the only holder of a Shadow, so the order
 * of drops affects what survives.
 */
#include "engine/stages/Candidates.h"
#include "engine/stages/CandidatesOf.h"

namespace engine {

ShadowSpan ShadowsOf(EngineStateCore& s, const ScanGroup& g) {
  Shadow* first = FirstShadow(s, g);
  if (first == nullptr) return {};
  const std::uint32_t f = Ref<Shadow>(g.firstShadow).off, l = Ref<Shadow>(g.lastShadow).off;
  // Both ends are inclusive: equal offsets give a count of 1, and a last offset below the first
  // means an empty group.
  if (l < f) return {};
  return {first, static_cast<std::int32_t>((l - f) / sizeof(Shadow) + 1)};
}

bool IsWeak(const Shadow& sh) { return (sh.flags & shadowflag::kWeak) != 0; }
// A Shadow that is open but not weak is neither weak nor firm: it passes HasShadowInRange yet adds
// nothing to a new Candidate's support.
bool IsFirm(const Shadow& sh) { return Closed(sh) && !IsWeak(sh); }

bool HasShadowInRange(std::int16_t lo, std::int16_t hi, ScanGroup& g, EngineStateCore& s) {
  const ShadowSpan sp = ShadowsOf(s, g);
  if (sp.count == 0 || hi < sp[0].low1) return false;
  // The first Shadow whose high1 reaches lo (the Shadows ascend and do not overlap).
  std::int32_t from = 0;
  if (sp[0].high1 < lo) {
    if (sp.count < 2 || sp[sp.count - 1].high1 < lo) return false;
    std::int32_t below = 0, above = sp.count - 1;  // high1 < lo at below, >= lo at above
    // Halves the gap until the two are neighbours. With spans 0-3, 5-8, 10-12 and lo = 6, mid = 1
    // reaches 6, so above becomes 1 and the walk starts at 5-8.
    while (above - below > 1) {
      const std::int32_t mid = below + (above - below) / 2;
      if (sp[mid].high1 < lo) below = mid;
      else above = mid;
    }
    from = above;
  }
  // A weak Shadow does not end the walk, as a later one in the range may still count.
  for (std::int32_t i = from; i < sp.count && sp[i].low1 <= hi; ++i)
    if (!IsWeak(sp[i])) return true;
  return false;
}

// Corners run low side 2, low side 1, high side 1, high side 2. An open end takes one position for
// both its corners, so that edge runs straight across. The fixed coordinates of q are left as they
// were.
void MakeShadowQuad(int axis, ShadowQuad& q, const Shadow& sh, const ScanGroup& g, const EngineStateCore& s) {
  std::int16_t p1 = sh.low1, p0 = sh.low2, p2 = sh.high1, p3 = sh.high2;
  if (OpenHigh(sh)) p2 = p3 = OpenHighEnd(axis, g, s);
  else if (OpenLow(sh)) p1 = p0 = OpenLowEnd(axis, g, s);
  SetMoving(axis, q, 0, p0);
  SetMoving(axis, q, 1, p1);
  SetMoving(axis, q, 2, p2);
  SetMoving(axis, q, 3, p3);
}

// Takes the record and its cell before touching the Shadow, so a failure returns null with the use
// count unchanged and the record given back. The Candidate has no polygon yet; the caller sets
// polygon and area.
Candidate* NewCandidate(Shadow& sh, EngineArena& a) {
  const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
  if (rec == 0) return nullptr;
  const std::uint32_t cell = ArenaTake(a, FreeList::TopCell);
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
  sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
  return &c;
}

// Both Shadows get a cell and a use count; support becomes 0, 1 or 2, by how many of them are
// firm.
Candidate* NewCandidatePair(Shadow& first, Shadow& second, EngineArena& a) {
  return NewCandidatePairOf<PairCountsFirm>(first, second, a);
}

// Does not unlink c, so a list that still holds it must let go of it first. The pieces field is
// not followed either, as it may hold PairAxes' crossing mark instead of a list.
void FreeCandidate(Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  DropPolygon(a.At(Ref<Polygon>(c.polygon)), s);
  c.polygon = Ref<Polygon>{};
  for (Ref<ShadowCell> r = c.shadows; r;) {
    ShadowCell& cell = *a.At(r);
    // Read before the cell goes back to the arena, after which its contents can no longer be
    // relied on.
    const Ref<ShadowCell> next = cell.next;
    Shadow& sh = *a.At(Ref<Shadow>(cell.shadow));
    sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
    ArenaFree(a, FreeList::TopCell, r.off);
    r = next;
  }
  c.shadows = Ref<ShadowCell>{};
  ArenaFree(a, FreeList::TopRecord24, a.RefOf(&c).off);
}

Polygon* SingleShadowRegion(int axis, const Shadow& sh, EngineStateCore& s) {
  // Side coordinates: T and B for axis 0, R and L for axis 1.
  const std::int32_t s1 = axis == 0 ? s.outerYa : s.outerXb;
  const std::int32_t s2 = axis == 0 ? s.outerYb : s.outerXa;
  // Signed: negative on axis 0, where side 1 is the smaller coordinate, and positive on axis 1, so
  // s1 + w and s2 - w both move outwards.
  const std::int16_t w = Low16(DivTrunc(s1 - s2, 5));
  const std::int16_t lo = axis == 0 ? s.rowXMin : s.rowYMin;
  const std::int16_t hi = axis == 0 ? s.rowXMax : s.rowYMax;
  // Positions along the axis of an edge's lengthened ends at sides 1 and 2.
  struct Ends {
    std::int16_t at1, at2;
  };
  auto extend = [&](std::int16_t a1, std::int16_t a2, bool open, std::int16_t bound) {
    if (open) return Ends{bound, bound};
    // Keeps the lengthened edge on its own line. From 100 at side 1 to 50 at side 2, t is 10 and
    // the ends become 110 and 40, matching sides moved out by a fifth of their distance.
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
  // All three shapes go round in the same sense, low to high on side 1 and back on side 2, with
  // the crossing replacing the side that closes up. Taking the larger x as side 1 on axis 1 gives
  // both axes the same winding.
  Point ring[4];
  int n = 0;
  Box box;
  // The tests use the lengthened ends, so edges that would meet shortly beyond a side already make
  // a triangle, and its tip may lie outside that side.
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
  poly->minX = box.minX;
  poly->minY = box.minY;
  poly->maxX = box.maxX;
  poly->maxY = box.maxY;
  return poly;
}

// The region comes first because it can fail without touching the Shadow; if the records then run
// out, only the polygon has to be dropped.
Candidate* MakeSingleCandidate(int axis, Shadow& sh, EngineStateCore& s) {
  ClipContext& ctx = StateClip(s);
  EngineArena& a = StateArena(s);
  Polygon* poly = SingleShadowRegion(axis, sh, s);
  if (poly == nullptr) return nullptr;
  Candidate* c = NewCandidate(sh, a);
  if (c == nullptr) {
    DropPolygon(poly, s);
    return nullptr;
  }
  c->polygon = a.RefOf(poly);
  c->area = static_cast<std::uint32_t>(PolygonArea(*poly, ctx));
  return c;
}

// Shadows without a region are passed over. Since each Candidate goes to the front, the list runs
// from the last Shadow to the first.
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
                                       drawing::DisplayList* list, FrameSteps& steps) {
  Draw(g1, s, list);
  Draw(g2, s, list);
  EngineArena& a = StateArena(s);
  Ref<Candidate> head{};
  const ShadowSpan p = ShadowsOf(s, g1), q = ShadowsOf(s, g2);
  if (p.count == 0 || q.count == 0) return head;
  // A pair costs its crossing and the walk of the list it joins; out of
  // steps, no further pair is made.
  std::uint32_t listed = 0;
  // The charge grows with the list: with 7 Candidates listed, the next pair costs 107 steps,
  // whether or not a Candidate comes of it.
  auto pair = [&](Shadow& ps, Shadow& qs, bool ascending) {
    if (steps.Spent()) return;
    steps.Spend(kClipSteps + listed);
    Candidate* made = PairShadows(axis, g1, ps, g2, qs, s);
    if (made == nullptr) return;
    ++listed;
    if (ascending) InsertAscending(axis, a, head, *made);
    else InsertDescending(axis, a, head, *made);
  };
  // Where the last Shadow of g2 found the first of g1 wholly above it; the next one searches down
  // and up from there. If it overlaps p[1] and p[2], the upward walk stops at p[3] and c becomes
  // 3, so the next starts with p[2] downwards, then p[3] upwards.
  std::int32_t c = 0;
  for (std::int32_t j = 0; j < q.count && !steps.Spent(); ++j) {
    Shadow& qs = q[j];
    // Set once per Shadow of g2, before the pairs that cross it with g1's.
    MakeShadowQuad(axis, QuadOf(g2), qs, g2, s);
    std::uint32_t looked = 0;
    for (std::int32_t i = c - 1; i >= 0; --i) {
      ++looked;
      if (WhollyBelow(p[i], qs)) break;
      if (WhollyAbove(p[i], qs)) continue;
      pair(p[i], qs, true);
    }
    for (std::int32_t i = c; i < p.count; ++i) {
      ++looked;
      if (WhollyAbove(p[i], qs)) {
        c = i;
        break;
      }
      if (WhollyBelow(p[i], qs)) continue;
      pair(p[i], qs, false);
    }
    steps.Spend(looked);
  }
  return head;
}

// Raises the use count on top of those from the cells, so a piece is also a holder of its Shadow.
// The first piece stays at the head: adding 1, 2, 3 gives the order 1, 3, 2.
void LinkPiece(Candidate& c, Shadow& sh, Polygon* piece, std::uint32_t area, std::uint32_t off, EngineArena& a) {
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
    p.next = Ref<CandidatePiece>(first->next);
    first->next = Ref<CandidatePiece>{off};
  }
}

// Takes over the piece: it ends up in c's list or is dropped, so the caller must not use it
// afterwards.
void AddPiece(int axis, Shadow& sh, Polygon* piece, Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  const auto area = static_cast<std::uint32_t>(PolygonArea(*piece, ctx));
  const Box pb = LoadBox(piece), cb = LoadBox(&PolyOf(a, c));
  const bool inner = CrossMin(axis, pb) != CrossMin(axis, cb) && CrossMax(axis, pb) != CrossMax(axis, cb);
  // Any one test is enough. For a Candidate of area 1000 a piece of 250 passes the last one and
  // 249 does not; the product is 64-bit so that a large area cannot wrap.
  const bool keep = inner || area >= static_cast<std::uint32_t>(static_cast<std::int32_t>(s.twoUnitSq)) ||
                    4ull * area >= static_cast<std::uint32_t>(c.area);
  const std::uint32_t off = keep ? ArenaTakeLow(a, sizeof(CandidatePiece)) : 0;
  // Zero stands both for a piece not worth keeping and for no room at the low end.
  if (off == 0) {
    DropPolygon(piece, s);
    return;
  }
  LinkPiece(c, sh, piece, area, off, a);
}

namespace {
// Clears the crossing mark so that pieces reads as an empty list again, and takes the Candidate
// out of the pending ones.
void KeepPicked(Candidate& c) {
  c.settled = 1;
  c.pieces = Ref<CandidatePiece>{};
}
}  // namespace

void PairAxes(EngineStateCore& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  std::uint32_t listed1 = 0;
  for (Candidate* y = Cand(a, s.candidates[1]); y != nullptr; y = Cand(a, y->next)) ++listed1;
  // If the steps run out here, no picks follow below, so a Candidate not yet compared is not
  // dropped for lacking a mark.
  for (Candidate* x = Cand(a, s.candidates[0]); x != nullptr && !steps.Spent(); x = Cand(a, x->next)) {
    steps.Spend(listed1);
    const Box bx = LoadBox(&PolyOf(a, *x));
    for (Candidate* y = Cand(a, s.candidates[1]); y != nullptr; y = Cand(a, y->next)) {
      const Box by = LoadBox(&PolyOf(a, *y));
      // Inclusive on all sides: boxes that only share an edge count as crossed.
      if (bx.minX <= by.maxX && by.minX <= bx.maxX && bx.minY <= by.maxY && by.minY <= bx.maxY) {
        x->pieces = kCrossed;
        y->pieces = kCrossed;
      }
    }
  }
  for (int axis = 0; axis < 2; ++axis) {
    Ref<Candidate> head = s.candidates[axis];
    std::uint32_t pending = 0;
    for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) ++pending;
    // Each pick walks the pending list; out of steps, the rest is kept as it is.
    while (Candidate* pick = steps.Spent() ? nullptr : PickPending(a, head, 0)) {
      steps.Spend(pending--);
      bool keep = Ref<CandidatePiece>(pick->pieces) == kCrossed || pick->exclusive != 0;
      if (!keep)
        for (ShadowCell* cell = a.At(Ref<ShadowCell>(pick->shadows)); cell != nullptr;
             cell = a.At(Ref<ShadowCell>(cell->next))) {
          const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
          // A use count of 1 means this Candidate is the only holder. If two uncrossed Candidates
          // share a Shadow, the first picked sees 2 and may go; the second then sees 1 and stays.
          if (sh.useCount == 1 && !IsWeak(sh)) {
            pick->exclusive = 1;
            keep = true;
            break;
          }
        }
      if (keep) KeepPicked(*pick);
      else DropCandidate(s, head, *pick);
    }
    // Those left pending by spent steps still carry a mark or flag, which must not reach later
    // users of the list.
    for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next))
      if (c->settled == 0) KeepPicked(*c);
    s.candidates[axis] = head;
  }
}

// Here settled = 1 means still to be judged, the reverse of PairAxes, and 0 means judged and kept.
// A kept Candidate is not judged again.
Ref<Candidate> DropUnconfirmed(Ref<Candidate> list, EngineStateCore& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  std::uint32_t listed = 0;
  auto recount = [&] {
    for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) c->exclusive = CountExclusive(a, *c);
  };
  recount();
  for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) {
    c->settled = 1;
    ++listed;
  }
  // Each pick walks the list, each drop counts it again; out of steps, the
  // rest stays.
  while (Candidate* pick = steps.Spent() ? nullptr : PickPending(a, list, 1)) {
    steps.Spend(listed);
    const std::uint8_t misses = pick->misses, exclusive = pick->exclusive;
    // No support always drops. Otherwise it takes a miss and fewer than two exclusive Shadows:
    // misses 1 with exclusive 1 goes, while exclusive 2 stays even after 3 misses.
    if (pick->support == 0 || (misses != 0 && exclusive < 2 && exclusive <= misses)) {
      DropCandidate(s, list, *pick);
      steps.Spend(--listed);
      // The dropped Candidate's Shadows may now have a single holder, which can save one that is
      // still to be judged.
      recount();
    } else {
      pick->settled = 0;
    }
  }
  return list;
}

}  // namespace engine
