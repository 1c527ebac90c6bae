// Engine G's resolve stage over the Candidates the candidate stage left.
#include "engine/g/ResolveG.h"

#include "engine/kernel/ListSort.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/RingResolveOf.h"
#include "engine/stages/TrackLinksOf.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/ZoneStatus.h"
#include "engine/g/EngineG.h"

namespace engine::g {
namespace {

using namespace ringcand::shadowf;
using engine::SqDist;

constexpr std::uint32_t kMergedColour = 0x9000FFFFu;
constexpr std::uint32_t kMarkColour = 0xAE000000u;
constexpr std::uint32_t kMarkPolygonColour = 0xFEFFFFFFu;
constexpr std::int32_t kMarkArm = 7;
constexpr std::uint32_t kOpenPairsMax = 3;
// The value written to a zone flag: 0 means no Shadow meets the cell's range, 1 that those meeting
// it are used or Hard, 15 that at least one is neither, and 31 that the axis has no group to read.
constexpr std::uint8_t kFlagFree = 15, kFlagUsed = 1, kFlagUnknown = 31;

CandidateG* Cand(EngineArena& a, Ref<CandidateG> r) { return a.At(r); }
ShadowG& ShadowAt(EngineArena& a, const RingCellG& cell) { return *a.At(Ref<ShadowG>(cell.shadow)); }
Box BoxOf(EngineArena& a, const CandidateG& c) { return LoadBox(a.At(Ref<Polygon>(c.polygon))); }
std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }
// Saturates instead of wrapping: 40000 becomes 32767. Box corners rely on it, since a wrapped
// minimum would land on the far side of its maximum.
std::int16_t Clamp16(std::int64_t v) { return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
// Strict on all four sides: the ranges [0, 10] and [10, 20] only touch and do not overlap.
bool Overlap(const Box& x, const Box& y) {
  return x.minX < y.maxX && x.maxX > y.minX && x.minY < y.maxY && x.maxY > y.minY;
}
void Join(Box& into, const Box& b) {
  if (b.minX < into.minX) into.minX = b.minX;
  if (b.maxX > into.maxX) into.maxX = b.maxX;
  if (b.minY < into.minY) into.minY = b.minY;
  if (b.maxY > into.maxY) into.maxY = b.maxY;
}
// Near the coordinate limits the box grows less on one side: a minX of -32760 widened by 20 stops
// at -32768.
Box Widened(const Box& b, std::int32_t by) {
  return Box{Clamp16(b.minX - by), Clamp16(b.minY - by), Clamp16(b.maxX + by), Clamp16(b.maxY + by)};
}
TrackG* FirstTrackG(EngineState& s) { return StateArena(s.core).At(FirstTrack<TrackG>(s.core)); }
TrackG* NextTrack(EngineArena& a, const TrackG& t) { return a.At(Ref<TrackG>(t.next)); }

// Where G keeps a pair's lists at a Candidate: its pair head (the assigned
// list is its accepted one).
struct PairLayoutG {
  using Link = PairG;
  using Candidate = CandidateG;
  using Track = TrackG;
  using Cluster = ClusterG;
  using Cell = TrackCellG;
  // The pair head is dereferenced without a null test, here and in CandidateAccepted, so both may
  // be used only on a Candidate that LocateCandidate has accepted.
  static LeRef<PairG>& CandidateOpen(EngineArena& a, CandidateG& c) { return a.At(PairHeadRef(c))->open; }
  static LeRef<PairG>& CandidateAccepted(EngineArena& a, CandidateG& c) { return a.At(PairHeadRef(c))->assigned; }
  // Read as unsigned, so that a squared distance of 2^31 or more still sorts after the smaller
  // ones.
  static std::int64_t Key(const PairG& p) { return static_cast<std::uint32_t>(p.key); }
  static bool Touching(const TrackG& t) { return (static_cast<std::uint32_t>(t.flags) & track_g::kTouching) != 0; }
  static std::uint8_t Exclusive(const TrackG& t) { return t.exclusive; }
};
using Pairs = tracklinks::LinksOf<PairLayoutG>;
using CandEnd = Pairs::CandidateEnd;
using TrackEnd = Pairs::TrackEnd;

Ref<ClusterG> ClustersOf(const EngineState& s) { return Ref<ClusterG>{static_cast<std::uint32_t>(s.trackClusters)}; }
void SetClusters(EngineState& s, Ref<ClusterG> r) { s.trackClusters = r.off; }

// A located Candidate that goes: its pairs leave their Tracks' lists (a
// Track's accepted count drops with it), its centre record goes back.
void DropLocated(CandidateG& c, EngineState& s) {
  EngineArena& a = StateArena(s.core);
  if (PairHeadG* h = a.At(PairHeadRef(c))) {
    // The walk follows nextOfCandidate while Detach takes the pair out of the Track's own list, so
    // the Candidate's list stays walkable to its end.
    for (PairG* p = a.At(Ref<PairG>(h->assigned)); p != nullptr; p = a.At(Ref<PairG>(p->nextOfCandidate))) {
      TrackG& t = TrackEnd::Of(a, *p);
      if (!Pairs::Detach<TrackEnd>(a, Pairs::TrackAccepted(t), *p)) continue;
      // An emptied list gives 0 and a plain count goes down by one, from 2 to 1 for example.
      // Values of kShared or more are not plain counts and stay as they are.
      if (!Ref<PairG>(Pairs::TrackAccepted(t))) t.accepted = 0;
      else if (t.accepted > 0 && t.accepted < match_g::kShared) t.accepted = static_cast<std::uint8_t>(t.accepted - 1);
    }
    for (PairG* p = a.At(Ref<PairG>(h->open)); p != nullptr; p = a.At(Ref<PairG>(p->nextOfCandidate))) {
      TrackG& t = TrackEnd::Of(a, *p);
      Pairs::Detach<TrackEnd>(a, Pairs::TrackOpen(t), *p);
    }
    // Given back only after both lists have been walked, because their heads are stored in this
    // cell.
    ArenaFree(a, FreeList::TopCell, PairHeadRef(c).off);
  }
  if (CentreF* centre = CentreOf(a, c)) ArenaFree(a, FreeList::TopPolygon, a.RefOf(centre).off);
  c.area = 0;
  c.pieces = Ref<PieceG>{};
  FreeCandidateG(c, s);
}

// The hooks through which the shared ghost stage works on engine G's records. It runs after
// LocateCandidate and GateTracks, so Drop goes through DropLocated: by then a Candidate owns a
// pair head and a centre record, and Tracks may hold pairs that name it.
struct GhostsG {
  using State = EngineState;
  using Group = ScanGroupG;
  static constexpr bool kOnceIsExactlyOne = true;
  static constexpr bool kAxesFromDescription = false;
  static LeRef<CandidateG>& CandidateList(State& s) { return CandidateListOf(s); }
  static Group* FirstGroup(State& s) { return ShadowGroupHead(s); }
  static Group* NextGroup(State& s, const Group& g) { return NextShadowGroup(s, g); }
  static std::uint8_t GroupKind(const Group& g) { return g.kind; }
  static void Drop(CandidateG& c, State& s) { DropLocated(c, s); }
};
using Ghosts = ringcand::RingGhostsOf<GhostsG>;

// The x (or y) of a box [lo, hi] near the active area's edges: pulled toward
// the edge the box reaches past the inner bound, never beyond half a unit
// from the box's middle.
std::int32_t EdgeCorrected(std::int32_t lo, std::int32_t hi, std::int32_t centre, std::int32_t inner0,
                           std::int32_t inner1, std::int32_t active0, std::int32_t active1, std::int32_t halfUnit,
                           std::int32_t u) {
  // The geometry's u/2; at u = 1 it is 0, so the pull's scale takes 1.
  const std::int64_t half = halfUnit > 0 ? halfUnit : 1;
  const std::int64_t x0 = lo, x1 = hi;
  // The low edge is tested first, so a box reaching past both inner bounds is pulled toward the
  // low one.
  if (lo < inner0) {
    std::int64_t x;
    if (lo > active0) {
      // The further the box reaches past the inner bound, the more its outer side weighs. With lo
      // 90, hi 130, inner0 100 and half 10, m is 100 and x is (90 * 200 + 130 * 100) / 300 = 103,
      // where the middle is 110. At m near 0 the result is close to the middle.
      const std::int64_t m = (inner0 - x0) * 100 / half;
      x = (x0 * (m + 100) + x1 * 100) / (m + 200);
    } else {
      // At or beyond the active area's edge the weights are fixed at 2 to 1, the same as m = 100
      // gives above.
      x = (x1 + 2 * x0) / 3;
    }
    // With lo 0, hi 30 and u 8 the pull gives 10, but the limit is (30 - 8) / 2 = 11, so 11 is
    // returned.
    const std::int64_t least = (x0 + x1 - u) / 2;
    return static_cast<std::int32_t>(x < least ? least : x);
  }
  // The mirror image of the low side: the weight moves to hi, and the limit is half a unit above
  // the middle.
  if (hi > inner1) {
    std::int64_t x;
    if (hi < active1) {
      const std::int64_t m = (x1 - inner1) * 100 / half;
      x = (x0 * 100 + x1 * (m + 100)) / (m + 200);
    } else {
      x = (x0 + 2 * x1) / 3;
    }
    const std::int64_t most = (x0 + x1 + u) / 2;
    return static_cast<std::int32_t>(x > most ? most : x);
  }
  // Only a box within both inner bounds keeps the centre found from the crossings; near an edge
  // the result comes from the box alone.
  return centre;
}

}  // namespace

// On success the Candidate owns a centre record and a pair head with two empty lists. On failure
// it owns neither and the low end is back where it was, so the caller can free it with
// FreeCandidateG alone. The caller must have settled the Candidate's misses before.
bool LocateCandidate(CandidateG& c, EngineState& s, const std::uint8_t* image) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  const std::uint32_t low = a.low;
  const Box box = BoxOf(a, c);
  const std::uint8_t* angles = image + static_cast<std::uint32_t>(core.angleIndexTable);
  const std::int32_t u = static_cast<std::uint8_t>(core.u);
  // 1. The rays of the strong Shadows used by this Candidate alone or of at most 3 beams.
  RayG* rays = nullptr;
  std::int32_t count = 0;
  bool full = false;
  ringcand::ForEachCell(a, c, [&](RingCellG& cell) {
    const ShadowG& sh = ShadowAt(a, cell);
    // A Shadow shared with other Candidates still gives a ray when its blockedCount is 3 or less;
    // a wide shared one would pull the centre toward a neighbour.
    if (full || !Closed(sh) || (sh.useCount != 1 && static_cast<std::uint16_t>(sh.blockedCount) > 3)) return;
    // The rays are handed on as one array starting at the first, so nothing else may take from the
    // low end during this walk. When the room runs out, the rays gathered so far are used.
    const std::uint32_t off = ArenaTakeLow(a, sizeof(RayG));
    if (off == 0) {
      full = true;
      return;
    }
    RayG& r = *a.At(Ref<RayG>{off});
    if (rays == nullptr) rays = &r;
    // A ray joins the middle of the Shadow's span at one outer side to the middle at the other: a
    // span from 10 to 20 on the first side starts it at 15.
    const std::int32_t m1 = (sh.low1 + sh.high1) / 2, m2 = (sh.low2 + sh.high2) / 2;
    std::int32_t x1, y1, x2, y2;
    if (ringcand::AlongY(sh)) {
      x1 = core.outerXb, y1 = m1, x2 = core.outerXa, y2 = m2;
    } else {
      x1 = m1, y1 = core.outerYa, x2 = m2, y2 = core.outerYb;
    }
    r.x1 = Low16(x1), r.y1 = Low16(y1), r.x2 = Low16(x2), r.y2 = Low16(y2);
    r.direction = ComputeAngle(x1 - x2, y1 - y2, angles);
    r.pad[0] = r.pad[1] = 0;
    ++count;
  });
  // 2. From the box's middle toward the weighted crossings. With fewer than
  // two rays the weight stays 15 as well, so a Candidate with a miss goes.
  std::int32_t cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
  const bool kept = count >= 2 ? ringcand::CrossingCentre(rays, count, box, u, c.misses != 0, cx, cy) : c.misses == 0;
  // The rays are given up here, ahead of the first return, so that a refused Candidate releases
  // them too. They must not be read below this line.
  a.low = low;
  if (!kept) return false;
  // 3. The pair head and the centre record.
  const std::uint32_t head = ArenaTake(a, FreeList::TopCell);
  if (head == 0) return false;
  const std::uint32_t rec = ArenaTake(a, FreeList::TopPolygon);
  if (rec == 0) {
    // The head goes back when the second record is missing; the Candidate does not refer to it
    // yet, so nobody else could return it.
    ArenaFree(a, FreeList::TopCell, head);
    return false;
  }
  PairHeadG& h = *a.At(Ref<PairHeadG>{head});
  h.assigned = Ref<PairG>{};
  h.open = Ref<PairG>{};
  // 4. Near the edges the centre moves toward the edge.
  const std::int32_t half = core.halfUnit;
  CentreF& centre = *a.At(Ref<CentreF>{rec});
  centre.x = Low16(EdgeCorrected(box.minX, box.maxX, cx, s.innerX0, s.innerX1, core.rowXMin, core.rowXMax, half, u));
  centre.y = Low16(EdgeCorrected(box.minY, box.maxY, cy, s.innerY0, s.innerY1, core.rowYMin, core.rowYMax, half, u));
  centre.width = Low16(box.maxX - box.minX);
  centre.height = Low16(box.maxY - box.minY);
  // The area is copied because the track assignment reads it from the centre record, next to the
  // width and height it is compared with.
  centre.area = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.area));
  // The Candidate gets its references only now that both records exist and are filled, which keeps
  // a refused one free of them.
  SetCentreRef(c, Ref<CentreF>{rec});
  SetPairHeadRef(c, Ref<PairHeadG>{head});
  return true;
}

void MergeCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  LeRef<CandidateG>& head = CandidateListOf(s);
  // 1. By ascending area (after equal areas), too many misses dropped: the
  // kept ones in list order, then a stable sort.
  LeRef<CandidateG>* at = &head;
  for (CandidateG* x = Cand(a, head); x != nullptr;) {
    CandidateG* next = Cand(a, x->next);
    // The half is rounded down: with 5 closed Shadows 2 misses are kept and 3 are too many, while
    // with a single closed one the first miss is enough to drop it.
    if (x->misses > x->closed / 2) {
      *at = Ref<CandidateG>(x->next);
      x->next = Ref<CandidateG>{};
      FreeCandidateG(*x, s);
    } else {
      at = &x->next;
    }
    x = next;
  }
  // The ascending order lets the next step look only at the Candidates behind x for a larger one
  // that contains it.
  head = SortList(
      a, Ref<CandidateG>(head), [](CandidateG & c) -> auto& { return c.next; },
      [](const CandidateG& q, const CandidateG& p) {
        return static_cast<std::uint32_t>(q.area) < static_cast<std::uint32_t>(p.area);
      });
  // 2. A Candidate without exclusive Shadows inside a much larger one that
  // shares its Shadows goes; the others are located. Later Candidates still
  // hold their areas. The dropped ones are unlinked behind the walk.
  at = &head;
  for (CandidateG* x = Cand(a, head); x != nullptr;) {
    CandidateG* next = Cand(a, x->next);
    x->exclusive = CountExclusiveG(a, *x);
    bool drop = false;
    if (x->exclusive == 0) {
      // Held in 64 bits so that doubling it cannot wrap; the comparison below is then made in 64
      // bits as well.
      const std::uint64_t area = x->area;
      for (CandidateG* y = next; y != nullptr && !drop && !steps.Spent(); y = Cand(a, y->next)) {
        steps.Spend(1);
        // A Candidate of area 100 goes only when a later one has an area above 200 and the two
        // share at least two Shadows.
        drop = static_cast<std::uint32_t>(y->area) > 2 * area && ringcand::CountSharedShadows(*x, *y, a) > 1;
      }
    }
    // Out of steps: as though its centre found no room.
    if (!drop && steps.Spent()) drop = true;
    if (!drop) {
      steps.Spend(kLocateSteps);
      drop = !LocateCandidate(*x, s, image);
    }
    if (drop) {
      // A refused Candidate holds no centre or pair head yet.
      *at = Ref<CandidateG>(x->next);
      FreeCandidateG(*x, s);
    } else {
      // The link moves on only past a kept Candidate. After a drop it stays, as it already points
      // to the next one.
      at = &x->next;
    }
    x = next;
  }
  DrawCandidatePolygons(s, kMergedColour, list);
}

