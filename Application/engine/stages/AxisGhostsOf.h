// The ghost stage of the second family (engine B's, which engine E runs with
// its differences): every axis-0 Candidate is
// crossed with every axis-1 Candidate; crossings that are large enough and
// well supported become CandidateLinks, which are pruned, merged and
// weighed; links that look like ghosts of the strongest ones are released;
// the survivors and strong single-axis Candidates become the TouchCandidates;
// the beams in and around every used Shadow are marked near a shadow.
//
// The link records, the area list and the link operations that do not differ
// from engines A and H (RemoveLink, ReleaseLink, ScoreLinks,
// IndexShadowUsers, InsertByArea, TakeOutOfAreaList, MergeIntoList) are the
// ghost stage's (Ghosts.h). The layout L of AxisCandidatesOf.h carries the
// copy's members for this stage:
//   Track                        the copy's Track record (the shared head first)
//   kWordStride                  bytes from one beam word to the next
//   LinkRoom(s)                  bytes of the frame data the first links may take
//   HeldOff(s)                   no links and no TouchCandidates this frame (engine E)
//   LoneTouch(axis, c, s)        whether a Candidate without links becomes a
//                                TouchCandidate on its own (it may change its Polygon)
//   kKeepsLoneCandidates         instead, the Candidates without links stay in their
//                                lists for RecoverLone(s, image, list, steps) (engine C),
//                                and what it leaves is freed
//   SkipsPair(g, h)              a pair not crossed at all
//   LinksCrossing(g, h)          a large enough crossing becomes a link
//   KeepsCandidate(c, s, points) IsCandidateKept (points: TrackPredictsInto's)
//   kDropsBareCandidates         a Candidate without links and exclusive Shadows goes
//   SkipsRowLink(a, p, n)        a small link between two row links is left alone
//   KeepsLink(l, s)              the filter's test
//   AfterFilter(head, s, list, source, steps)  the copy's passes before the weights
//                                (new links from source); the new head
//   IsGhost(axis, w, v, s)       w, beside the taken link v, is released
//   kLargerAreaWins              equal weights and flags: the larger area is taken
//   BeforeCrowding(head, s, r)   the copy's passes after the weight rules (r releases)
//   CrowdMargin(s), kCrowdLiveOnly   the crowding rule's reach and whom it counts
//   AfterCrowding(head, s, r)    the copy's passes before the output
//   OwnTouch(t, both, l, s)      the last link's TouchCandidate made of the Candidate
//                                (both: the two Candidates had exclusive Shadows)
//   kMarksNearShadowBeams        the used Shadows' beams are marked
#pragma once
#include <cstdint>
#include <cstring>

#include "device/ByteOrder.h"
#include "engine/kernel/ListSort.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/FrameSteps.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/TrackRecord.h"

