#include "engine/stages/Ghosts.h"

#include <cstring>
#include "engine/stages/GhostsOf.h"
#include "engine/stages/RunShadowsOf.h"

namespace engine {

// ---- Box metrics --------------------------------------------------------

void ShiftPolygon(Polygon& p, std::int32_t dx, std::int32_t dy, EngineArena& a) {
  p.minX = Low16(p.minX + dx);
  p.maxX = Low16(p.maxX + dx);
  p.minY = Low16(p.minY + dy);
  p.maxY = Low16(p.maxY + dy);
  const Ref<PolygonVertex> entry = p.ring;
  if (!entry) return;
  Ref<PolygonVertex> v = entry;
  do {
    PolygonVertex& pv = *a.At(v);
    pv.x = Low16(pv.x + dx);
    pv.y = Low16(pv.y + dy);
    v = pv.next;
  } while (v && v != entry);
}

std::int32_t BoxOverhangX(const Polygon& p, const Polygon& q) {
  const std::int32_t t = Min((q.maxX - q.minX) >> 2, p.maxX - p.minX);
  const std::int32_t lo = q.minX + t, hi = q.maxX - t;
  if (p.minX < lo) return p.maxX >= hi ? 0 : Half(Min(lo - p.minX, hi - p.maxX));
  return p.maxX <= hi ? 0 : Half(Max(lo - p.minX, hi - p.maxX));
}

std::int32_t BoxOverhangY(const Polygon& q, const Polygon& p) {
  const std::int32_t t = Min((q.maxY - q.minY) >> 2, p.maxY - p.minY);
  const std::int32_t lo = q.minY + t, hi = q.maxY - t;
  if (p.minY < lo) return p.maxY >= hi ? 0 : Half(Max(p.minY - lo, p.maxY - hi));
  return p.maxY <= hi ? 0 : Half(Min(p.minY - lo, p.maxY - hi));
}

std::int32_t BoxOverlapX(const Polygon& p, const Polygon& q) {
  const std::int32_t h = q.maxY - q.minY;
  if (p.minX < q.minX) {
    if (p.maxX >= q.maxX) return 0;
    const std::int32_t o = p.maxX - q.minX;
    if (o >= h) return 0;
    return Min(Min(q.minX - p.minX, q.maxX - p.maxX), h - o);
  }
  if (p.maxX <= q.maxX) return 0;
  const std::int32_t o = q.maxX - p.minX;
  if (o >= h) return 0;
  return Max(Max(q.minX - p.minX, q.maxX - p.maxX), o - h);
}

std::int32_t BoxOverlapY(const Polygon& q, const Polygon& p) {
  const std::int32_t w = q.maxX - q.minX;
  if (p.minY < q.minY) {
    if (p.maxY >= q.maxY) return 0;
    const std::int32_t o = p.maxY - q.minY;
    if (o >= w) return 0;
    return Max(Max(p.minY - q.minY, p.maxY - q.maxY), o - w);
  }
  if (p.maxY <= q.maxY) return 0;
  const std::int32_t o = q.maxY - p.minY;
  if (o >= w) return 0;
  return Min(Min(p.minY - q.minY, p.maxY - q.maxY), w - o);
}

// ---- Link operations ----------------------------------------------------

void RemoveLink(Link& link, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (int axis = 0; axis < 2; ++axis) {
    Candidate& c = Of(a, link, axis);
    if (DetachFromList(a, link, c, axis)) DropCandidate(axis, c, s);
  }
}

namespace {
// The Candidates a release changed: its own two (settled) and the holders of
// the Shadows it left with one holder (exclusive), with the axis of each.
struct ChangedCandidates {
  static constexpr int kMost = 16;
  Candidate* candidate[kMost];
  std::uint8_t axis[kMost];
  int count = 0;
  bool overflow = false;
  void Add(Candidate& c, int ax) {
    if (count == kMost) {
      overflow = true;
      return;
    }
    candidate[count] = &c;
    axis[count] = static_cast<std::uint8_t>(ax);
    ++count;
  }
};

void ReleaseLinkNoting(Link& link, EngineStateCore& s, ChangedCandidates* changed) {
  EngineArena& a = StateArena(s);
  link.weight = 0;
  for (int axis = 0; axis < 2; ++axis) {
    Candidate& c = Of(a, link, axis);
    c.settled = static_cast<std::uint8_t>(c.settled - 1);
    if (changed != nullptr) changed->Add(c, axis);
    if (c.settled != 0) continue;
    c.misses = kDeadCandidate;
    for (ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
         cell = a.At(Ref<ShadowCell>(cell->next))) {
      Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
      if (IsWeakShadow(sh)) continue;
      sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
      if (sh.useCount != 1) continue;
      for (UserCell* u = a.At(Ref<UserCell>{static_cast<std::uint32_t>(static_cast<std::int32_t>(sh.link))});
           u != nullptr; u = a.At(Ref<UserCell>(u->next))) {
        Candidate& holder = *a.At(Ref<Candidate>(u->candidate));
        holder.exclusive = static_cast<std::uint8_t>(holder.exclusive + 1);
        if (changed != nullptr) changed->Add(holder, axis);
      }
    }
  }
}

// A link's weight from its Candidates; 0 when the byte sum wraps.
std::uint8_t LinkWeight(const Candidate& c0, const Candidate& c1) {
  std::uint8_t w = 1;
  if (c0.settled == 1) w = static_cast<std::uint8_t>(c0.exclusive + 1);
  if (c1.settled == 1) w = static_cast<std::uint8_t>(w + c1.exclusive);
  return w;
}

// Every live link of the changed Candidates scored again; false when that
// may not give what scoring the whole list would: a link off the list of its
// Candidate's axis, or one that wraps to 0 (a release in list order). The
// weights written until then are those ScoreLinks writes as well.
bool RescoreChanged(const ChangedCandidates& changed, EngineStateCore& s, std::uint32_t& walked) {
  using linkfield::Next;
  if (changed.overflow) return false;
  EngineArena& a = StateArena(s);
  for (int i = 0; i < changed.count; ++i) {
    const Candidate& c = *changed.candidate[i];
    const int axis = changed.axis[i];
    const Ref<Candidate> self = a.RefOf(&c);
    for (Link* l = FirstLink(a, c); l != nullptr; l = Lk(a, Next(*l, axis))) {
      ++walked;
      if (Ref<Candidate>(l->candidate[axis]) != self) return false;
      if (!Alive(*l)) continue;
      const std::uint8_t w = LinkWeight(Of(a, *l, 0), Of(a, *l, 1));
      if (w == 0) return false;
      l->weight = w;
    }
  }
  return true;
}
}  // namespace

void ReleaseLink(Link& link, EngineStateCore& s) { ReleaseLinkNoting(link, s, nullptr); }

std::uint32_t ScoreLinks(Ref<Link> first, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  std::uint32_t walked = 0;
  for (Link* l = Lk(a, first); l != nullptr; l = Lk(a, l->nextArea)) {
    ++walked;
    if (!Alive(*l)) continue;
    const std::uint8_t w = LinkWeight(Of(a, *l, 0), Of(a, *l, 1));
    // A byte sum that wraps to 0 would read as released with the link counts
    // still counting it: release it properly instead.
    if (w == 0) ReleaseLink(*l, s);
    else l->weight = w;
  }
  return walked;
}

std::uint32_t ReleaseAndRescore(Link& link, Ref<Link> head, EngineStateCore& s) {
  // Only the links of the Candidates the release changed can score anew.
  ChangedCandidates changed;
  ReleaseLinkNoting(link, s, &changed);
  std::uint32_t walked = static_cast<std::uint32_t>(changed.count);
  if (!RescoreChanged(changed, s, walked)) walked += ScoreLinks(head, s);
  return walked;
}

void IndexShadowUsers(Ref<Candidate> list, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) {
    c->exclusive = 0;
    for (ShadowCell* cell = a.At(Ref<ShadowCell>(c->shadows)); cell != nullptr;
         cell = a.At(Ref<ShadowCell>(cell->next))) {
      Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
      if (IsWeakShadow(sh)) continue;
      if (sh.useCount <= 1) {
        c->exclusive = static_cast<std::uint8_t>(c->exclusive + 1);
        continue;
      }
      const std::uint32_t off = ArenaTake(a, FreeList::TopCell);
      if (off == 0) continue;  // that Shadow just lists one holder less
      UserCell& u = *a.At(Ref<UserCell>{off});
      u.candidate = a.RefOf(c);
      u.next = Ref<UserCell>{static_cast<std::uint32_t>(static_cast<std::int32_t>(sh.link))};
      sh.link = static_cast<std::int32_t>(off);
    }
  }
}