// ---- the track gating -------------------------------------------------------

namespace {

// Pairs are carved from the frame's data bytes while a whole record fits,
// then from the 24-byte free list and the top end.
struct PairSource {
  // The unused stretch of the frame's data bytes; next is 0 when there is no frame data, and all
  // pairs then come from the arena. Pairs overwrite those bytes, so the readings must not be
  // needed any more once gating starts.
  std::uint32_t next, end;
  PairG* Take(EngineArena& a) {
    std::uint32_t off = 0;
    if (next != 0 && next + sizeof(PairG) <= end) {
      off = next;
      next += sizeof(PairG);
    } else {
      off = ArenaTake(a, FreeList::TopRecord24);
    }
    return off != 0 ? a.At(Ref<PairG>{off}) : nullptr;
  }
};

std::uint32_t PairCount(EngineArena& a, Ref<PairG> r) {
  std::uint32_t n = 0;
  for (PairG* p = a.At(r); p != nullptr; p = a.At(Ref<PairG>(p->nextOfTrack))) ++n;
  return n;
}

// Up to three open pairs, by ascending key; a nearer Candidate takes over the
// farthest pair's record.
void OfferPair(EngineArena& a, TrackG& t, CandidateG& c, std::uint32_t key, PairSource& src) {
  LeRef<PairG>& open = Pairs::TrackOpen(t);
  PairG* p = nullptr;
  // At most three pairs are in the list, so counting it anew for each offer stays cheap.
  if (PairCount(a, open) < kOpenPairsMax) {
    p = src.Take(a);
    if (p == nullptr) return;
  } else {
    PairG* last = a.At(Ref<PairG>(open));
    while (PairG* n = a.At(Ref<PairG>(last->nextOfTrack))) last = n;
    // An equal key does not displace the pair already there. With open keys 4, 9 and 25, an offer
    // of 16 takes over the record of 25, and an offer of 25 is turned away.
    if (key >= static_cast<std::uint32_t>(last->key)) return;
    // The record leaves the list before its key changes, since the list is kept sorted by that
    // key.
    Pairs::Detach<TrackEnd>(a, open, *last);
    p = last;
  }
  p->key = key;
  p->candidate = a.RefOf(&c);
  p->track = a.RefOf(&t);
  // Pairs enter their Candidates' lists only after the Track has seen all its offers. That is why
  // a taken-over record needs no unlinking at its former Candidate.
  p->nextOfCandidate = Ref<PairG>{};
  p->nextOfTrack = Ref<PairG>{};
  p->pad[0] = p->pad[1] = p->pad[2] = p->pad[3] = 0;
  Pairs::InsertByKey<TrackEnd>(a, open, *p);
}

// Centred on the predicted position, so Tracks are grouped by where they are expected in this
// frame.
Box ReachBox(const EngineState& s, const TrackG& t) {
  const std::int32_t r = s.clusterReach;
  return Box{Clamp16(t.predictedX - r), Clamp16(t.predictedY - r), Clamp16(t.predictedX + r),
             Clamp16(t.predictedY + r)};
}
Box BoxOfCluster(const ClusterG& k) { return Box{k.x0, k.y0, k.x1, k.y1}; }
void SetBox(ClusterG& k, const Box& b) { k.x0 = b.minX, k.x1 = b.maxX, k.y0 = b.minY, k.y1 = b.maxY; }

// The open list is sorted by ascending key, so its head is the nearest Candidate; the reference is
// null when the Track has no open pair.
Ref<PairG> BestPair(TrackG& t) { return Pairs::TrackOpen(t); }

// Out of steps: as though the cell found no room.
void InsertAssignment(EngineState& s, PairG& p, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  const std::uint32_t off = steps.Spent() ? 0 : ArenaTake(a, FreeList::TopCell);
  if (off == 0) return;
  AssignmentG& cell = *a.At(Ref<AssignmentG>{off});
  cell.pair = a.RefOf(&p);
  Le<std::uint32_t>* at = &s.trackAssignments;
  std::uint32_t walked = 0;
  // The new cell goes behind those with an equal key, so among equal distances the pair chosen
  // first also comes first.
  while (AssignmentG* x = a.At(Ref<AssignmentG>{static_cast<std::uint32_t>(*at)})) {
    if (static_cast<std::uint32_t>(a.At(Ref<PairG>(x->pair))->key) > static_cast<std::uint32_t>(p.key)) break;
    // The same pointer walks the list head and the cells' next fields, so next must stay a bare
    // 32-bit arena offset like trackAssignments.
    at = reinterpret_cast<Le<std::uint32_t>*>(&x->next);
    ++walked;
  }
  // The walk is charged after it ends: an insertion that uses up the steps is still completed, and
  // the next one is refused.
  steps.Spend(walked);
  cell.next = Ref<AssignmentG>{static_cast<std::uint32_t>(*at)};
  *at = off;
}

}  // namespace