namespace engine {

namespace family2 {

using Link = CandidateLink;

inline constexpr std::uint32_t kCrossingColourB = 0xFFFF00FFu;
inline constexpr std::uint8_t kDead = 255;
inline constexpr std::uint8_t kAlone1 = 0x40;
inline constexpr std::uint8_t kAlone0 = 0x80;
inline constexpr std::uint32_t kNearShadowFlag = 0x08000000u;
inline constexpr std::uint32_t kCounterBits = 0x00FF0000u;
inline constexpr std::uint8_t kTaken = 255;
inline constexpr std::uint8_t kTakenTwice = 254;
// Two Candidates' regions intersected, in the frame's steps.
inline constexpr std::uint32_t kCrossSteps = 260;

inline Link* Lk(EngineArena& a, Ref<Link> r) { return a.At(r); }
inline Link* Prev(EngineArena& a, Link& l, int axis) { return a.At(Ref<Link>(axis == 0 ? l.previous0 : l.previous1)); }
inline Link* Next(EngineArena& a, Link& l, int axis) { return a.At(Ref<Link>(axis == 0 ? l.next0 : l.next1)); }
inline Link* FirstLinkOf(EngineArena& a, const Candidate& c) {
  return a.At(Ref<Link>{Ref<CandidatePiece>(c.pieces).off});
}
inline Candidate& Owner(EngineArena& a, const Link& l, int axis) { return *a.At(Ref<Candidate>(l.candidate[axis])); }
inline Box CrossingBox(EngineArena& a, const Link& l) { return LoadBox(a.At(Ref<Polygon>(l.crossing))); }
inline std::uint32_t AreaOf(const Link& l) { return l.area; }
inline bool Alive(const Link& l) { return l.weight != 0; }
inline std::uint8_t Links(const Candidate& c) { return c.settled; }
inline std::uint64_t Wide(std::uint32_t v) { return v; }
inline std::uint32_t U32(const Le<std::int32_t>& v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }

// The exclusive count, recounted when it is 0.
inline std::uint8_t ExclusiveOrRecount(EngineArena& a, Candidate& c) {
  if (c.exclusive == 0) c.exclusive = CountExclusive(a, c);
  return c.exclusive;
}

// During the stage a Candidate's area field holds the previous Candidate.
inline void UnlinkDoubly(int axis, Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Ref<Candidate> prev{static_cast<std::uint32_t>(c.area)}, next = c.next;
  if (prev) Cand(a, prev)->next = next;
  else s.candidates[axis] = next;
  if (next) Cand(a, next)->area = prev.off;
  c.next = Ref<Candidate>{};
  c.area = 0;
}
inline void DropDoubly(int axis, Candidate& c, EngineStateCore& s) {
  UnlinkDoubly(axis, c, s);
  FreeCandidate(c, s);
}

// A Track in state 3 whose predicted point lies in the box (inclusive).
template <typename L>
bool TrackPredictsInto(const Box& b, EngineStateCore& s) {
  using T = typename L::Track;
  EngineArena& a = StateArena(s);
  for (const T* t = a.At(Ref<T>{Ref<Track>(s.tracks).off}); t != nullptr; t = a.At(Ref<T>(t->next))) {
    const TrackHead& h = t->head;
    const std::int16_t x = h.predictedX, y = h.predictedY;
    if (h.state == track_state::kDownWithId && x >= b.minX && x <= b.maxX && y >= b.minY && y <= b.maxY) return true;
  }
  return false;
}

// The first links come from the frame's data, while a whole record fits.
struct LinkSource {
  std::uint32_t data = 0;  // buffer offset of the frame data
  std::uint32_t room = 0;
  std::uint32_t used = 0;
  Link* Take(EngineArena& a) {
    std::uint32_t off = 0;
    if (data != 0 && used + sizeof(Link) <= room) {
      off = data + used;
      used += sizeof(Link);
    } else {
      off = ArenaTakeLow(a, sizeof(Link));
    }
    if (off == 0) return nullptr;
    Link* l = a.At(Ref<Link>{off});
    std::memset(static_cast<void*>(l), 0, sizeof(Link));
    return l;
  }
};

// Onto its axis-k Candidate's list after every link whose crossing has a
// smaller or equal minY (axis 0) or minX (axis 1); the link count grows.
inline void InsertOnCandidate(EngineArena& a, Link& l, Candidate& owner, int axis) {
  const Ref<Link> self = a.RefOf(&l);
  auto key = [&](const Link& k) {
    const Box b = CrossingBox(a, k);
    return axis == 0 ? b.minY : b.minX;
  };
  const std::int16_t own = key(l);
  Link* prev = nullptr;
  Link* at = FirstLinkOf(a, owner);
  while (at != nullptr && key(*at) <= own) {
    prev = at;
    at = Next(a, *at, axis);
  }
  (axis == 0 ? l.previous0 : l.previous1) = prev != nullptr ? a.RefOf(prev) : Ref<Link>{};
  (axis == 0 ? l.next0 : l.next1) = at != nullptr ? a.RefOf(at) : Ref<Link>{};
  if (at != nullptr) (axis == 0 ? at->previous0 : at->previous1) = self;
  if (prev != nullptr) (axis == 0 ? prev->next0 : prev->next1) = self;
  else owner.pieces = Ref<CandidatePiece>{self.off};
  owner.settled = static_cast<std::uint8_t>(owner.settled + 1);
}

// The larger-area neighbour on the axis-k list (the previous on equal areas,
// the only one when there is one); with aliveOnly the nearest alive ones.
inline Link* Larger(EngineArena& a, Link& l, int axis, bool aliveOnly) {
  Link* p = Prev(a, l, axis);
  while (aliveOnly && p != nullptr && !Alive(*p)) p = Prev(a, *p, axis);
  Link* n = Next(a, l, axis);
  while (aliveOnly && n != nullptr && !Alive(*n)) n = Next(a, *n, axis);
  if (p == nullptr) return n;
  if (n == nullptr) return p;
  return AreaOf(*p) >= AreaOf(*n) ? p : n;
}

// The point record of a TouchCandidate: the box's centre (halves truncated
// toward zero), width, height and an area.
inline void FillPoint(TouchBox& p, const Box& b, std::int32_t width, std::int32_t height, std::uint32_t area) {
  p.centreX = Low16((b.minX + b.maxX) / 2);
  p.centreY = Low16((b.minY + b.maxY) / 2);
  p.width = Low16(width);
  p.height = Low16(height);
  p.area = area;
}

inline void PushTouch(EngineStateCore& s, Candidate& t) {
  EngineArena& a = StateArena(s);
  t.next = Ref<Candidate>{Ref<TouchCandidate>(s.touchCandidates).off};
  s.touchCandidates = Ref<TouchCandidate>{a.RefOf(&t).off};
}

// The four count bytes of two records added as one little-endian u32, the fourth then 0.
inline void AddCounts(Candidate& into, const Candidate& x, const Candidate& y) {
  const std::uint32_t sum = dev::LoadU32(&x.misses.raw[0]) + dev::LoadU32(&y.misses.raw[0]);
  dev::StoreU32(&into.misses.raw[0], sum);
  into.settled = 0;
}

inline void FreePolygonAndRecord(Candidate& c, EngineStateCore& s) {
  Discard(StateArena(s).At(Ref<Polygon>(c.polygon)), s);
  c.polygon = Ref<Polygon>{};
  ArenaFree(StateArena(s), FreeList::TopRecord24, StateArena(s).RefOf(&c).off);
}

// A Candidate alone becomes a TouchCandidate (kind | flag); false when no
// point record could be had.
inline bool MakeAlone(Candidate& c, std::uint8_t flag, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t off = ArenaTake(a, FreeList::TopPolygon);
  if (off == 0) return false;
  Polygon& poly = PolyOf(a, c);
  const Box b = LoadBox(&poly);
  FillPoint(*a.At(Ref<TouchBox>{off}), b, b.maxX - b.minX, b.maxY - b.minY,
            static_cast<std::uint32_t>(PolygonArea(poly, StateClip(s))));
  c.misses = static_cast<std::uint8_t>(c.misses | flag);
  c.area = off;
  c.shadows = Ref<ShadowCell>{};
  c.pieces = Ref<CandidatePiece>{};
  PushTouch(s, c);
  return true;
}

// A TouchCandidate from a link, in record t with point record `point`.
inline void FromLink(Candidate& t, std::uint32_t point, const Candidate& c0, const Link& l, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  FillPoint(*a.At(Ref<TouchBox>{point}), CrossingBox(a, l), l.width, l.height, l.area);
  AddCounts(t, c0, Owner(a, l, 1));
  t.polygon = Ref<Polygon>(l.crossing);
  t.area = point;
  t.shadows = Ref<ShadowCell>{};
  t.pieces = Ref<CandidatePiece>{};
  PushTouch(s, t);
}

// The beams of every used Shadow and three on each side: near a shadow,
// counter cleared.
template <typename L>
void MarkNearShadowBeamsOf(EngineStateCore& s, const std::uint8_t* image) {
  using G = typename L::Group;
  EngineArena& a = StateArena(s);
  const std::uint32_t words = Ref<std::uint32_t>(s.beamWordsFirst).off;
  if (image == nullptr || words == 0) return;
  const std::uint32_t beams = s.totalBeams;
  for (int axis = 0; axis < 2; ++axis)
    for (G* g = L::Head(s, axis); g != nullptr; g = L::Next(s, *g)) {
      const Span sp = ShadowsOfGroup(s, *g);
      if (sp.count == 0) continue;
      const std::uint32_t first = static_cast<std::uint32_t>(g->firstRef);
      const std::int32_t n = static_cast<std::int32_t>((static_cast<std::uint32_t>(g->lastRef) - first) / 2 + 1);
      auto mark = [&](std::int32_t k) {
        const std::uint32_t beam = dev::LoadU16(image + first + 2u * static_cast<std::uint32_t>(k)) &
                                   scanimage::kReferenceIndexMask;
        if (beam >= beams) return;
        std::uint8_t* w = a.Base() + words + L::kWordStride * beam;
        dev::StoreU32(w, (dev::LoadU32(w) & ~kCounterBits) | kNearShadowFlag);
      };
      for (std::int32_t i = 0; i < sp.count; ++i) {
        const Shadow& sh = sp[i];
        if (sh.useCount == 0) continue;
        const std::uint32_t entry = sh.firstBeam;
        if (entry == 0) {
          const bool low = static_cast<std::uint8_t>(sh.flags) <= shadowflag::kOpenHigh;
          for (std::int32_t j = 0; j < 3 && j < n; ++j) mark(low ? j : n - 1 - j);
          continue;
        }
        const std::int32_t k0 = static_cast<std::int32_t>((entry - first) / 2);
        const std::int32_t from = k0 - 3 < 0 ? 0 : k0 - 3;
        const std::int32_t to = k0 + Beams(sh) + 3;
        for (std::int32_t k = from; k < to && k < n; ++k) mark(k);
      }
    }
}

// Room for a frame-local index in the arena's free middle, not taken from
// it: in the middle, so that either end may grow a while before it reaches
// the index, or for a step that takes nothing, just below the top end, whose
// records the frame drops. Once an end has reached it, it stays lost (an end
// that moves back does not bring the bytes back), and its user walks as it
// would without it.
struct MiddleRoom {
  std::uint32_t from = 0, to = 0;
  bool placed = false;
  // The index's first byte, aligned in memory for its words; null without room.
  std::uint8_t* Place(EngineArena& a, std::uint64_t size, bool belowTop) {
    placed = false;
    if (a.top < a.low || a.top - a.low < size + 8) return nullptr;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(a.Base());
    const std::uintptr_t at = belowTop ? base + a.top - size : base + a.low + (a.top - a.low - size) / 2;
    from = static_cast<std::uint32_t>((at & ~std::uintptr_t{7}) - base);
    to = static_cast<std::uint32_t>(from + size);
    placed = true;
    return a.Base() + from;
  }
  bool Stands(const EngineArena& a) {
    placed = placed && a.low <= from && a.top >= to;
    return placed;
  }
};

// TrackPredictsInto's points (the predicted points of the Tracks in state
// 3) sorted by x, on the stack: with more Tracks than it holds, the walk.
struct PredictedPoints {
  static constexpr std::uint32_t kRoom = 512;
  std::int16_t x[kRoom];
  std::int16_t y[kRoom];
  std::uint32_t n = 0;
  bool built = false;
  template <typename L>
  void Build(EngineStateCore& s) {
    using T = typename L::Track;
    EngineArena& a = StateArena(s);
    n = 0;
    built = false;
    for (const T* t = a.At(Ref<T>{Ref<Track>(s.tracks).off}); t != nullptr; t = a.At(Ref<T>(t->next))) {
      if (t->head.state != track_state::kDownWithId) continue;
      if (n == kRoom) return;
      const std::int16_t px = t->head.predictedX, py = t->head.predictedY;
      std::uint32_t i = n++;
      for (; i > 0 && x[i - 1] > px; --i) {
        x[i] = x[i - 1];
        y[i] = y[i - 1];
      }
      x[i] = px;
      y[i] = py;
    }
    built = true;
  }
  bool Into(const Box& b) const {
    std::uint32_t lo = 0, hi = n;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      if (x[mid] < b.minX) lo = mid + 1;
      else hi = mid;
    }
    for (std::uint32_t i = lo; i < n && x[i] <= b.maxX; ++i)
      if (y[i] >= b.minY && y[i] <= b.maxY) return true;
    return false;
  }
};

// TrackPredictsInto by the points when they were built, else by the walk.
template <typename L>
bool TrackPredictsInto(const Box& b, EngineStateCore& s, PredictedPoints* points) {
  if (points != nullptr && points->built) return points->Into(b);
  return TrackPredictsInto<L>(b, s);
}

// IsCandidateKept (shared by copies B and E).
template <typename L>
bool IsCandidateKeptOf(Candidate& g, EngineStateCore& s, PredictedPoints* points = nullptr) {
  EngineArena& a = StateArena(s);
  if (Links(g) != 0) return true;
  if (g.misses != 0) return false;
  const std::int32_t closed = g.support;
  const std::int32_t b = closed < 6 ? 3 : closed / 2;
  if (g.exclusive > b) return true;
  g.exclusive = CountExclusive(a, g);
  if (g.exclusive > b) return true;
  return TrackPredictsInto<L>(BoxOf(a, g), s, points);
}

// IsLinkKept: a small link beside bigger neighbours goes.
inline bool IsLinkKept(Link& p, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  Link* r = Larger(a, p, 0, false);
  Link* q = Larger(a, p, 1, false);
  const std::uint64_t area = AreaOf(p), twice = 2 * area, unitSq = U32(s.unitSq);
  Candidate& A = Owner(a, p, 0);
  Candidate& B = Owner(a, p, 1);
  if (r != nullptr && q != nullptr) {
    if (twice >= unitSq) return !(twice < AreaOf(*r) && twice < AreaOf(*q));
    return !(twice < AreaOf(*r) || twice < AreaOf(*q));
  }
  if (r != nullptr || q != nullptr) {
    Candidate& other = r != nullptr ? B : A;
    const Link& n = r != nullptr ? *r : *q;
    if (ExclusiveOrRecount(a, other) != 0) return true;
    return !(twice < AreaOf(n) && area < unitSq);
  }
  if (ExclusiveOrRecount(a, A) != 0 || ExclusiveOrRecount(a, B) != 0) return true;
  return static_cast<std::int32_t>(p.width) + p.height >= static_cast<std::int16_t>(s.fiveHalfUnit);
}

// IsLinkSupported (shared by copies B and E): weak Shadows with beams at the
// head of the two Shadow lists ask for enough exclusive ones.
inline bool IsLinkSupported(Link& p, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Candidate& A = Owner(a, p, 0);
  const Candidate& B = Owner(a, p, 1);
  std::int32_t i = 0;
  // Leading weak Shadows with beams; true when the list has a non-weak one.
  auto leading = [&](const Candidate& c) {
    for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
         cell = a.At(Ref<ShadowCell>(cell->next))) {
      const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
      if (!Weak(sh)) return true;
      if (Beams(sh) != 0) ++i;
    }
    return false;
  };
  const std::int32_t ea = A.exclusive, eb = B.exclusive;
  if (!leading(A) && !(eb >= 3 && Links(B) <= 1)) return false;
  if (leading(B)) return ea + eb >= i;
  return ea >= 3 && Links(A) <= 1 && ea + eb >= i;
}