bool NearActiveTrack(const Polygon& poly, EngineStateCore& s) {
  const Box b = LoadBox(&poly);
  const std::int32_t cx = CentreX(b), cy = CentreY(b), gate = s.threeUnit;
  return AnyTrack(
      s, [&](const TrackHead& t) { return DownWithId(t) && Abs32(cx - TrackX(t)) + Abs32(cy - TrackY(t)) < gate; });
}

namespace {
// A Track at (tx, ty) inside a crossing's box and near its centre.
bool TrackInCrossing(const Box& b, std::int32_t gate, std::int32_t tx, std::int32_t ty) {
  return b.minX < tx && tx < b.maxX && b.minY < ty && ty < b.maxY &&
         Abs32(CentreX(b) - tx) + Abs32(CentreY(b) - ty) < gate;
}

// The Tracks the last frame matched or made, read once for a phase that
// tests every link against them; past kMost the Tracks are walked as before.
struct LastFrameTracks {
  static constexpr int kMost = 64;
  std::int16_t x[kMost], y[kMost];
  int count = 0;
  bool complete = true;
  explicit LastFrameTracks(EngineStateCore& s) {
    AnyTrack(s, [&](const TrackHead& t) {
      if (!OnLastFrame(t)) return false;
      if (count == kMost) {
        complete = false;
        return true;
      }
      x[count] = TrackX(t);
      y[count] = TrackY(t);
      ++count;
      return false;
    });
  }
};
}  // namespace