// Puts t into the clusters it fits, by box and by velocity, merging them when there are several,
// or starts a new one. With clusters A = 1, 2 and B = 3 that both take Track 4, A becomes 4, 1, 2,
// 3 with a count of 4 and B's record is freed.
void JoinTrackCluster(TrackG& t, EngineState& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  const Box reach = ReachBox(s, t);
  const std::int64_t gate = static_cast<std::uint32_t>(s.clusterGate);
  ClusterG* taker = nullptr;
  Ref<ClusterG> prev{};
  // Out of steps: as though the Track's cell found no room (it steps alone),
  // or the clusters it has joined so far stay apart from the rest.
  for (Ref<ClusterG> kr = ClustersOf(s); kr && !steps.Spent();) {
    ClusterG& k = *a.At(kr);
    // Read before the cluster may be merged away and its record freed.
    const Ref<ClusterG> next = k.next;
    bool alike = false;
    steps.Spend(1);
    if (Overlap(reach, BoxOfCluster(k))) {
      steps.Spend(k.count);
      // One member moving alike is enough, so the first and last Tracks of a cluster may differ by
      // more than the gate.
      Pairs::ForEachClusterTrack(
          a, k, [&](TrackG& o) { alike = alike || SqDist(t.velocityX, t.velocityY, o.velocityX, o.velocityY) < gate; });
    }
    if (!alike) {
      prev = kr;
      kr = next;
      continue;
    }
    if (taker == nullptr) {
      const std::uint32_t cell = ArenaTake(a, FreeList::TopCell);
      if (cell == 0) return;
      TrackCellG& c = *a.At(Ref<TrackCellG>{cell});
      c.track = a.RefOf(&t);
      // Added at the front, which leaves the tail valid because a cluster in the list holds at
      // least one Track.
      c.next = Ref<TrackCellG>(k.tracks);
      k.tracks = Ref<TrackCellG>{cell};
      k.count = static_cast<std::uint16_t>(k.count + 1);
      Box b = BoxOfCluster(k);
      Join(b, reach);
      SetBox(k, b);
      taker = &k;
      prev = kr;
    } else {
      // A second cluster that takes it joins the first.
      Box b = BoxOfCluster(*taker);
      Join(b, BoxOfCluster(k));
      SetBox(*taker, b);
      // The whole list is hung behind the taker's tail without walking either. This needs tail to
      // name the last cell of both clusters; the Track's own cell is not added a second time.
      a.At(Ref<TrackCellG>(taker->tail))->next = Ref<TrackCellG>(k.tracks);
      taker->tail = Ref<TrackCellG>(k.tail);
      taker->count = static_cast<std::uint16_t>(taker->count + k.count);
      // prev is not advanced here: the cluster after the removed one now follows it directly.
      if (prev) a.At(prev)->next = next;
      else SetClusters(s, next);
      ArenaFree(a, FreeList::TopRecord24, kr.off);
    }
    kr = next;
  }
  if (taker != nullptr || steps.Spent()) return;
  const std::uint32_t off = ArenaTake(a, FreeList::TopRecord24);
  if (off == 0) return;
  const std::uint32_t cell = ArenaTake(a, FreeList::TopCell);
  if (cell == 0) {
    // A cluster is never left without a Track: when the cell is missing, the record goes back and
    // the Track belongs to no cluster.
    ArenaFree(a, FreeList::TopRecord24, off);
    return;
  }
  TrackCellG& c = *a.At(Ref<TrackCellG>{cell});
  c.track = a.RefOf(&t);
  c.next = Ref<TrackCellG>{};
  ClusterG& k = *a.At(Ref<ClusterG>{off});
  k = ClusterG{};
  SetBox(k, reach);
  k.count = 1;
  k.tracks = k.tail = Ref<TrackCellG>{cell};
  k.next = ClustersOf(s);
  SetClusters(s, Ref<ClusterG>{off});
}