// IsGhostAlong0 / IsGhostAlong1: whether w, beside the strong link v on v's
// axis-k list, is released; n is w's larger alive neighbour on its other list.
inline bool IsGhostAlong(int axis, Link& w, Link& v, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Link* n = Larger(a, w, 1 - axis, true);
  const std::uint64_t area = AreaOf(w), va = AreaOf(v), na = n != nullptr ? AreaOf(*n) : 0;
  const std::uint64_t fourUnitSq = U32(s.fourUnitSq);
  const bool lighter = w.weight < v.weight;
  if (w.nearTrack != 0) {
    if (n == nullptr) return area < fourUnitSq && 4 * area < va;
    if (lighter) return area < na && area < va;
    return 2 * area < va && 2 * area < na;
  }
  if (n == nullptr) return area < fourUnitSq && 2 * area < va;
  if (lighter) {
    if (area >= va) return area < na && area / 2 < va;
    return area < na;
  }
  if (area >= va) return false;
  return area < na;
}
inline bool IsGhostAlong0(Link& w, Link& v, EngineStateCore& s) { return IsGhostAlong(0, w, v, s); }
inline bool IsGhostAlong1(Link& w, Link& v, EngineStateCore& s) { return IsGhostAlong(1, w, v, s); }

// The final weight rules' test: bigger alive links within 10u on three or more of the four sides.
// The sides the link o (box ob) closes around l (box u).
struct Sides {
  bool right = false, left = false, below = false, above = false;
  int Count() const { return int(right) + int(left) + int(below) + int(above); }
  void Add(const Link& l, const Box& u, const Link& o, const Box& ob, std::int32_t reach) {
    if (&o == &l || !Alive(o) || AreaOf(o) <= AreaOf(l)) return;
    if (ob.minY < u.maxY && ob.maxY > u.minY) {
      if (ob.minX >= u.maxX) right = right || ob.minX - u.maxX < reach;
      else {
        const std::int32_t gap = u.minX - ob.maxX;
        left = left || (gap > 0 ? gap : 0) < reach;
      }
    } else if (ob.minX < u.maxX && ob.maxX > u.minX) {
      if (ob.minY >= u.maxY) below = below || ob.minY - u.maxY < reach;
      else {
        const std::int32_t gap = u.minY - ob.maxY;
        above = above || (gap > 0 ? gap : 0) < reach;
      }
    }
  }
};
inline std::int32_t SurroundReach(const EngineStateCore& s) {
  return 10 * static_cast<std::int32_t>(static_cast<std::uint8_t>(s.u));
}
inline bool Surrounded(Link& l, Ref<Link> head, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::int32_t reach = SurroundReach(s);
  const Box u = CrossingBox(a, l);
  Sides sides;
  for (Link* b = Lk(a, head); b != nullptr; b = Lk(a, b->nextArea)) sides.Add(l, u, *b, CrossingBox(a, *b), reach);
  return sides.Count() >= 3;
}

// Engine B's ghost rules (engine E runs them too), the members of the
// layout header above that a copy with other rules replaces.
template <typename Self>
struct GhostRulesB {
  static bool SkipsPair(const Candidate&, const Candidate&) { return false; }
  // No misses, or more than two closed Shadows and half of them at least the misses.
  static bool LinksCrossing(const Candidate& g, const Candidate& h) {
    const std::int32_t m = g.misses + h.misses, c = g.support + h.support;
    return m == 0 || (c > 2 && c / 2 >= m);
  }
  static bool KeepsCandidate(Candidate& c, EngineStateCore& s, PredictedPoints* points = nullptr) {
    return IsCandidateKeptOf<Self>(c, s, points);
  }
  static constexpr bool kDropsBareCandidates = true;
  // Not smaller than either row neighbour.
  static bool SkipsRowLink(std::uint32_t area, std::uint32_t prev, std::uint32_t next) {
    return area >= prev && area >= next;
  }
  static bool KeepsLink(Link& l, EngineStateCore& s) { return IsLinkKept(l, s) && IsLinkSupported(l, s); }
  template <typename Source>
  static Ref<Link> AfterFilter(Ref<Link> head, EngineStateCore&, drawing::DisplayList*, Source&, FrameSteps&) {
    return head;
  }
  static constexpr bool kKeepsLoneCandidates = false;
  static void RecoverLone(EngineStateCore&, const std::uint8_t*, drawing::DisplayList*, FrameSteps&) {}
  static bool IsGhost(int axis, Link& w, Link& v, EngineStateCore& s) { return IsGhostAlong(axis, w, v, s); }
  static constexpr bool kLargerAreaWins = false;
  template <typename R>
  static void BeforeCrowding(Ref<Link>, EngineStateCore&, R&) {}
  static std::int32_t CrowdMargin(const EngineStateCore& s) {
    return 5 * static_cast<std::int32_t>(static_cast<std::uint8_t>(s.u));
  }
  static constexpr bool kCrowdLiveOnly = false;
  template <typename R>
  static void AfterCrowding(Ref<Link>, EngineStateCore&, R&) {}
  static void OwnTouch(Candidate&, bool, const Link&, EngineStateCore&) {}
  static constexpr bool kMarksNearShadowBeams = true;
};