void MarkLinkNearTrack(Link& link, EngineStateCore& s) {
  const Box b = CrossBox(StateArena(s), link);
  const std::int32_t gate = s.threeUnit;
  link.nearTrack = AnyTrack(s,
                            [&](const TrackHead& t) {
                              return OnLastFrame(t) && TrackInCrossing(b, gate, TrackX(t), TrackY(t));
                            })
                       ? 1
                       : 0;
}

namespace {
void MarkLinkNearTrack(Link& link, EngineStateCore& s, const LastFrameTracks& tracks) {
  if (!tracks.complete) {
    MarkLinkNearTrack(link, s);
    return;
  }
  const Box b = CrossBox(StateArena(s), link);
  const std::int32_t gate = s.threeUnit;
  bool near = false;
  for (int i = 0; i < tracks.count && !near; ++i) near = TrackInCrossing(b, gate, tracks.x[i], tracks.y[i]);
  link.nearTrack = near ? 1 : 0;
}
}  // namespace

void AlignPairX(Candidate& c, EngineStateCore& s, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s);
  Link* l = FirstLink(a, c);
  if (c.exclusive < 1 || l == nullptr || c.settled > 1) return;
  Candidate& b = Of(a, *l, 1);
  if (b.exclusive < 1) return;
  Polygon& pc = PolyOf(a, c);
  Polygon& pb = PolyOf(a, b);
  const bool firmC = c.support >= 3, firmB = b.support >= 3;
  if (b.settled <= 1) {
    if (firmC && firmB) MoveBoth(c, b, s, list);
    else if (firmC) MovePolygon(pc, 0, BoxOverhangY(pc, pb), s, list);
    else if (firmB) MovePolygon(pb, -BoxOverhangX(pc, pb), 0, s, list);
    else {
      MovePolygon(pb, -BoxOverlapX(pc, pb), 0, s, list);
      MovePolygon(pc, 0, BoxOverlapY(pc, pb), s, list);
    }
    return;
  }
  if (c.support + b.support < 5) return;
  if (b.settled & kMark) MovePolygon(pc, 0, BoxOverlapY(pc, pb), s, list);
  else MoveBoth(c, b, s, list);
}

void AlignPairY(Candidate& b, EngineStateCore& s, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s);
  Link* l = FirstLink(a, b);
  if (b.exclusive < 1 || l == nullptr || b.settled > 1) return;
  Candidate& c = Of(a, *l, 0);
  if (c.exclusive < 1 || c.settled <= 1) return;  // a pair of only partners: AlignPairX moved it
  if ((c.settled & kMark) || c.support + b.support < 5)
    MovePolygon(PolyOf(a, b), -BoxOverlapX(PolyOf(a, c), PolyOf(a, b)), 0, s, list);
  else MoveBoth(c, b, s, list);
}