void OrderClusterTracks(ClusterG& k, EngineArena& a) {
  // The best pair's key; without pairs after every other.
  auto key = [&](const TrackCellG& c) -> std::int64_t {
    const PairG* p = a.At(BestPair(*a.At(Ref<TrackG>(c.track))));
    // One above the largest 32-bit key, which is why the key function returns 64 bits.
    return p != nullptr ? std::int64_t{static_cast<std::uint32_t>(p->key)} : std::int64_t{UINT32_MAX} + 1;
  };
  // A stable merge sort: the order insertion after equal keys gives, however large the cluster.
  k.tracks = SortList(
      a, Ref<TrackCellG>(k.tracks), [](TrackCellG & c) -> auto& { return c.next; },
      [&](const TrackCellG& q, const TrackCellG& p) { return key(q) < key(p); });
  // The sort may have moved the last cell, so tail is found again to keep it naming the end of the
  // list.
  Ref<TrackCellG> last{};
  for (Ref<TrackCellG> r = k.tracks; r; r = a.At(r)->next) last = r;
  if (last) k.tail = last;
}

// Chooses pairs so that the cluster moves as one. Each Track in turn proposes the shift toward its
// nearest Candidate, and the proposal that most of the others can follow wins. Two Tracks may end
// up choosing the same Candidate; ApplyAssignments settles that.
void AssignCluster(ClusterG& k, EngineState& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  TrackCellG* first = a.At(Ref<TrackCellG>(k.tracks));
  if (first == nullptr) return;
  if (!Ref<TrackCellG>(first->next)) {
    if (PairG* p = a.At(BestPair(*a.At(Ref<TrackG>(first->track))))) InsertAssignment(s, *p, steps);
    return;
  }
  const std::int64_t gate = static_cast<std::uint32_t>(s.clusterGate);
  // Starts at -1 so that the count leaves out the proposing Track itself.
  std::int32_t others = -1;
  Pairs::ForEachClusterTrack(a, k, [&](TrackG&) { ++others; });
  // The other Track's pair whose motion deviates least from `want`, below the gate.
  auto follower = [&](TrackG& o, tracklinks::Shift want, std::int64_t& dev) -> PairG* {
    PairG* best = nullptr;
    for (PairG* p = a.At(BestPair(o)); p != nullptr; p = a.At(Ref<PairG>(p->nextOfTrack))) {
      const std::int64_t d = tracklinks::ShiftDiffSq(Pairs::ShiftToward(a, o, CandEnd::Of(a, *p)), want);
      // Ties: the smaller key, which the open list's order gives.
      if (d < gate && (best == nullptr || d < dev)) best = p, dev = d;
    }
    return best;
  };
  TrackG* winner = nullptr;
  std::int32_t bestCount = -1;
  std::int64_t bestSum = 0;
  // Out of steps: the Tracks tried so far choose.
  for (TrackCellG* cell = first; cell != nullptr && !steps.Spent(); cell = a.At(Ref<TrackCellG>(cell->next))) {
    steps.Spend(static_cast<std::uint32_t>(others + 1));
    TrackG& t = *a.At(Ref<TrackG>(cell->track));
    PairG* own = a.At(BestPair(t));
    // A Track without an open pair has no shift to propose, though it still counts among the
    // others.
    if (own == nullptr || Ref<PairG>(CandEnd::Accepted(a, CandEnd::Of(a, *own)))) continue;
    const tracklinks::Shift want = Pairs::ShiftToward(a, t, CandEnd::Of(a, *own));
    std::int32_t count = 0;
    std::int64_t sum = 0;
    Pairs::ForEachClusterTrack(a, k, [&](TrackG& o) {
      std::int64_t d = 0;
      if (&o != &t && follower(o, want, d) != nullptr) ++count, sum += d;
    });
    // More Tracks matched, then the smaller mean deviation (sums over equal counts).
    if (count > bestCount || (count == bestCount && sum < bestSum)) {
      winner = &t;
      bestCount = count;
      bestSum = sum;
    }
    // When all the others follow, the search ends, even though a later Track might reach the same
    // count with a smaller deviation.
    if (count == others) break;
  }
  if (winner == nullptr) return;
  PairG& own = *a.At(BestPair(*winner));
  const tracklinks::Shift want = Pairs::ShiftToward(a, *winner, CandEnd::Of(a, own));
  InsertAssignment(s, own, steps);
  Pairs::ForEachClusterTrack(a, k, [&](TrackG& o) {
    std::int64_t d = 0;
    if (&o == winner) return;
    // A Track with no pair within the gate of the common shift gets no assignment here, even if it
    // has a nearer Candidate in another direction.
    if (PairG* p = follower(o, want, d)) InsertAssignment(s, *p, steps);
  });
}