// The stage's steps, in the order ResolveGhostsOf runs them.

// The lists doubly linked through the area field; no links yet.
inline void LinkDoubly(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (int axis = 0; axis < 2; ++axis) {
    std::uint32_t prev = 0;
    for (Candidate* c = Cand(a, s.candidates[axis]); c != nullptr; c = Cand(a, c->next)) {
      c->area = prev;
      c->pieces = Ref<CandidatePiece>{};
      c->settled = 0;
      prev = a.RefOf(c).off;
    }
  }
}

inline void DrawCrossing(EngineArena& a, const Polygon& p, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  list->AddPolygon(
      Ref<PolygonVertex>(p.ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
      [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, kCrossingColourB);
}

// Not both sides below u/2, and with one below, exclusive Shadows on either axis.
inline bool LargeEnough(const Box& b, Candidate& g, Candidate& h, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::int32_t half = static_cast<std::int16_t>(s.halfUnit);
  const bool narrow = b.maxX - b.minX < half, low = b.maxY - b.minY < half;
  if (narrow && low) return false;
  return !(narrow != low && ExclusiveOrRecount(a, g) == 0 && ExclusiveOrRecount(a, h) == 0);
}

// The area list as InsertByArea would have built it from links in the order
// of the list given: ascending area, equal areas in that order (a stable
// sort), the back links set at the end.
inline Ref<Link> SortByArea(EngineArena& a, Ref<Link> head) {
  head = SortList(
      a, head, [](Link & l) -> auto& { return l.nextArea; },
      [](const Link& q, const Link& p) { return AreaOf(q) < AreaOf(p); });
  Ref<Link> prev{};
  for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
    l->previousArea = prev;
    prev = a.RefOf(l);
  }
  return head;
}

// The link l made of the crossing p of g and h, entered in g's and h's lists
// and after `last`, the newest link: the crossing sorts them by area once
// all are made.
inline void EnterLink(Link& l, Polygon& p, const Box& b, Candidate& g, Candidate& h, Link*& last, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  l.width = Low16(b.maxX - b.minX);
  l.height = Low16(b.maxY - b.minY);
  l.area = static_cast<std::uint32_t>(PolygonArea(p, StateClip(s)));
  l.crossing = a.RefOf(&p);
  l.candidate[0] = a.RefOf(&g);
  l.candidate[1] = a.RefOf(&h);
  InsertOnCandidate(a, l, g, 0);
  InsertOnCandidate(a, l, h, 1);
  if (last != nullptr) last->nextArea = a.RefOf(&l);
  last = &l;
}

// g crossed with h; false when no link could be had or the frame's steps
// are spent (g meets no further h).
template <typename L>
bool CrossPair(Candidate& g, Candidate& h, LinkSource& source, Ref<Link>& first, Link*& last, EngineStateCore& s,
               drawing::DisplayList* list, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  if (L::SkipsPair(g, h)) return true;
  if (steps.Spent()) return false;
  steps.Spend(kCrossSteps);
  Polygon* p = IntersectPolygons(PolyOf(a, h), PolyOf(a, g), StateClip(s));
  if (p == nullptr) return true;
  DrawCrossing(a, *p, list);
  const Box b = LoadBox(p);
  if (!LargeEnough(b, g, h, s) || !L::LinksCrossing(g, h)) {
    Discard(p, s);
    return true;
  }
  Link* l = source.Take(a);
  if (l == nullptr) {
    Discard(p, s);
    return false;
  }
  EnterLink(*l, *p, b, g, h, last, s);
  if (!first) first = a.RefOf(l);
  return true;
}

// Crossing: every axis-0 Candidate with every axis-1 Candidate, each axis-0
// one judged once it has met them all; the head of the area list.
template <typename L>
Ref<Link> CrossCandidates(LinkSource& source, PredictedPoints& points, EngineStateCore& s, drawing::DisplayList* list,
                          FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  Ref<Link> first{};
  Link* last = nullptr;
  // A pair whose boxes do not touch, which the crossing would find empty at
  // once, is passed over; the axis-1 list does not change while the axes are crossed.
  candlist::CandidateRow row;
  row.Build(a, s.candidates[1]);
  for (Candidate* g = Cand(a, s.candidates[0]); g != nullptr;) {
    Candidate* nextG = Cand(a, g->next);
    const Box gb = LoadBox(&PolyOf(a, *g));
    bool crossing = row.ForEachMeeting(gb, [&](std::uint32_t k) {
      return CrossPair<L>(*g, *Cand(a, Ref<Candidate>{row.cand[k]}), source, first, last, s, list, steps);
    });
    for (Candidate* h = row.rest; crossing && h != nullptr; h = Cand(a, h->next))
      crossing = CrossPair<L>(*g, *h, source, first, last, s, list, steps);
    if (!L::KeepsCandidate(*g, s, &points)) DropDoubly(0, *g, s);
    g = nextG;
  }
  return SortByArea(a, first);
}

// The axis-1 Candidates judged as the crossing judges the axis-0 ones.
template <typename L>
void JudgeAxis1(PredictedPoints& points, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (Candidate* h = Cand(a, s.candidates[1]); h != nullptr;) {
    Candidate* next = Cand(a, h->next);
    if (!L::KeepsCandidate(*h, s, &points)) DropDoubly(1, *h, s);
    h = next;
  }
}

// No link and no exclusive Shadow.
inline void DropBareCandidates(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (int axis = 0; axis < 2; ++axis)
    for (Candidate* c = Cand(a, s.candidates[axis]); c != nullptr;) {
      Candidate* next = Cand(a, c->next);
      if (Links(*c) == 0 && ExclusiveOrRecount(a, *c) == 0) DropDoubly(axis, *c, s);
      c = next;
    }
}

// Out of the area list and removed; the new head of the area list.
inline Ref<Link> TakeOutAndRemove(Link& l, Ref<Link> head, EngineStateCore& s) {
  head = TakeOutOfAreaList(StateArena(s), l, head);
  RemoveLink(l, s);
  return head;
}

// Whether the small link f lies at the thin end of a Candidate: J, how far it
// reaches into the Candidate's box, below 4u and below a quarter of K, the box's size.
template <typename L>
bool AtThinEnd(Link& f, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::int32_t u = static_cast<std::uint8_t>(s.u);
  const Box fb = CrossingBox(a, f);
  Link* p0 = Prev(a, f, 0);
  Link* n0 = Next(a, f, 0);
  std::int32_t K = 0, J = 0;
  if (p0 != nullptr && n0 != nullptr) {
    const bool both1 = Prev(a, f, 1) != nullptr && Next(a, f, 1) != nullptr;
    if (both1 || L::SkipsRowLink(AreaOf(f), AreaOf(*p0), AreaOf(*n0))) return false;
    const Box bb = BoxOf(a, Owner(a, f, 1));
    K = bb.maxX - bb.minX;
    J = bb.maxX - fb.minX < fb.maxX - bb.minX ? bb.maxX - fb.minX : fb.maxX - bb.minX;
  } else {
    const Link* p1 = Prev(a, f, 1);
    const Link* n1 = Next(a, f, 1);
    if (!((p1 != nullptr && AreaOf(*p1) > AreaOf(f)) || (n1 != nullptr && AreaOf(*n1) > AreaOf(f)))) return false;
    const Box ab = BoxOf(a, Owner(a, f, 0));
    K = ab.maxY - ab.minY;
    J = ab.maxY - fb.minY < fb.maxY - ab.minY ? ab.maxY - fb.minY : fb.maxY - ab.minY;
  }
  return J < 4 * u && J < K / 4;
}

// Small links: those below u^2 at the thin end of a Candidate are removed.
template <typename L>
Ref<Link> RemoveSmallLinks(Ref<Link> head, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t unitSq = U32(s.unitSq);
  for (Link* f = Lk(a, head); f != nullptr;) {
    Link* next = Lk(a, f->nextArea);
    if (AreaOf(*f) < unitSq && AtThinEnd<L>(*f, s)) head = TakeOutAndRemove(*f, head, s);
    f = next;
  }
  return head;
}

// Whether l (box lb) merges into the later link o (box ob): they overlap and
// o is much larger or shares a Candidate with a small l, or l covers o by
// more than half its width and height.
inline bool MergesInto(const Link& l, const Box& lb, const Link& o, const Box& ob, std::uint32_t fourUnitSq) {
  if (!(lb.minX <= ob.maxX && ob.minX <= lb.maxX && lb.minY <= ob.maxY && ob.minY <= lb.maxY)) return false;
  const bool share0 = Ref<Candidate>(l.candidate[0]) == Ref<Candidate>(o.candidate[0]);
  const bool share1 = Ref<Candidate>(l.candidate[1]) == Ref<Candidate>(o.candidate[1]);
  const bool small = AreaOf(l) < fourUnitSq && (AreaOf(l) < AreaOf(o) / 2 || share0 || share1);
  const std::int32_t ox = (lb.maxX < ob.maxX ? lb.maxX : ob.maxX) - (lb.minX > ob.minX ? lb.minX : ob.minX);
  const std::int32_t oy = (lb.maxY < ob.maxY ? lb.maxY : ob.maxY) - (lb.minY > ob.minY ? lb.minY : ob.minY);
  return small || (ox > o.width / 2 && oy > o.height / 2);
}

// The first later link, from `from` on, that l merges into; each link looked
// at spends kLookSteps of the frame's steps.
inline constexpr std::uint32_t kLookSteps = 3;
inline Link* MergeTarget(const Link& l, Link* from, EngineStateCore& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  const std::uint32_t fourUnitSq = U32(s.fourUnitSq);
  const Box lb = CrossingBox(a, l);
  std::uint32_t looked = 0;
  Link* o = from;
  for (; o != nullptr; o = Lk(a, o->nextArea), ++looked)
    if (MergesInto(l, lb, *o, CrossingBox(a, *o), fourUnitSq)) break;
  steps.Spend(looked * kLookSteps);
  return o;
}

// A frame-local index of the links in area order, in the arena's free
// middle: each position's link and crossing box, and a grid of cells, each
// listing in ascending order the positions whose box meets the cell.
struct LinkIndex {
  MiddleRoom room;
  std::uint32_t n = 0;
  std::int32_t x0 = 0, y0 = 0, cellW = 1, cellH = 1, cols = 0, rows = 0;
  std::uint32_t* link = nullptr;   // position -> link offset
  Box* box = nullptr;              // position -> crossing box
  std::uint32_t* start = nullptr;  // cell -> first entry, cols * rows + 1 of them
  std::uint32_t* entry = nullptr;  // positions, cell by cell

  bool Stands(const EngineArena& a) { return n != 0 && room.Stands(a); }
  Link& At(EngineArena& a, std::uint32_t pos) const { return *Lk(a, Ref<Link>{link[pos]}); }
  std::int32_t Col(std::int32_t x) const { return (x - x0) / cellW; }
  std::int32_t Row(std::int32_t y) const { return (y - y0) / cellH; }

  // f(position) for every position listed in the cells that b meets, cell by
  // cell in ascending order; f returns false to leave the cell.
  template <typename F>
  void Around(const Box& b, F f) const {
    Around(b.minX, b.minY, b.maxX, b.maxY, f);
  }
  template <typename F>
  void Around(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY, F f) const {
    if (maxX < x0 || maxY < y0) return;
    const std::int32_t c0 = Col(minX), c1 = Col(maxX), r0 = Row(minY), r1 = Row(maxY);
    for (std::int32_t r = r0 < 0 ? 0 : r0; r <= r1 && r < rows; ++r)
      for (std::int32_t c = c0 < 0 ? 0 : c0; c <= c1 && c < cols; ++c) {
        const std::uint32_t cell = static_cast<std::uint32_t>(r * cols + c);
        for (std::uint32_t k = start[cell]; k < start[cell + 1]; ++k)
          if (!f(entry[k])) break;
      }
  }

  // Built over the area list; false (and no index) when the middle is too small.
  bool Build(EngineArena& a, Ref<Link> head, bool belowTop) {
    *this = LinkIndex{};
    std::uint32_t count = 0;
    Box all{};
    for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
      const Box b = CrossingBox(a, *l);
      if (count == 0) all = b;
      all.minX = b.minX < all.minX ? b.minX : all.minX;
      all.minY = b.minY < all.minY ? b.minY : all.minY;
      all.maxX = b.maxX > all.maxX ? b.maxX : all.maxX;
      all.maxY = b.maxY > all.maxY ? b.maxY : all.maxY;
      ++count;
    }
    if (count == 0) return false;
    std::int32_t side = 1;
    while (side < 128 && static_cast<std::uint32_t>(side * side) < count) ++side;
    x0 = all.minX;
    y0 = all.minY;
    cols = rows = side;
    cellW = (all.maxX - all.minX) / side + 1;
    cellH = (all.maxY - all.minY) / side + 1;
    std::uint64_t entries = 0;
    for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
      const Box b = CrossingBox(a, *l);
      entries += static_cast<std::uint64_t>(Col(b.maxX) - Col(b.minX) + 1) * (Row(b.maxY) - Row(b.minY) + 1);
    }
    const std::uint32_t cells = static_cast<std::uint32_t>(cols * rows);
    std::uint8_t* at = room.Place(
        a, std::uint64_t{count} * (4 + sizeof(Box)) + (std::uint64_t{cells} + 1) * 4 + entries * 4, belowTop);
    if (at == nullptr) return false;
    box = reinterpret_cast<Box*>(at);
    link = reinterpret_cast<std::uint32_t*>(at + count * sizeof(Box));
    start = link + count;
    entry = start + cells + 1;
    for (std::uint32_t c = 0; c <= cells; ++c) start[c] = 0;
    std::uint32_t pos = 0;
    auto cellsOf = [&](const Box& b, auto f) {
      for (std::int32_t r = Row(b.minY); r <= Row(b.maxY); ++r)
        for (std::int32_t c = Col(b.minX); c <= Col(b.maxX); ++c) f(static_cast<std::uint32_t>(r * cols + c));
    };
    for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea), ++pos) {
      link[pos] = a.RefOf(l).off;
      box[pos] = CrossingBox(a, *l);
      cellsOf(box[pos], [&](std::uint32_t c) { ++start[c]; });
    }
    for (std::uint32_t c = 0, sum = 0; c <= cells; ++c) {
      sum += start[c];
      start[c] = sum;
    }
    // Filled from the last position down, each cell's list comes out ascending.
    for (std::uint32_t p = count; p-- > 0;) cellsOf(box[p], [&](std::uint32_t c) { entry[--start[c]] = p; });
    n = count;
    return true;
  }
};