// ---- Crossing step --------------------------------------------------------

// Each crossing costs its clip and the walks of the lists it joins; out of
// steps, a link finds no crossing, as when the arena has no room for it.
Ref<Link> CrossCandidates(EngineStateCore& s, drawing::DisplayList* list, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  Ref<Link> head{};
  std::uint32_t crossed = 0;
  for (Candidate* c0 = Cand(a, s.candidates[0]); c0 != nullptr;) {
    Candidate* next0 = Cand(a, c0->next);
    Link* l = FirstLink(a, *c0);
    c0->pieces = Ref<CandidatePiece>{};
    c0->settled = 0;
    EdgeBoxMemo memo;  // c0's polygon is B for its whole list
    while (l != nullptr) {
      Link* next = Lk(a, l->next0);
      Candidate& c1 = Of(a, *l, 1);
      const bool within = !steps.Spent();
      steps.Spend(kClipSteps);
      Polygon* p = within ? IntersectPolygons(PolyOf(a, c1), PolyOf(a, *c0), ctx, memo) : nullptr;
      const std::int32_t area = p != nullptr ? PolygonArea(*p, ctx) : 0;
      if (p != nullptr && area <= 0) FreePolygon(p, ctx);
      // No crossing, or one without area (no score and nothing to divide
      // by later): the link is dropped.
      if (p != nullptr && area > 0) {
        if (list != nullptr && list->detailLevel == 4) DrawPolygon(a, *p, kCrossingColour, *list);
        const Box b = LoadBox(p);
        l->width = Low16(b.maxX - b.minX);
        l->height = Low16(b.maxY - b.minY);
        l->area = static_cast<std::uint32_t>(area);
        l->crossing = a.RefOf(p);
        steps.Spend(c0->settled + c1.settled + crossed++);
        InsertLink(a, *c0, *l, c1);
        head = InsertByArea(a, *l, head);
      }
      l = next;
    }
    if (FirstLink(a, *c0) == nullptr) DropCandidate(0, *c0, s);
    c0 = next0;
  }
  for (Candidate* c1 = Cand(a, s.candidates[1]); c1 != nullptr;) {
    Candidate* next = Cand(a, c1->next);
    if (FirstLink(a, *c1) == nullptr) DropCandidate(1, *c1, s);
    c1 = next;
  }
  return head;
}

bool KeepLinkByRivals(Link& l, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  Candidate& c0 = Of(a, l, 0);
  Candidate& c1 = Of(a, l, 1);
  Link* ra = Rival(a, l, 0, false);
  Link* rb = Rival(a, l, 1, false);
  const std::uint64_t area = Area(l), unitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.unitSq));
  if (ra != nullptr && rb != nullptr) {
    const std::uint64_t t = 2 * area;
    if (t < unitSq) return !(t < Area(*ra) || t < Area(*rb));
    return !(t < Area(*ra) && t < Area(*rb));
  }
  if (ra != nullptr || rb != nullptr) {
    Candidate& other = ra != nullptr ? c1 : c0;
    const Link& r = ra != nullptr ? *ra : *rb;
    if (other.exclusive != 0 || HoldsExclusive(a, other)) return true;
    return 2 * area >= Area(r) || area >= unitSq;
  }
  // a is asked first, then b; the first found holding an exclusive Shadow takes the count.
  if (c0.exclusive != 0 || HoldsExclusive(a, c0)) return true;
  if (c1.exclusive != 0 || HoldsExclusive(a, c1)) return true;
  return l.width + l.height >= s.fiveHalfUnit;
}