void ApplyAssignments(EngineState& s) {
  EngineArena& a = StateArena(s.core);
  const std::int64_t split = s.splitArea;
  const std::int32_t u = static_cast<std::uint8_t>(s.core.u);
  // 1. The chosen pairs, in key order, assigned at their Candidates.
  for (AssignmentG* x = a.At(Ref<AssignmentG>{static_cast<std::uint32_t>(s.trackAssignments)}); x != nullptr;
       x = a.At(Ref<AssignmentG>(x->next))) {
    PairG& p = *a.At(Ref<PairG>(x->pair));
    Pairs::AcceptAtCandidate(a, p, CandEnd::Of(a, p));
  }
  // 2. Each Candidate's first Track takes it; a large one is shared out.
  for (CandidateG* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    // Reads the pair head of each Candidate in the list, so all of them must have been located.
    PairG* firstPair = a.At(Ref<PairG>(CandEnd::Accepted(a, *c)));
    if (c->match == 0 || firstPair == nullptr) continue;
    TrackG& first = TrackEnd::Of(a, *firstPair);
    Pairs::AcceptAtTrack(a, *firstPair, first);
    if (c->match == 1) continue;
    const CentreF& centre = *CentreOf(a, *c);
    const std::int64_t area = centre.area, firstSize = static_cast<std::uint32_t>(first.area);
    const bool large = area > split && area > firstSize;
    // Up to about 5/4 of the Candidate's area may be filled by its Tracks. With area 1000 and a
    // first Track of 600, 1250 - 600 = 650 is left; a second Track of 400 fits and leaves 250.
    std::int64_t budget = large ? area / 4 * 5 - firstSize : 0;
    Box taken = Pairs::KeptBox(a, first);
    std::uint8_t n = 1;
    for (PairG* p = a.At(Ref<PairG>(firstPair->nextOfCandidate)); p != nullptr;) {
      // Read first, because Reopen takes p out of the list being walked.
      PairG* next = a.At(Ref<PairG>(p->nextOfCandidate));
      TrackG& t = TrackEnd::Of(a, *p);
      const std::int64_t size = static_cast<std::uint32_t>(t.area);
      bool shares = false;
      Box joined = taken;
      if (large && size < budget) {
        Join(joined, Pairs::KeptBox(a, t));
        // The sizes alone are not enough: the kept boxes of the Tracks together must also stay
        // less than one unit wider and higher than the Candidate.
        shares = joined.maxX - joined.minX < centre.width + u && joined.maxY - joined.minY < centre.height + u;
      }
      if (shares) {
        Pairs::AcceptAtTrack(a, *p, t);
        budget -= size;
        taken = joined;
        ++n;
      } else {
        // The refused pair becomes open again at the Candidate, and the mark tells the steps below
        // that this Track was turned away rather than unmatched.
        Pairs::Reopen<CandEnd>(a, *p);
        t.accepted = match_g::kRefused;
      }
      p = next;
    }
    // Replaces the number of Tracks that chose the Candidate by the number that really share it,
    // since the refused ones have left the list.
    c->match = n;
    // With two sharing Tracks, both get 2 combined with kShared in place of their own count, which
    // also keeps step 4 from giving them more Candidates.
    if (n > 1)
      for (PairG* p = a.At(Ref<PairG>(CandEnd::Accepted(a, *c))); p != nullptr;
           p = a.At(Ref<PairG>(p->nextOfCandidate)))
        TrackEnd::Of(a, *p).accepted = static_cast<std::uint8_t>(n | match_g::kShared);
  }
  // 3.
  Pairs::RepairClusterMatches(a, ClustersOf(s), static_cast<std::uint32_t>(s.clusterGate), u);
  // 4. A large touching Track also takes free Candidates its box still holds.
  for (TrackG* t = FirstTrackG(s); t != nullptr; t = NextTrack(a, *t)) {
    if (t->state >= track_g::kReleased) continue;
    PairG* own = a.At(Pairs::FirstAccepted(*t));
    if (own == nullptr || t->accepted >= match_g::kShared || !Pairs::FirstOpen(*t)) continue;
    const std::int64_t size = static_cast<std::uint32_t>(t->area);
    const std::int64_t ownArea = CentreOf(a, CandEnd::Of(a, *own))->area;
    // Only a Track that was larger than its present Candidate can be one contact broken into
    // pieces, so the others are passed over.
    if (size <= split || !PairLayoutG::Touching(*t) || ownArea >= size) continue;
    // The same 5/4 rule from the Track's side: a size of 800 with an own Candidate of 300 leaves
    // 800 / 4 * 5 - 300 = 700 for further pieces.
    std::int64_t budget = size / 4 * 5 - ownArea;
    // The limit is fixed while taken grows, so the accepted pieces together cannot spread beyond
    // the Track's kept box by more than one unit.
    const Box limit = Widened(Pairs::KeptBox(a, *t), u);
    Box taken = BoxOf(a, CandEnd::Of(a, *own));
    for (PairG* p = a.At(Pairs::FirstOpen(*t)); p != nullptr;) {
      // Read before an accepted pair moves from the Track's open list to its accepted one.
      PairG* next = a.At(Ref<PairG>(p->nextOfTrack));
      CandidateG& c = CandEnd::Of(a, *p);
      const std::int64_t area = CentreOf(a, c)->area;
      Box joined = taken;
      Join(joined, BoxOf(a, c));
      const bool within = joined.minX >= limit.minX && joined.maxX <= limit.maxX && joined.minY >= limit.minY &&
                          joined.maxY <= limit.maxY;
      if (c.match == match_g::kFree && area < budget && within) {
        Pairs::AcceptAtCandidate(a, *p, c);
        Pairs::AcceptAtTrack(a, *p, *t);
        budget -= area;
        taken = joined;
      }
      p = next;
    }
    // The counterpart of the marking in step 2: here one Track holds several Candidates, and each
    // of them carries the number of pieces.
    if (t->accepted >= 2)
      for (PairG* p = a.At(Pairs::FirstAccepted(*t)); p != nullptr; p = a.At(Ref<PairG>(p->nextOfTrack)))
        CandEnd::Of(a, *p).match = static_cast<std::uint8_t>(t->accepted | match_g::kShared);
  }
}