// The first link after position `pos` that l merges into, by the index.
inline Link* MergeTargetIndexed(const Link& l, std::uint32_t pos, const LinkIndex& index, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t fourUnitSq = U32(s.fourUnitSq);
  const Box lb = index.box[pos];
  std::uint32_t best = index.n;
  index.Around(lb, [&](std::uint32_t p) {
    if (p <= pos) return true;
    if (p >= best) return false;
    if (!MergesInto(l, lb, index.At(a, p), index.box[p], fourUnitSq)) return true;
    best = p;
    return false;
  });
  return best < index.n ? &index.At(a, best) : nullptr;
}

// The same by the index: only links in the band across u and the band along
// it, each as wide as u and reaching `reach` beyond it, can close a side.
inline bool SurroundedIndexed(Link& l, const LinkIndex& index, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::int32_t reach = SurroundReach(s);
  const Box u = CrossingBox(a, l);
  Sides sides;
  auto add = [&](std::uint32_t p) {
    sides.Add(l, u, index.At(a, p), index.box[p], reach);
    return true;
  };
  index.Around(u.minX - reach, u.minY, u.maxX + reach, u.maxY, add);
  index.Around(u.minX, u.minY - reach, u.maxX, u.maxY + reach, add);
  return sides.Count() >= 3;
}