Ref<Link> PruneCrossingsPhase(int phase, Ref<Link> head, EngineStateCore& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  const std::int32_t u = s.u;
  const std::uint32_t unitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.unitSq));
  const std::uint32_t fourUnitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.fourUnitSq));
  auto remove = [&](Link& l) {
    head = TakeOutOfAreaList(a, l, head);
    RemoveLink(l, s);
  };
  switch (phase) {
    case 1: {
      // 1. Slim end crossings.
      for (Link* p = Lk(a, head); p != nullptr;) {
        Link* next = Lk(a, p->nextArea);
        if (Area(*p) < unitSq) {
          Candidate& c0 = Of(a, *p, 0);
          Candidate& c1 = Of(a, *p, 1);
          const Box pb = CrossBox(a, *p);
          bool tried0 = false;
          Link* r = nullptr;
          if (AtListEnd(*p, 0) && !SettledLone(c0)) {
            tried0 = true;
            r = BiggerNeighbour(a, *p, 1);
            const Box ab = BoxOf(a, c0);
            if (r != nullptr && SlimEnd(ab.minY, ab.maxY, pb.minY, pb.maxY, u)) remove(*p);
          }
          if ((!tried0 || r == nullptr) && AtListEnd(*p, 1) && !SettledLone(c1)) {
            const Box bb = BoxOf(a, c1);
            if (BiggerNeighbour(a, *p, 0) != nullptr && SlimEnd(bb.minX, bb.maxX, pb.minX, pb.maxX, u)) remove(*p);
          }
        }
        p = next;
      }
      break;
    }
    case 2: {
      // 2. Merging of contained or small overlapping crossings: r goes into
      // the first t after it that holds it or that it meets while small.
      // Only the r at hand ever leaves the list here, so the links after r
      // stay those after it in a snapshot of the list taken up front; their
      // boxes are read from it (on the stack, for lists up to its size).
      constexpr int kSnapshot = 128;
      Box boxes[kSnapshot];
      Link* links[kSnapshot];
      // The boxes again field by field, for the scan that passes over eight
      // boxes at a time that do not meet r's.
      constexpr int kLanes = 8;
      using V8i16 = std::int16_t __attribute__((vector_size(16)));
      std::int16_t minXs[kSnapshot], minYs[kSnapshot], maxXs[kSnapshot], maxYs[kSnapshot];
      int count = 0;
      for (Link* l = Lk(a, head); l != nullptr && count <= kSnapshot; l = Lk(a, l->nextArea), ++count)
        if (count < kSnapshot) {
          boxes[count] = CrossBox(a, *l);
          links[count] = l;
          minXs[count] = boxes[count].minX, minYs[count] = boxes[count].minY;
          maxXs[count] = boxes[count].maxX, maxYs[count] = boxes[count].maxY;
        }
      const bool snapshot = count <= kSnapshot;
      auto load = [](const std::int16_t* p) {
        return runshadow::LoadV<V8i16>(reinterpret_cast<const std::uint8_t*>(p));
      };
      auto merges = [&](Link& r, const Box& rb, Link& t, const Box& tb) {
        const bool inside = rb.minX >= tb.minX && rb.maxX <= tb.maxX && rb.minY >= tb.minY && rb.maxY <= tb.maxY;
        const bool meet = rb.minX <= tb.maxX && rb.maxX >= tb.minX && rb.minY <= tb.maxY && rb.maxY >= tb.minY;
        const bool share0 = Ref<Candidate>(r.candidate[0]) == Ref<Candidate>(t.candidate[0]);
        const bool share1 = Ref<Candidate>(r.candidate[1]) == Ref<Candidate>(t.candidate[1]);
        if (!(inside || (Area(r) < fourUnitSq && meet && (Area(r) < Area(t) / 2 || share0 || share1)))) return false;
        if (!share1) MergeIntoList(Of(a, t, 1), Ref<ShadowCell>(Of(a, r, 1).shadows), a);
        if (!share0) MergeIntoList(Of(a, t, 0), Ref<ShadowCell>(Of(a, r, 0).shadows), a);
        return true;
      };
      // A step a box after r, eight of the snapshot's at a time; out of
      // steps, nothing further merges.
      int at = 0;
      for (Link* r = Lk(a, head); r != nullptr && !steps.Spent(); ++at) {
        Link* next = Lk(a, r->nextArea);
        const Box rb = CrossBox(a, *r);
        // With r's box in order, containment implies meeting: the boxes
        // that do not meet are passed over without the rest of the test.
        const bool ordered = rb.minX <= rb.maxX && rb.minY <= rb.maxY;
        auto apart = [&](const Box& tb) {
          return ordered && !(rb.minX <= tb.maxX && rb.maxX >= tb.minX && rb.minY <= tb.maxY && rb.maxY >= tb.minY);
        };
        bool merged = false;
        if (snapshot) {
          steps.Spend(static_cast<std::uint32_t>(count - at) / kLanes + 1);
          const V8i16 rMinX = V8i16{} + rb.minX, rMinY = V8i16{} + rb.minY;
          const V8i16 rMaxX = V8i16{} + rb.maxX, rMaxY = V8i16{} + rb.maxY;
          for (int j = at + 1; j < count && !merged;) {
            if (ordered && j + kLanes <= count) {
              const V8i16 meet = V8i16(rMinX <= load(maxXs + j)) & V8i16(rMaxX >= load(minXs + j)) &
                                 V8i16(rMinY <= load(maxYs + j)) & V8i16(rMaxY >= load(minYs + j));
              // Bit 8k set where box j + k meets r's: only those are tried, in order.
              using V8i8 = std::int8_t __attribute__((vector_size(8)));
              const V8i8 bytes = __builtin_convertvector(meet, V8i8);
              std::uint64_t lanes = 0;
              std::memcpy(&lanes, &bytes, sizeof lanes);
              for (lanes &= 0x0101010101010101u; lanes != 0 && !merged; lanes &= lanes - 1) {
                const int t = j + __builtin_ctzll(lanes) / 8;
                merged = merges(*r, rb, *links[t], boxes[t]);
              }
              j += kLanes;
              continue;
            }
            merged = !apart(boxes[j]) && merges(*r, rb, *links[j], boxes[j]);
            ++j;
          }
        } else {
          std::uint32_t looked = 0;
          for (Link* t = next; t != nullptr && !merged; t = Lk(a, t->nextArea)) {
            ++looked;
            const Box tb = CrossBox(a, *t);
            merged = !apart(tb) && merges(*r, rb, *t, tb);
          }
          steps.Spend(looked);
        }
        if (merged) remove(*r);
        r = next;
      }
      break;
    }
    case 3: {
      // 3. Rivals.
      for (Link* l = Lk(a, head); l != nullptr;) {
        Link* next = Lk(a, l->nextArea);
        if (!KeepLinkByRivals(*l, s)) remove(*l);
        l = next;
      }
      break;
    }
    case 4: {
      // 4. Small crossings. A link is tested against each Track of the last
      // frame; out of steps, the rest are taken as near none.
      const LastFrameTracks tracks(s);
      for (Link* l = Lk(a, head); l != nullptr;) {
        Link* next = Lk(a, l->nextArea);
        if (!steps.Spent()) {
          steps.Spend(static_cast<std::uint32_t>(tracks.count) + 1);
          MarkLinkNearTrack(*l, s, tracks);
        }
        Candidate& c0 = Of(a, *l, 0);
        Candidate& c1 = Of(a, *l, 1);
        bool stay = l->nearTrack != 0 || (l->width >= u && l->height >= u) || (c0.settled <= 1 && c1.settled <= 1);
        if (!stay) {
          Link* ra = SmallRival(a, *l, 0, c0, stay);
          Link* rb = stay ? nullptr : SmallRival(a, *l, 1, c1, stay);
          const std::uint64_t limit = 4 * Wide(Area(*l));
          stay = stay || (ra != nullptr && rb != nullptr && Area(*ra) <= limit && Area(*rb) <= limit);
        }
        if (stay) {
          l->passMark = 0;
          l->weight = 1;
        } else {
          remove(*l);
        }
        l = next;
      }
      break;
    }
    default: break;
  }
  return head;
}