void GateTracks(EngineState& s, FrameSteps& steps) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  // 1.
  s.trackClusters = 0;
  s.trackAssignments = 0;
  const std::uint32_t data = Ref<std::uint8_t>(core.frameData).off;
  PairSource src{data, data + FrameDataLength<EngineG>(core)};
  const std::int64_t gate = static_cast<std::uint32_t>(s.pairGate);
  // 2. and 3.
  for (TrackG* t = FirstTrackG(s); t != nullptr; t = NextTrack(a, *t)) {
    // Cleared ahead of the released test, so that a released Track carries no match of an earlier
    // frame either.
    t->accepted = 0;
    t->acceptedPairs = 0;
    t->listOrRects = 0;
    if (t->state >= track_g::kReleased) continue;
    steps.Spend(kTrackSteps);
    JoinTrackCluster(*t, s, steps);
    const JumpG* second = a.At(Ref<JumpG>(t->pendingJump));
    // Out of steps: as though no further pair found room.
    for (CandidateG* c = Cand(a, CandidateListOf(s)); c != nullptr && !steps.Spent(); c = Cand(a, c->next)) {
      steps.Spend(kTestSteps);
      const CentreF& centre = *CentreOf(a, *c);
      // The jump's prediction is tried only when the Track's own is too far. With a gate of 2500,
      // a centre 60 away (3600) from the Track but 30 away from its jump is offered with the key
      // 900.
      std::int64_t key = SqDist(t->predictedX, t->predictedY, centre.x, centre.y);
      if (key >= gate) {
        if (second == nullptr) continue;
        key = SqDist(second->predictedX, second->predictedY, centre.x, centre.y);
        if (key >= gate) continue;
      }
      // The key is below the gate, which is itself a 32-bit value, so the cast loses nothing.
      OfferPair(a, *t, *c, static_cast<std::uint32_t>(key), src);
    }
    // The Track's choice of at most three is final here, so its pairs can now be entered at their
    // Candidates.
    for (PairG* p = a.At(Pairs::FirstOpen(*t)); p != nullptr; p = a.At(Ref<PairG>(p->nextOfTrack)))
      Pairs::InsertByKey<CandEnd>(a, CandEnd::Open(a, CandEnd::Of(a, *p)), *p);
  }
  // 4.
  for (ClusterG* k = a.At(ClustersOf(s)); k != nullptr; k = a.At(Ref<ClusterG>(k->next))) {
    OrderClusterTracks(*k, a);
    AssignCluster(*k, s, steps);
  }
  ApplyAssignments(s);
}

// ---- beams, zones and ghosts ------------------------------------------------

void MarkCandidateBeams(EngineState& s, const std::uint8_t* image) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  std::uint8_t* words = a.Base() + Ref<std::uint32_t>(core.beamWordsFirst).off;
  for (ScanGroupG* g = ShadowGroupHead(s); g != nullptr; g = NextShadowGroup(s, *g)) {
    ShadowG* first = FirstShadowOf(s, *g);
    const std::int32_t count = ShadowCountOf(*g);
    const std::uint8_t flags = g->flags;
    // Bit 0x04 is tested first, so a group with both bits set takes 9.
    const std::uint32_t n = (flags & 0x04) != 0 ? 9 : (flags & 0x02) != 0 ? 6 : 3;
    for (std::int32_t i = 0; i < count; ++i) {
      ShadowG& sh = first[i];
      // Works from the use counts as they stand before the ghost stage, so Shadows of a Candidate
      // dropped there have been marked as well.
      if (sh.useCount != 0) ringcand::MarkShadowRun(words, image, sh, g->firstRef, g->lastRef, n, OpenHigh(sh));
      sh.firstBeam = 0;
    }
  }
}

namespace {

// The flag of a cell's range [lo, hi] from a group's Shadows, walked on from `from`.
std::uint8_t RangeFlag(const ShadowG* sh, std::int32_t count, std::int32_t& from, std::int32_t lo, std::int32_t hi) {
  while (from < count && sh[from].high1 < lo && sh[from].high2 < lo) ++from;
  if (from >= count) return 0;
  const ShadowG& d = sh[from];
  if (d.low1 > hi && d.low2 > hi) return 0;
  auto free = [](const ShadowG& x) { return !Hard(x) && x.useCount == 0; };
  if (free(d)) return kFlagFree;
  // Looks ahead with its own index and leaves from alone, because the next cell may meet the same
  // Shadows.
  for (std::int32_t j = from + 1; j < count && !(sh[j].low1 > hi && sh[j].low2 > hi); ++j)
    if (free(sh[j])) return kFlagFree;
  return kFlagUsed;
}

// One merged area of Candidate boxes (low end, while marking the zones).
struct ZoneAreaG {
  // widened decides which areas merge, while box, without the reach, decides which cells are hit;
  // count is the number of Candidates merged in.
  Box widened, box;
  Le<std::uint16_t> count;
  std::uint8_t pad[2];
  LeRef<ZoneAreaG> next;
};
static_assert(sizeof(ZoneAreaG) == 24);

}  // namespace