// Merging: a link merges its Candidates' Shadows into a later overlapping
// link's (the ones they do not share) and is removed. Only the link merging
// leaves the list, so the links after it stay those the index lists after
// its position. Without the index the walk spends the frame's steps; once
// they are spent no further link merges.
inline Ref<Link> MergeLinks(Ref<Link> head, EngineStateCore& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  LinkIndex index;
  index.Build(a, head, false);  // merging takes cells from the top end
  std::uint32_t pos = 0;
  for (Link* l = Lk(a, head); l != nullptr; ++pos) {
    Link* next = Lk(a, l->nextArea);
    Link* into = index.Stands(a) ? MergeTargetIndexed(*l, pos, index, s)
                 : steps.Spent() ? nullptr
                                 : MergeTarget(*l, next, s, steps);
    if (into != nullptr) {
      const bool share0 = Ref<Candidate>(l->candidate[0]) == Ref<Candidate>(into->candidate[0]);
      const bool share1 = Ref<Candidate>(l->candidate[1]) == Ref<Candidate>(into->candidate[1]);
      if (!share1) MergeIntoList(Owner(a, *into, 1), Ref<ShadowCell>(Owner(a, *l, 1).shadows), a);
      if (!share0) MergeIntoList(Owner(a, *into, 0), Ref<ShadowCell>(Owner(a, *l, 0).shadows), a);
      head = TakeOutAndRemove(*l, head, s);
    }
    l = next;
  }
  return head;
}

// Filter: a kept link starts with weight 1, its near-touch flag set when a
// Track predicts into its box; the others are removed.
template <typename L>
Ref<Link> FilterLinks(Ref<Link> head, PredictedPoints& points, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (Link* m = Lk(a, head); m != nullptr;) {
    Link* next = Lk(a, m->nextArea);
    if (L::KeepsLink(*m, s)) {
      m->passMark = 0;
      m->weight = 1;
      const Box b = CrossingBox(a, *m);
      m->nearTrack = TrackPredictsInto<L>(b, s, &points) ? 1 : 0;
    } else {
      head = TakeOutAndRemove(*m, head, s);
    }
    m = next;
  }
  return head;
}

// A link's weight from its Candidates' counts; 0 when the byte sum wraps.
inline std::uint8_t WeightOf(EngineArena& a, const Link& l) {
  const Candidate& c0 = Owner(a, l, 0);
  const Candidate& c1 = Owner(a, l, 1);
  std::uint8_t w = 1;
  if (c0.settled == 1) w = static_cast<std::uint8_t>(c0.exclusive + 1);
  if (c1.settled == 1) w = static_cast<std::uint8_t>(w + c1.exclusive);
  return w;
}

// Every alive weight recomputed in area order; false when a wrapped sum
// released a link on the way (the weights before it may then be stale).
inline bool ScoreAll(Ref<Link> head, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  bool clean = true;
  for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
    if (!Alive(*l)) continue;
    const std::uint8_t w = WeightOf(a, *l);
    if (w == 0) {
      ReleaseLink(*l, s);
      clean = false;
    } else {
      l->weight = w;
    }
  }
  return clean;
}

// The alive links on c's list: f(link) for each, false as soon as f is.
template <typename F>
bool ForEachLinkOf(EngineArena& a, Candidate& c, F f) {
  for (Link* l = FirstLinkOf(a, c); l != nullptr;) {
    const int axis = Ref<Candidate>(l->candidate[0]) == a.RefOf(&c) ? 0 : 1;
    Link* next = Next(a, *l, axis);
    if (Alive(*l) && !f(*l)) return false;
    l = next;
  }
  return true;
}

// The Candidates whose counts a release of a link of c0 and c1 changed: the
// two, and the holders of a dead one's Shadows that became exclusive;
// false as soon as f is.
template <typename F>
bool ForEachTouched(EngineArena& a, Candidate& c0, Candidate& c1, F f) {
  Candidate* both[2] = {&c0, &c1};
  for (Candidate* c : both)
    if (!f(*c)) return false;
  for (Candidate* c : both) {
    if (c->settled != 0) continue;
    for (ShadowCell* cell = a.At(Ref<ShadowCell>(c->shadows)); cell != nullptr;
         cell = a.At(Ref<ShadowCell>(cell->next))) {
      const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
      if ((sh.flags & shadowflag::kWeak) != 0 || sh.useCount != 1) continue;
      for (UserCell* u = a.At(Ref<UserCell>{static_cast<std::uint32_t>(static_cast<std::int32_t>(sh.link))});
           u != nullptr; u = a.At(Ref<UserCell>(u->next)))
        if (!f(*a.At(Ref<Candidate>(u->candidate)))) return false;
    }
  }
  return true;
}

// The weights kept equal to what a walk over every link would give. While
// they are (fresh), a release rescores only the links of the Candidates it
// touched; a sum that would wrap, or stale weights, take the whole walk.
// While a ghost pass runs, the tree of its strongest link hears of every
// weight the scorer sets.
struct StrongestTree;
void TreeChanged(StrongestTree& t, EngineArena& a, const Link& l);
void TreeRefill(StrongestTree& t, EngineArena& a);

struct Scorer {
  Ref<Link> head;
  bool fresh = false;
  StrongestTree* tree = nullptr;
  void All(EngineStateCore& s) {
    fresh = ScoreAll(head, s);
    if (tree != nullptr) TreeRefill(*tree, StateArena(s));
  }
  void Release(Link& l, EngineStateCore& s) {
    EngineArena& a = StateArena(s);
    Candidate& c0 = Owner(a, l, 0);
    Candidate& c1 = Owner(a, l, 1);
    ReleaseLink(l, s);
    if (tree != nullptr) TreeChanged(*tree, a, l);
    if (!fresh) return All(s);
    // A sum that would wrap stops the rescore for the whole walk, which
    // gives the weights set so far the same values again.
    const bool wrapped = !ForEachTouched(a, c0, c1, [&](Candidate& c) {
      return ForEachLinkOf(a, c, [&](Link& k) {
        const std::uint8_t w = WeightOf(a, k);
        if (w == 0) return false;
        if (w == k.weight) return true;
        k.weight = w;
        if (tree != nullptr) TreeChanged(*tree, a, k);
        return true;
      });
    });
    if (wrapped) All(s);
  }
};

// Every Shadow's users indexed, then the weights.
inline void WeighLinks(Scorer& scorer, EngineStateCore& s) {
  IndexShadowUsers(s.candidates[0], s);
  IndexShadowUsers(s.candidates[1], s);
  scorer.All(s);
}