Ref<Link> PruneCrossings(Ref<Link> head, EngineStateCore& s, FrameSteps& steps) {
  for (int phase = 1; phase <= kPruneCrossingPhases; ++phase) head = PruneCrossingsPhase(phase, head, s, steps);
  return head;
}

bool SurvivesWinnerX(Link& x, Link& w, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Box xb = CrossBox(a, x), wb = CrossBox(a, w);
  return SurvivesWinner(x, w, 1, Gap1(xb.minY, xb.maxY, wb.minY, wb.maxY), s);
}

bool SurvivesWinnerY(Link& x, Link& w, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Box xb = CrossBox(a, x), wb = CrossBox(a, w);
  return SurvivesWinner(x, w, 0, Gap1(xb.minX, xb.maxX, wb.minX, wb.maxX), s);
}

// ---- Beam holds and the scan level --------------------------------------

void HoldShadowBeams(EngineStateCore& s, const std::uint8_t* image) {
  if (image == nullptr) return;
  EngineArena& a = StateArena(s);
  std::uint8_t* words = a.At(Ref<std::uint32_t>(s.beamWordsFirst)) != nullptr
                            ? reinterpret_cast<std::uint8_t*>(a.At(Ref<std::uint32_t>(s.beamWordsFirst)))
                            : nullptr;
  if (words == nullptr) return;
  for (int axis = 0; axis < 2; ++axis)
    for (ScanGroup* g = a.At(Ref<ScanGroup>(s.groupsProcessed[axis])); g != nullptr;
         g = a.At(Ref<ScanGroup>(g->processedNext))) {
      const ShadowSpan shadows = ShadowsOf(s, *g);
      const std::int32_t refs = ReferenceCount(*g);
      if (g->shadowCount == 0 || shadows.first == nullptr || refs == 0) continue;
      const std::uint8_t* refList = image + static_cast<std::uint32_t>(g->firstRef);
      auto hold = [&](std::int32_t k) {
        std::uint8_t* w = words + 4u * (dev::LoadU16(refList + 2u * static_cast<std::uint32_t>(k)) & kReferenceIndex);
        dev::StoreU32(w, (dev::LoadU32(w) & ~beamword::kCounter) | beamword::kHold);
      };
      // Eight at a time where eight references name consecutive beams.
      auto holdRange = [&](std::int32_t k, std::int32_t end) {
        using runshadow::V4u32;
        using runshadow::V8u16;
        const V8u16 step = {0, 1, 2, 3, 4, 5, 6, 7};
        const V4u32 keep = V4u32{} + ~beamword::kCounter, set = V4u32{} + beamword::kHold;
        while (k + 8 <= end) {
          const std::uint8_t* at = refList + 2u * static_cast<std::uint32_t>(k);
          const std::uint16_t first = static_cast<std::uint16_t>(dev::LoadU16(at) & kReferenceIndex);
          if (runshadow::AnyLane(V8u16(runshadow::LoadV<V8u16>(at) != step + first))) {
            hold(k++);
            continue;
          }
          std::uint8_t* w = words + 4u * first;
          const V4u32 low = (runshadow::LoadV<V4u32>(w) & keep) | set;
          const V4u32 high = (runshadow::LoadV<V4u32>(w + 16) & keep) | set;
          std::memcpy(w, &low, sizeof low);
          std::memcpy(w + 16, &high, sizeof high);
          k += 8;
        }
        for (; k < end; ++k) hold(k);
      };
      // A hold is idempotent: where a Shadow's window starts inside the run
      // of references already held, only the part beyond it is held.
      std::int32_t heldFrom = 0, heldTo = 0;
      for (std::int32_t i = 0; i < shadows.count; ++i) {
        const Shadow& sh = shadows[i];
        if (sh.useCount == 0) continue;
        const std::uint32_t first = sh.firstBeam;
        if (first != 0) {
          const std::int32_t k0 = static_cast<std::int32_t>((first - static_cast<std::uint32_t>(g->firstRef)) / 2);
          const std::int32_t n = sh.blockedCount & ~kShadowConsumed;
          const std::int32_t lo = Max(k0 - 3, 0), hi = Min(k0 + n + 3, refs);
          if (lo >= hi) continue;
          const bool joins = lo >= heldFrom && lo <= heldTo;
          holdRange(joins ? Max(lo, heldTo) : lo, hi);
          if (!joins) heldFrom = lo;
          heldTo = joins ? Max(heldTo, hi) : hi;
          continue;
        }
        const std::uint8_t gf = g->flags;
        const std::int32_t n = (gf & 0x04) ? 9 : (gf & 0x02) ? 6 : 3;
        for (std::int32_t j = 0; j < n && j < refs; ++j) hold(sh.flags <= 0x80 ? j : refs - 1 - j);
      }
    }
}

void DrawTouchCandidates(EngineStateCore& s, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel < 3) return;
  EngineArena& a = StateArena(s);
  for (const TouchCandidate* t = a.At(Ref<TouchCandidate>(s.touchCandidates)); t != nullptr;
       t = a.At(Ref<TouchCandidate>(t->next)))
    if (const Polygon* p = a.At(Ref<Polygon>(t->polygon))) DrawPolygon(a, *p, kTouchCandidateColour, *list);
}

}  // namespace engine