void MarkZones(EngineState& s, const std::uint8_t* image, FrameSteps& steps) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  const std::uint32_t low = a.low;
  // 1.
  for (std::uint32_t f = Ref<std::uint8_t>(core.zoneFlagsFirst).off;
       f != 0 && f < Ref<std::uint8_t>(core.zoneFlagsEnd).off; ++f)
    a.Base()[f] = 0;
  const std::uint32_t cells = Ref<std::uint8_t>(core.zoneCellsFirst).off;
  const std::int32_t columns = core.zoneColumns, rows = core.zoneRows;
  auto cell = [&](std::int32_t k) -> ZoneCellG& {
    return *a.At(Ref<ZoneCellG>{cells + static_cast<std::uint32_t>(k) * 16u});
  };
  auto flag = [&](Ref<std::uint8_t> r) -> std::uint8_t& { return *a.At(r); };
  if (cells != 0 && image != nullptr) {
    // 2. Columns from the first axis-0 group, rows from the first axis-1
    // group when the device scans it.
    const ScanGroupG* g0 = a.At(Ref<ScanGroupG>{Ref<ScanGroup>(core.firstGroup[0]).off});
    const ScanGroupG* g1 = a.At(Ref<ScanGroupG>{Ref<ScanGroup>(core.firstGroup[1]).off});
    // A level word above the level the device scanned means there are no current Shadows for the
    // rows, so they are flagged unknown instead of empty.
    if (g1 != nullptr && static_cast<std::uint32_t>(g1->levelWord) > static_cast<std::uint32_t>(s.deviceLevel))
      g1 = nullptr;
    for (int axis = 0; axis < 2; ++axis) {
      const ScanGroupG* g = axis == 0 ? g0 : g1;
      const std::int32_t n = axis == 0 ? columns : rows;
      const ShadowG* sh = g != nullptr ? FirstShadowOf(s, *g) : nullptr;
      const std::int32_t count = g != nullptr ? ShadowCountOf(*g) : 0;
      std::int32_t from = 0;
      for (std::int32_t i = 0; i < n; ++i) {
        // The columns are read from the cells of the first row and the rows from those of the
        // first column: with 6 columns, row 2 is cell 12.
        ZoneCellG& c = cell(axis == 0 ? i : i * columns);
        std::uint8_t& f = flag(axis == 0 ? Ref<std::uint8_t>(c.columnFlag) : Ref<std::uint8_t>(c.rowFlag));
        if (g == nullptr) {
          f = kFlagUnknown;
          continue;
        }
        // A group without Shadows leaves the flag at the 0 written by the clearing above.
        if (sh == nullptr) continue;
        const scanimage::ZoneCellRecord& r = zonestatus::RecordOf(c, image);
        f = axis == 0 ? RangeFlag(sh, count, from, I16(r.left), I16(r.right))
                      : RangeFlag(sh, count, from, I16(r.top), I16(r.bottom));
      }
    }
  }
  // 4. The Candidate boxes widened by ClusterReach, merged into areas.
  s.candidateClusterMax = 0;
  ZoneAreaG* areas = nullptr;
  const std::int32_t reach = s.clusterReach;
  for (CandidateG* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    // Out of steps: as though its area found no room.
    if (steps.Spent()) continue;
    const Box box = BoxOf(a, *c), wide = Widened(box, reach);
    ZoneAreaG* into = nullptr;
    for (ZoneAreaG* z = areas; z != nullptr; z = a.At(Ref<ZoneAreaG>(z->next))) {
      steps.Spend(1);
      // Both boxes are widened, so they merge when less than twice the reach apart: with a reach
      // of 50, x ranges [0, 100] and [180, 250] become [-50, 150] and [130, 300] and overlap.
      if (Overlap(z->widened, wide)) {
        into = z;
        break;
      }
    }
    if (into == nullptr) {
      const std::uint32_t off = ArenaTakeLow(a, sizeof(ZoneAreaG));
      // Without room the Candidate is left out: it adds to no area and hits no cell.
      if (off == 0) continue;
      ZoneAreaG& z = *a.At(Ref<ZoneAreaG>{off});
      z.widened = wide, z.box = box, z.count = 1;
      z.pad[0] = z.pad[1] = 0;
      z.next = areas != nullptr ? a.RefOf(areas) : Ref<ZoneAreaG>{};
      areas = &z;
      continue;
    }
    Join(into->widened, wide);
    Join(into->box, box);
    into->count = static_cast<std::uint16_t>(into->count + 1);
    // It absorbs every other area it now overlaps.
    for (bool grew = true; grew && !steps.Spent();) {
      grew = false;
      ZoneAreaG* prev = nullptr;
      for (ZoneAreaG* z = areas; z != nullptr; z = a.At(Ref<ZoneAreaG>(z->next))) {
        steps.Spend(1);
        if (z == into || !Overlap(z->widened, into->widened)) {
          prev = z;
          continue;
        }
        Join(into->widened, z->widened);
        Join(into->box, z->box);
        into->count = static_cast<std::uint16_t>(into->count + z->count);
        // The absorbed area is only unlinked; its memory returns with the low end at the close of
        // the function.
        if (prev != nullptr) prev->next = Ref<ZoneAreaG>(z->next);
        else areas = a.At(Ref<ZoneAreaG>(z->next));
        grew = true;
        break;
      }
    }
  }
  for (ZoneAreaG* z = areas; z != nullptr; z = a.At(Ref<ZoneAreaG>(z->next)))
    if (z->count > s.candidateClusterMax) s.candidateClusterMax = z->count;
  // 5. Cells the unwidened boxes overlap are hit.
  if (cells != 0 && image != nullptr)
    for (ZoneAreaG* z = areas; z != nullptr; z = a.At(Ref<ZoneAreaG>(z->next)))
      for (std::int32_t k = 0; k < columns * rows; ++k) {
        ZoneCellG& c = cell(k);
        if (c.hits != 0) continue;
        const scanimage::ZoneCellRecord& r = zonestatus::RecordOf(c, image);
        // Ends the search for this area, which relies on the cells being stored by rows with
        // ascending top.
        if (I16(r.top) > z->box.maxY) break;
        // Inclusive on all sides, unlike Overlap: a cell that only touches the box is hit.
        if (I16(r.left) <= z->box.maxX && I16(r.right) >= z->box.minX && I16(r.bottom) >= z->box.minY) c.hits = 1;
      }
  // Gives back all the areas at once, so no reference to one may outlive this call.
  a.low = low;
}

void ScoreCandidates(EngineState& s) { Ghosts::ScoreCandidates(StateArena(s.core), s); }
void EliminateGhosts(EngineState& s) { Ghosts::EliminateGhosts(StateArena(s.core), s); }

void DrawCandidateMarks(EngineState& s, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel < 3) return;
  EngineArena& a = StateArena(s.core);
  for (CandidateG* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    const CentreF* centre = CentreOf(a, *c);
    if (centre == nullptr) continue;
    list->AddArm(centre->x, centre->y, kMarkArm, 0, -kMarkArm, 0, kMarkColour);
    list->AddArm(centre->x, centre->y, 0, kMarkArm, 0, -kMarkArm, kMarkColour);
  }
  // The list is passed on as one of the shared Candidate type by its offset alone, so CandidateG
  // must match that type in the fields the shared drawing reads.
  family2::DrawCandidateRegions(s.core, Ref<Candidate>{Ref<CandidateG>(CandidateListOf(s)).off}, kMarkPolygonColour,
                                *list);
}

// The order matters: GateTracks needs the centres and pair heads that MergeCandidates creates, and
// the ghost stage comes last because dropping a Candidate must also undo its Track pairs. One step
// allowance is shared, so a costly merge leaves less for the gating and the zones.
void ResolveCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  MergeCandidates(s, image, list, steps);
  GateTracks(s, steps);
  MarkCandidateBeams(s, image);
  MarkZones(s, image, steps);
  EliminateGhosts(s);
}

}  // namespace engine::g