// Who takes part in ghost pass 1 and 2.
inline bool UntakenOf(const Link& l) { return l.passMark < l.weight; }
inline bool TakenOnce(const Link& l) { return Alive(l) && l.passMark == kTaken; }

// The rank Strongest compares, 0 for a link that does not pass.
inline std::uint64_t RankOf(const Link& l, bool passes, bool largerAreaWins) {
  if (!passes) return 0;
  const std::uint64_t order = (std::uint64_t{l.weight} << 1) | (l.nearTrack != 0 ? 1u : 0u);
  return (order + 1) << 32 | (largerAreaWins ? AreaOf(l) : 0u);
}

// Strongest kept by a tournament tree over the links' positions in area
// order, the earlier position winning a tie, so that each pick costs a
// climb instead of a walk. It lies in the arena's free middle (nothing is
// taken while the passes run). During a pass each link's back link in the
// area list holds its position; Restore sets the back links again.
struct StrongestTree {
  MiddleRoom room;
  std::uint32_t n = 0, leaves = 0;
  bool largerAreaWins = false;
  bool (*passes)(const Link&) = nullptr;
  std::uint32_t* link = nullptr;  // position -> link offset
  std::uint64_t* rank = nullptr;  // position -> rank
  std::uint32_t* node = nullptr;  // 2 * leaves: the winning position below each node

  bool Stands(const EngineArena& a) { return n != 0 && room.Stands(a); }
  std::uint32_t Winner(std::uint32_t p, std::uint32_t q) const {
    if (q >= n) return p;
    if (p >= n) return q;
    return rank[q] > rank[p] ? q : p;
  }
  void Up(std::uint32_t i) {
    for (i /= 2; i >= 1; i /= 2) node[i] = Winner(node[2 * i], node[2 * i + 1]);
  }
  void Refill(EngineArena& a) {
    for (std::uint32_t p = 0; p < n; ++p)
      rank[p] = RankOf(*Lk(a, Ref<Link>{link[p]}), passes(*Lk(a, Ref<Link>{link[p]})), largerAreaWins);
    for (std::uint32_t i = 0; i < leaves; ++i) node[leaves + i] = i < n ? i : n;
    for (std::uint32_t i = leaves; i-- > 1;) node[i] = Winner(node[2 * i], node[2 * i + 1]);
  }
  void Changed(EngineArena& a, const Link& l) {
    if (!Stands(a)) return;
    const std::uint32_t p = Ref<Link>(l.previousArea).off;
    rank[p] = RankOf(l, passes(l), largerAreaWins);
    Up(leaves + p);
  }
  Link* Top(EngineArena& a) const {
    const std::uint32_t p = node[1];
    return p < n && rank[p] != 0 ? Lk(a, Ref<Link>{link[p]}) : nullptr;
  }
  bool Build(EngineArena& a, Ref<Link> head, bool (*f)(const Link&), bool areaWins) {
    *this = StrongestTree{};
    std::uint32_t count = 0;
    for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) ++count;
    if (count == 0) return false;
    std::uint32_t width = 1;
    while (width < count) width *= 2;
    std::uint8_t* at = room.Place(a, std::uint64_t{count} * (8 + 4) + std::uint64_t{width} * 2 * 4, true);
    if (at == nullptr) return false;
    rank = reinterpret_cast<std::uint64_t*>(at);
    link = reinterpret_cast<std::uint32_t*>(rank + count);
    node = link + count;
    n = count;
    leaves = width;
    passes = f;
    largerAreaWins = areaWins;
    std::uint32_t p = 0;
    for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea), ++p) {
      link[p] = a.RefOf(l).off;
      l->previousArea = Ref<Link>{p};
    }
    Refill(a);
    return true;
  }
  static void Restore(EngineArena& a, Ref<Link> head) {
    Ref<Link> prev{};
    for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
      l->previousArea = prev;
      prev = a.RefOf(l);
    }
  }
};
inline void TreeChanged(StrongestTree& t, EngineArena& a, const Link& l) { t.Changed(a, l); }
inline void TreeRefill(StrongestTree& t, EngineArena& a) {
  if (t.Stands(a)) t.Refill(a);
}

// The heaviest link that passes, the flagged one on equal weights, else the first in area order.
template <typename L, typename Passes>
Link* Strongest(Ref<Link> head, EngineArena& a, Passes passes) {
  Link* best = nullptr;
  for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
    if (!passes(*l)) continue;
    const bool flagged = l->nearTrack != 0 && best != nullptr && best->nearTrack == 0;
    const bool sameRank = best != nullptr && l->weight == best->weight && (l->nearTrack != 0) == (best->nearTrack != 0);
    if (best == nullptr || l->weight > best->weight || (l->weight == best->weight && flagged) ||
        (L::kLargerAreaWins && sameRank && AreaOf(*l) > AreaOf(*best)))
      best = l;
  }
  return best;
}

// Every link before, then after, v on v's axis-0 list, then on its axis-1 list.
template <typename Test>
void ForEachBeside(Link& v, EngineArena& a, Test test) {
  for (int axis = 0; axis < 2; ++axis) {
    for (Link* w = Prev(a, v, axis); w != nullptr; w = Prev(a, *w, axis)) test(*w, axis);
    for (Link* w = Next(a, v, axis); w != nullptr; w = Next(a, *w, axis)) test(*w, axis);
  }
}

// Ghost pass 1: the strongest untaken link is taken and its unflagged
// weight-1 neighbours that look like its ghosts are released, until none is left.
template <typename L>
void GhostPass1(Scorer& scorer, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Ref<Link> head = scorer.head;
  StrongestTree tree;
  if (tree.Build(a, head, UntakenOf, L::kLargerAreaWins)) scorer.tree = &tree;
  while (Link* v = tree.Stands(a) ? tree.Top(a) : Strongest<L>(head, a, UntakenOf)) {
    v->passMark = kTaken;
    tree.Changed(a, *v);
    ForEachBeside(*v, a, [&](Link& w, int axis) {
      if (w.weight == 1 && w.nearTrack == 0 && L::IsGhost(axis, w, *v, s)) scorer.Release(w, s);
    });
  }
  scorer.tree = nullptr;
  if (tree.n != 0) StrongestTree::Restore(a, head);
}

// Ghost pass 2: the taken links once more, sparing flagged neighbours of at least u^2.
template <typename L>
void GhostPass2(Scorer& scorer, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Ref<Link> head = scorer.head;
  const std::uint32_t unitSq = U32(s.unitSq);
  StrongestTree tree;
  if (tree.Build(a, head, TakenOnce, L::kLargerAreaWins)) scorer.tree = &tree;
  while (Link* v = tree.Stands(a) ? tree.Top(a) : Strongest<L>(head, a, TakenOnce)) {
    v->passMark = kTakenTwice;
    tree.Changed(a, *v);
    ForEachBeside(*v, a, [&](Link& w, int axis) {
      if (w.weight == 1 && !(w.nearTrack != 0 && AreaOf(w) >= unitSq) && L::IsGhost(axis, w, *v, s))
        scorer.Release(w, s);
    });
  }
  scorer.tree = nullptr;
  if (tree.n != 0) StrongestTree::Restore(a, head);
}

// Final weight rules: a weight-1 link stays only when big and not
// surrounded, a weight-2 link only when wide or high enough.
inline void ApplyFinalWeightRules(Scorer& scorer, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Ref<Link> head = scorer.head;
  const std::int32_t half = static_cast<std::int16_t>(s.halfUnit);
  const std::uint32_t unitSq = U32(s.unitSq), fourUnitSq = U32(s.fourUnitSq);
  LinkIndex index;
  index.Build(a, head, true);
  for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
    if (l->weight == 1) {
      const bool big = (l->nearTrack != 0 && AreaOf(*l) >= unitSq) || AreaOf(*l) >= fourUnitSq;
      if (!big || (index.Stands(a) ? SurroundedIndexed(*l, index, s) : Surrounded(*l, head, s))) scorer.Release(*l, s);
    } else if (l->weight == 2) {
      const bool wide = l->width >= half, high = l->height >= half;
      if (l->nearTrack != 0 ? !(wide || high) : !(wide && high)) scorer.Release(*l, s);
    }
  }
}

// Crowding: a small weight-1 link with three larger ones close around it is
// released; only the weights after it are recomputed.
template <typename L>
void ReleaseCrowded(Ref<Link> head, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t unitSq = U32(s.unitSq);
  for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
    if (l->weight != 1 || AreaOf(*l) >= unitSq) continue;
    const Box lb = CrossingBox(a, *l);
    const std::int32_t r = L::CrowdMargin(s);
    int crowd = 0;
    for (Link* o = Lk(a, head); o != nullptr && crowd < 3; o = Lk(a, o->nextArea)) {
      if (o == l || AreaOf(*o) <= AreaOf(*l) || (L::kCrowdLiveOnly && !Alive(*o))) continue;
      const Box ob = CrossingBox(a, *o);
      if (ob.maxX > lb.minX - r && ob.minX < lb.maxX + r && ob.maxY > lb.minY - r && ob.minY < lb.maxY + r) ++crowd;
    }
    if (crowd >= 3) {
      ReleaseLink(*l, s);
      ScoreLinks(l->nextArea, s);
    }
  }
}

// The Candidates without links, in their order, for the copy's recovery.
struct LoneLists {
  Ref<Candidate> head[2]{};
  Candidate* tail[2]{};
  void Keep(EngineArena& a, int axis, Candidate& c) {
    c.next = Ref<Candidate>{};
    c.area = tail[axis] != nullptr ? a.RefOf(tail[axis]).off : 0;
    if (tail[axis] != nullptr) tail[axis]->next = a.RefOf(&c);
    else head[axis] = a.RefOf(&c);
    tail[axis] = &c;
  }
};

// An axis-1 Candidate with links gives up its Polygon; the links' TouchCandidates take theirs.
inline void GiveUpPolygon(Candidate& c, EngineStateCore& s) {
  Discard(StateArena(s).At(Ref<Polygon>(c.polygon)), s);
  c.polygon = Ref<Polygon>{};
  if (Links(c) > 1) c.exclusive = 0;
}

// The first alive link from k on along the axis-0 list.
inline Link* AliveFrom(EngineArena& a, Link* k) {
  while (k != nullptr && !Alive(*k)) k = Next(a, *k, 0);
  return k;
}

// A new TouchCandidate from c's link l; false when no records are left.
inline bool SplitOff(Candidate& c, const Link& l, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
  const std::uint32_t point = rec != 0 ? ArenaTake(a, FreeList::TopPolygon) : 0;
  if (point == 0) {
    if (rec != 0) ArenaFree(a, FreeList::TopRecord24, rec);
    return false;
  }
  FromLink(*a.At(Ref<Candidate>{rec}), point, c, l, s);
  c.settled = static_cast<std::uint8_t>(c.settled - 1);
  return true;
}

// An axis-0 Candidate with links: each alive link but the last splits off a
// TouchCandidate (while records last); the next alive one makes the Candidate one.
template <typename L>
void TouchesFromLinks(Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  Link* l = AliveFrom(a, FirstLinkOf(a, c));
  if (Links(c) >= 2) {
    c.exclusive = 0;
    while (Links(c) > 1 && l != nullptr) {
      if (!SplitOff(c, *l, s)) break;
      l = AliveFrom(a, Next(a, *l, 0));
    }
  }
  if (l != nullptr) {
    const bool both = c.exclusive != 0 && Owner(a, *l, 1).exclusive != 0;
    FromLink(c, Ref<Polygon>(c.polygon).off, c, *l, s);
    L::OwnTouch(c, both, *l, s);
  }
}

// Output of one axis' Candidates (axis 1 first): the dead freed, those with
// links to the TouchCandidates, those without kept, made TouchCandidates
// alone or freed; no point record left stops the axis.
template <typename L>
void OutputAxis(int axis, LoneLists& lone, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (Candidate* c = Cand(a, s.candidates[axis]); c != nullptr;) {
    Candidate* next = Cand(a, c->next);
    if (c->misses == kDead) {
      FreePolygonAndRecord(*c, s);
    } else if (Links(*c) != 0) {
      if (axis == 1) GiveUpPolygon(*c, s);
      else TouchesFromLinks<L>(*c, s);
    } else if constexpr (L::kKeepsLoneCandidates) {
      lone.Keep(a, axis, *c);
    } else if (L::LoneTouch(axis, *c, s)) {
      if (!MakeAlone(*c, axis == 0 ? kAlone0 : kAlone1, s)) break;
    } else {
      FreeCandidate(*c, s);
    }
    c = next;
  }
}

// The copy's recovery over the Candidates without links; what it leaves is freed.
template <typename L>
void RecoverLoneCandidates(const LoneLists& lone, EngineStateCore& s, const std::uint8_t* image,
                           drawing::DisplayList* list, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  s.candidates[0] = lone.head[0];
  s.candidates[1] = lone.head[1];
  L::RecoverLone(s, image, list, steps);
  for (int axis = 0; axis < 2; ++axis)
    for (Candidate* c = Cand(a, s.candidates[axis]); c != nullptr;) {
      Candidate* next = Cand(a, c->next);
      FreeCandidate(*c, s);
      c = next;
    }
}

}  // namespace family2

// The stage within the frame's steps: once they are spent no further crossing
// is made, as when no link record can be had.
template <typename L>
void ResolveGhostsOf(EngineStateCore& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  using namespace family2;
  s.touchCandidates = Ref<TouchCandidate>{};
  if (L::HeldOff(s)) return;
  LinkDoubly(s);
  LinkSource source{Ref<std::uint8_t>(s.frameData).off, L::LinkRoom(s), 0};
  PredictedPoints points;  // the Tracks stand still through the stage
  points.Build<L>(s);
  Ref<Link> head = CrossCandidates<L>(source, points, s, list, steps);
  JudgeAxis1<L>(points, s);
  if constexpr (L::kDropsBareCandidates) DropBareCandidates(s);
  head = RemoveSmallLinks<L>(head, s);
  head = MergeLinks(head, s, steps);
  head = FilterLinks<L>(head, points, s);
  head = L::AfterFilter(head, s, list, source, steps);
  Scorer scorer{head};
  WeighLinks(scorer, s);
  GhostPass1<L>(scorer, s);
  GhostPass2<L>(scorer, s);
  ApplyFinalWeightRules(scorer, s);
  auto release = [&](Link& l) { scorer.Release(l, s); };
  L::BeforeCrowding(head, s, release);
  ReleaseCrowded<L>(head, s);
  scorer.fresh = false;  // it rescores only the links after each release
  L::AfterCrowding(head, s, release);
  LoneLists lone;
  OutputAxis<L>(1, lone, s);
  OutputAxis<L>(0, lone, s);
  if constexpr (L::kKeepsLoneCandidates) RecoverLoneCandidates<L>(lone, s, image, list, steps);
  if constexpr (L::kMarksNearShadowBeams) MarkNearShadowBeamsOf<L>(s, image);
  // Polygon heads now serve as point records: no cached edge list may name them.
  ClearEdgeCache(StateClip(s));
  s.candidates[0] = Ref<Candidate>{};
  s.candidates[1] = Ref<Candidate>{};
}

template <typename L>
void ResolveGhostsOf(EngineStateCore& s, const std::uint8_t* image, drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  ResolveGhostsOf<L>(s, image, list, steps);
}

}  // namespace engine
