// Engine F's resolve stage: merging, placing, beam marking and ghost removal
// over the CandidateList that the candidate stage left.
#include "engine/f/ResolveF.h"

#include "device/ByteOrder.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/RingResolveOf.h"
#include "engine/stages/TrackLinksOf.h"
#include "engine/f/TrackF.h"
#include "engine/f/TracksF.h"

namespace engine::f {
namespace {

using namespace shadowf;

constexpr std::uint32_t kBeforeMergeColour = 0x90FFFF00u;
constexpr std::uint32_t kAfterMergeColour = 0x9000FFFFu;
constexpr int kMarkedBeside = 3;

// The gating's own allowance, in steps of about ten instructions: a Track
// measured against a Candidate (2), a link's shift tested against a
// hypothesis (5), a link list's entry walked (1), a cluster or one of its
// Tracks looked at as a Track joins (1), a comparison of a cluster's sort
// (2). Ten fingers take at most about 21,000; a faulty device's frame of
// random levels, hundreds of Tracks each linked to hundreds of Candidates,
// took 0.7 s. Once spent, no further link is made and no further cluster is
// joined or resolved: those Tracks miss the frame, as when no link finds
// room.
constexpr std::uint32_t kGateSteps = 1u << 18;
constexpr std::uint32_t kMeasureSteps = 2;
constexpr std::uint32_t kShiftSteps = 5;
constexpr std::uint32_t kCompareSteps = 2;

// The merge's and the placing's own allowances, in the same steps: a pair
// of Candidates looked at (1), a ring cell looked at against the other's
// ring when their Shadows are counted or merged (1); a Candidate placed by
// its ring's cells times the cells and the Candidates placed before it (its
// direction lines crossed pairwise, then the ghost removal's passes that
// score it against them) and the entries its sorted insertion passes (1).
// Ten fingers take at most about 12,000 and 13,000, 20 spots 23,000 and
// 14,000; a faulty device's frame leaves hundreds of Candidates with rings
// of dozens. Once the first is spent no further Candidate merges, once the
// second is no further Candidate is placed, as when its centre finds no
// room.
constexpr std::uint32_t kMergeSteps = 1u << 16;
constexpr std::uint32_t kPlaceSteps = 1u << 16;

CandidateF* Cand(EngineArena& a, Ref<CandidateF> r) { return a.At(r); }
ShadowF& ShadowAt(EngineArena& a, const RingCellF& cell) { return *a.At(Ref<ShadowF>(cell.shadow)); }
Box BoxOfCandidate(EngineArena& a, const CandidateF& c) { return LoadBox(a.At(Ref<Polygon>(c.polygon))); }

bool Inside(const Box& x, const Box& y) {
  return x.minX >= y.minX && x.maxX <= y.maxX && x.minY >= y.minY && x.maxY <= y.maxY;
}
bool Overlap(const Box& x, const Box& y) {
  return x.minX < y.maxX && x.maxX > y.minX && x.minY < y.maxY && x.maxY > y.minY;
}

void DrawPolygons(EngineState& s, std::uint32_t colour, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  EngineArena& a = StateArena(s.core);
  for (const CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    const Polygon* p = a.At(Ref<Polygon>(c->polygon));
    if (p == nullptr) continue;
    list->AddPolygon(
        Ref<PolygonVertex>(p->ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
        [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, colour);
  }
}


void DropAcceptedLinks(CandidateF& c, EngineArena& a);

std::uint32_t RingLength(EngineArena& a, const CandidateF& c) {
  std::uint32_t n = 0;
  ForEachCell(a, c, [&](RingCellF&) { ++n; });
  return n;
}

// The candidate's record, ring cells and Polygon back; it must be unlinked.
// A Candidate past the gating gives its centre record back too (its links
// go with the frame's top end).
void Remove(CandidateF& c, EngineState& s, bool gated) {
  EngineArena& a = StateArena(s.core);
  if (gated) {
    if (CentreF* centre = CentreOf(a, c)) ArenaFree(a, FreeList::TopPolygon, a.RefOf(centre).off);
    DropAcceptedLinks(c, a);
    c.area = 0;
    c.pieces = Ref<PieceF>{};
  }
  FreeCandidateF(c, s);
}

}  // namespace

std::uint8_t PlaceCandidate(CandidateF& c, EngineState& s, const std::uint8_t* image) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  const std::uint32_t low = a.low;
  const Box box = BoxOfCandidate(a, c);
  const std::uint8_t* angles = image + static_cast<std::uint32_t>(core.angleIndexTable);
  // 1. The direction lines of the ring's closed Shadows used by it alone or
  // of at most 3 beams.
  DirectionLineF* lines = nullptr;
  std::int32_t count = 0;
  ForEachCell(a, c, [&](RingCellF& cell) {
    const ShadowF& sh = ShadowAt(a, cell);
    if (!Closed(sh) || (sh.useCount != 1 && static_cast<std::uint16_t>(sh.blockedCount) > 3)) return;
    const std::uint32_t off = ArenaTakeLow(a, sizeof(DirectionLineF));
    if (off == 0) return;
    auto& l = *a.At(Ref<DirectionLineF>{off});
    if (lines == nullptr) lines = &l;
    const std::int32_t m1 = (sh.low1 + sh.high1) / 2, m2 = (sh.low2 + sh.high2) / 2;
    std::int32_t x1, y1, x2, y2;
    if (AlongY(sh)) {
      x1 = core.outerXb, y1 = m1, x2 = core.outerXa, y2 = m2;
    } else {
      x1 = m1, y1 = core.outerYa, x2 = m2, y2 = core.outerYb;
    }
    l.x1 = Low16(x1), l.y1 = Low16(y1), l.x2 = Low16(x2), l.y2 = Low16(y2);
    l.direction = ComputeAngle(x1 - x2, y1 - y2, angles);
    ++count;
  });
  // 2. The box's middle.
  std::int32_t cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
  // 3. Every crossing of two lines inside the box widened by u, weighted by
  // the angle between them.
  if (!ringcand::CrossingCentre(lines, count, box, static_cast<std::uint8_t>(core.u), c.misses != 0, cx, cy)) {
    a.low = low;
    return 0;
  }
  a.low = low;
  // 4. The centre record and an empty link header.
  const std::uint32_t rec = ArenaTake(a, FreeList::TopPolygon);
  if (rec == 0) return 0;
  const std::uint32_t header = ArenaTake(a, FreeList::TopCell);
  if (header == 0) {
    ArenaFree(a, FreeList::TopPolygon, rec);
    return 0;
  }
  CentreF& centre = *a.At(Ref<CentreF>{rec});
  centre.x = Low16(cx);
  centre.y = Low16(cy);
  centre.width = Low16(box.maxX - box.minX);
  centre.height = Low16(box.maxY - box.minY);
  centre.area = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.area));
  LinkHeaderF& h = *a.At(Ref<LinkHeaderF>{header});
  h.accepted = Ref<LinkF>{};
  h.open = Ref<LinkF>{};
  c.area = rec;
  c.pieces = Ref<PieceF>{header};
  return 1;
}

void MergeCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  FrameSteps merging{kMergeSteps}, placing{kPlaceSteps};
  MergeCandidates(s, image, list, merging, placing);
}

void MergeCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& merging,
                     FrameSteps& placing) {
  EngineArena& a = StateArena(s.core);
  LeRef<CandidateF>& head = CandidateListOf(s);
  DrawPolygons(s, kBeforeMergeColour, list);
  // 2. A Candidate of at most one exclusive Shadow merges into the first
  // other that holds its box, or overlaps it and shares enough Shadows.
  for (CandidateF* x = Cand(a, head); x != nullptr;) {
    CandidateF* next = Cand(a, x->next);
    x->exclusive = CountExclusiveF(a, *x);
    if (x->exclusive <= 1 && !merging.Spent()) {
      const Box bx = BoxOfCandidate(a, *x);
      const std::uint32_t cells = RingLength(a, *x);
      for (CandidateF* y = Cand(a, head); y != nullptr; y = Cand(a, y->next)) {
        if (y == x) continue;
        merging.Spend(1);
        if (merging.Spent()) break;
        const Box by = BoxOfCandidate(a, *y);
        bool merges = Inside(bx, by);
        if (!merges && Overlap(bx, by)) {
          merging.Spend(cells * RingLength(a, *y));
          if (merging.Spent()) break;
          const std::int32_t shared = CountSharedShadows(*x, *y, a) + 1;
          merges = shared >= x->closed || shared >= y->closed;
        } else if (merges) {
          merging.Spend(cells * RingLength(a, *y));
          if (merging.Spent()) break;
        }
        if (!merges) continue;
        MergeShadowRings(*x, *y, a);
        UnlinkCandidate(a, head, *x);
        FreeCandidateF(*x, s);
        break;
      }
    }
    x = next;
  }
  // 3. Culled and placed into a list rebuilt by ascending area.
  CandidateF* x = Cand(a, head);
  head = Ref<CandidateF>{};
  std::uint32_t placed = 0;
  while (x != nullptr) {
    CandidateF* next = Cand(a, x->next);
    const std::int32_t m = x->misses;
    bool place = false;
    if (m == 0) {
      place = true;
    } else {
      if (m == 1 && x->exclusive <= 2) x->exclusive = CountExclusiveF(a, *x);
      if (m == 1 && x->exclusive > 2) {
        place = true;
      } else if (m <= x->closed / 2) {
        x->exclusive = CountExclusiveF(a, *x);
        place = x->exclusive > m;
      }
    }
    if (place && !placing.Spent()) {
      const std::uint32_t cells = RingLength(a, *x);
      placing.Spend(cells * (cells + placed));
    }
    place = place && !placing.Spent();
    if (place && PlaceCandidate(*x, s, image) != 0) {
      const std::int32_t area = CentreOf(a, *x)->area;
      std::uint32_t passed = 0;
      LinkSorted(a, head, *x, [&](const CandidateF& y) {
        ++passed;
        return static_cast<std::int32_t>(CentreOf(a, y)->area) > area;
      });
      placing.Spend(passed);
      ++placed;
    } else {
      x->next = Ref<CandidateF>{};
      FreeCandidateF(*x, s);
    }
    x = next;
  }
  DrawPolygons(s, kAfterMergeColour, list);
}

void MarkShadowBeams(EngineState& s, const std::uint8_t* image) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  std::uint8_t* words = a.Base() + Ref<std::uint32_t>(core.beamWordsFirst).off;
  for (ScanGroup* g = ShadowGroupHead(s); g != nullptr; g = NextShadowGroup(s, *g)) {
    ShadowF* first = FirstShadowOf(s, *g);
    const std::int32_t n = ShadowCountOf(*g);
    // The reader checked the list from its head mark to its end mark.
    for (std::int32_t i = 0; i < n; ++i) {
      ShadowF& sh = first[i];
      if (sh.useCount != 0)
        ringcand::MarkShadowRun(words, image, sh, g->firstRef, g->lastRef, kMarkedBeside,
                                static_cast<std::uint8_t>(sh.flags) > kOpenHigh);
      sh.firstBeam = 0;
    }
  }
}

namespace {
// F's ghost removal: a Shadow of no user counts as used once; a ghost gives
// its centre record and accepted links back.
struct GhostsF {
  using State = EngineState;
  using Group = ScanGroup;
  static constexpr bool kOnceIsExactlyOne = false;
  static constexpr bool kAxesFromDescription = true;
  static LeRef<CandidateF>& CandidateList(State& s) { return CandidateListOf(s); }
  static Group* FirstGroup(State& s) { return ShadowGroupHead(s); }
  static Group* NextGroup(State& s, const Group& g) { return NextShadowGroup(s, g); }
  static std::uint8_t GroupKind(const Group& g) { return g.kind; }
  static void Drop(CandidateF& c, State& s) { Remove(c, s, true); }
  // A group left out this frame (every beam blocked) still counts: its axis
  // has no Shadow under the Candidate.
  static bool HasAxisGroup(const State& s, int axis) {
    return static_cast<bool>(Ref<engine::ScanGroup>(s.core.firstGroup[axis]));
  }
};
using Ghosts = ringcand::RingGhostsOf<GhostsF>;
}  // namespace

void ScoreCandidates(EngineState& s) { Ghosts::ScoreCandidates(StateArena(s.core), s); }
void EliminateGhosts(EngineState& s) { Ghosts::EliminateGhosts(StateArena(s.core), s); }

// ---- the track gating -------------------------------------------------------

namespace {

TrackF* TrackOf(EngineArena& a, Ref<TrackF> r) { return a.At(r); }
TrackF* FirstTrack(EngineState& s) { return StateArena(s.core).At(Ref<TrackF>{Ref<engine::Track>(s.core.tracks).off}); }

// Where F keeps a link's lists at a Candidate and what its key is.
struct LinkLayoutF {
  using Link = LinkF;
  using Candidate = CandidateF;
  using Track = TrackF;
  using Cluster = ClusterF;
  using Cell = TrackCellF;
  static LeRef<LinkF>& CandidateOpen(EngineArena& a, CandidateF& c) { return a.At(LinksRef(c))->open; }
  static LeRef<LinkF>& CandidateAccepted(EngineArena& a, CandidateF& c) { return a.At(LinksRef(c))->accepted; }
  static std::int64_t Key(const LinkF& l) { return static_cast<std::int32_t>(l.key); }
  static bool Touching(const TrackF& t) { return (static_cast<std::uint32_t>(t.flags) & track_f::kTouching) != 0; }
  static std::uint8_t Exclusive(const TrackF& t) { return t.exclusiveCount; }
};
using Links = tracklinks::LinksOf<LinkLayoutF>;
using CandidateEnd = Links::CandidateEnd;
using TrackEnd = Links::TrackEnd;
using tracklinks::Shift;
using tracklinks::ShiftDiffSq;

template <typename E>
void InsertByDistance(EngineArena& a, LeRef<LinkF>& head, LinkF& l) {
  Links::InsertByKey<E>(a, head, l);
}
template <typename E>
bool Detach(EngineArena& a, LeRef<LinkF>& head, LinkF& l) {
  return Links::Detach<E>(a, head, l);
}
template <typename E>
void Reopen(EngineArena& a, LinkF& l) {
  Links::Reopen<E>(a, l);
}
Box KeptBox(EngineArena& a, const TrackF& t) { return Links::KeptBox(a, t); }
Shift ShiftToward(EngineArena& a, const TrackF& t, const CandidateF& c) { return Links::ShiftToward(a, t, c); }
Ref<LinkF> FirstOpen(TrackF& t) { return Links::FirstOpen(t); }
Ref<LinkF> FirstAccepted(TrackF& t) { return Links::FirstAccepted(t); }
template <typename F>
void ForEachClusterTrack(EngineArena& a, const ClusterF& k, F f) {
  Links::ForEachClusterTrack(a, k, f);
}

// A ghost that goes takes its accepted links out of its Tracks' lists: a
// Track left without one counts as unmatched.
void DropAcceptedLinks(CandidateF& c, EngineArena& a) {
  for (LinkF* l = a.At(AcceptedLinksOf(c)); l != nullptr; l = a.At(Ref<LinkF>(l->nextOfCandidate))) {
    TrackF& t = TrackEnd::Of(a, *l);
    Detach<TrackEnd>(a, TrackEnd::Accepted(a, t), *l);
    if (!FirstAccepted(t)) t.accepted = 0;
  }
  SetAcceptedLinks(c, Ref<LinkF>{});
}

}  // namespace

void AcceptLinkAtCandidate(LinkF& link, CandidateF& owner, EngineArena& arena) {
  Links::AcceptAtCandidate(arena, link, owner);
}
void AcceptLinkAtTrack(LinkF& link, TrackF& owner, EngineArena& arena) { Links::AcceptAtTrack(arena, link, owner); }

LinkF* AddLink(std::int32_t distance, TrackF& t, CandidateF& c, EngineState& s) {
  EngineArena& a = StateArena(s.core);
  const std::uint32_t off = ArenaTake(a, FreeList::TopRecord24);
  if (off == 0) return nullptr;
  LinkF& l = *a.At(Ref<LinkF>{off});
  l.key = distance;
  l.candidate = a.RefOf(&c);
  l.track = a.RefOf(&t);
  l.nextOfCandidate = l.nextOfTrack = l.nextOfFrame = Ref<LinkF>{};
  InsertByDistance<CandidateEnd>(a, CandidateEnd::Open(a, c), l);
  InsertByDistance<TrackEnd>(a, TrackEnd::Open(a, t), l);
  return &l;
}

void LinkCandidates(TrackF& t, EngineState& s, FrameSteps& steps, std::uint32_t tracksBefore) {
  EngineArena& a = StateArena(s.core);
  // A link's sorted insertion walks at most the Track's links so far and
  // one link of each Track before it at the Candidate.
  const std::uint32_t left = steps.Left();
  std::uint32_t spent = 0, made = 0;
  const std::int64_t far = static_cast<std::uint32_t>(s.resolveFarSq);
  const JumpF* j = a.At(Ref<JumpF>(t.jump));
  for (CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    spent += kMeasureSteps;
    if (spent >= left) break;
    const CentreF& centre = *CentreOf(a, *c);
    const std::int64_t d = SqDist(centre.x, centre.y, t.predictedX, t.predictedY);
    if (d < far || (j != nullptr && SqDist(centre.x, centre.y, j->x, j->y) < far)) {
      spent += made++ + tracksBefore;
      AddLink(Clamp32(d), t, *c, s);
    }
  }
  steps.Spend(spent);
}

void AddToCluster(TrackF& t, EngineState& s, Ref<ClusterF>& clusters, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  const std::int32_t r = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.thousandUnit));
  const Box box{Clamp16(t.predictedX - r), Clamp16(t.predictedY - r), Clamp16(t.predictedX + r),
                Clamp16(t.predictedY + r)};
  const std::int64_t near = static_cast<std::uint32_t>(s.resolveNearSq);
  auto grow = [](ClusterF& k, const Box& b) {
    if (b.minX < k.minX) k.minX = static_cast<std::int16_t>(b.minX);
    if (b.maxX > k.maxX) k.maxX = static_cast<std::int16_t>(b.maxX);
    if (b.minY < k.minY) k.minY = static_cast<std::int16_t>(b.minY);
    if (b.maxY > k.maxY) k.maxY = static_cast<std::int16_t>(b.maxY);
  };
  ClusterF* taker = nullptr;
  Ref<ClusterF> prev{};
  // A cluster looked at (1), each of its Tracks compared (1); once the steps
  // are spent the Track joins none, as when no cell finds room.
  std::uint32_t spent = 0;
  for (Ref<ClusterF> kr = clusters; kr;) {
    ClusterF& k = *a.At(kr);
    const Ref<ClusterF> next = k.next;
    const Box kb{k.minX, k.minY, k.maxX, k.maxY};
    bool alike = false;
    ++spent;
    if (Overlap(box, kb))
      ForEachClusterTrack(a, k, [&](TrackF& u) {
        ++spent;
        alike = alike || SqDist(t.velocityX, t.velocityY, u.velocityX, u.velocityY) < near;
      });
    if (spent >= steps.Left()) {
      steps.Spend(steps.Left());
      return;
    }
    if (!alike) {
      prev = kr;
      kr = next;
      continue;
    }
    if (taker == nullptr) {
      const std::uint32_t cell = ArenaTake(a, FreeList::TopCell);
      if (cell == 0) return;
      TrackCellF& c = *a.At(Ref<TrackCellF>{cell});
      c.track = a.RefOf(&t);
      c.next = Ref<TrackCellF>{};
      a.At(Ref<TrackCellF>(k.last))->next = Ref<TrackCellF>{cell};
      k.last = Ref<TrackCellF>{cell};
      grow(k, box);
      taker = &k;
      prev = kr;
    } else {
      // A second cluster that takes it joins the first.
      grow(*taker, kb);
      a.At(Ref<TrackCellF>(taker->last))->next = Ref<TrackCellF>(k.tracks);
      taker->last = Ref<TrackCellF>(k.last);
      if (prev) a.At(prev)->next = next;
      else clusters = next;
      ArenaFree(a, FreeList::TopRecord24, kr.off);
    }
    kr = next;
  }
  steps.Spend(spent);
  if (taker != nullptr) return;
  const std::uint32_t off = ArenaTake(a, FreeList::TopRecord24);
  if (off == 0) return;
  const std::uint32_t cell = ArenaTake(a, FreeList::TopCell);
  if (cell == 0) {
    ArenaFree(a, FreeList::TopRecord24, off);
    return;
  }
  TrackCellF& c = *a.At(Ref<TrackCellF>{cell});
  c.track = a.RefOf(&t);
  c.next = Ref<TrackCellF>{};
  ClusterF& k = *a.At(Ref<ClusterF>{off});
  k = ClusterF{};
  k.minX = static_cast<std::int16_t>(box.minX), k.maxX = static_cast<std::int16_t>(box.maxX);
  k.minY = static_cast<std::int16_t>(box.minY), k.maxY = static_cast<std::int16_t>(box.maxY);
  k.tracks = k.last = Ref<TrackCellF>{cell};
  k.next = clusters;
  clusters = Ref<ClusterF>{off};
}

void SortClusterTracks(ClusterF& k, EngineArena& a, FrameSteps& steps) {
  TrackCellF* cell = a.At(Ref<TrackCellF>(k.tracks));
  if (cell == nullptr || !Ref<TrackCellF>(cell->next)) return;
  // An insertion sort: at most every pair compared. Beyond the steps left
  // the cluster keeps its order and is not resolved.
  std::uint64_t cells = 0;
  for (const TrackCellF* c = cell; c != nullptr; c = a.At(Ref<TrackCellF>(c->next))) ++cells;
  const std::uint64_t cost = cells * (cells - 1) / 2 * kCompareSteps;
  if (cost >= steps.Left()) {
    steps.Spend(steps.Left());
    return;
  }
  steps.Spend(static_cast<std::uint32_t>(cost));
  // The nearest link's distance; without links after every other.
  auto key = [&](const TrackCellF& c) -> std::int64_t {
    const LinkF* l = a.At(FirstOpen(*a.At(Ref<TrackF>(c.track))));
    return l != nullptr ? std::int64_t{static_cast<std::int32_t>(l->key)} : std::int64_t{INT32_MAX} + 1;
  };
  k.last = tracklinks::SortCellsByKey(k.tracks, a, key);
}

namespace {
void InsertFrameLink(EngineArena& a, Ref<LinkF>& frame, LinkF& l) {
  LeRef<LinkF> head{};
  head = frame;
  LeRef<LinkF>* at = &head;
  while (LinkF* x = a.At(Ref<LinkF>(*at))) {
    if (static_cast<std::int32_t>(x->key) > static_cast<std::int32_t>(l.key)) break;
    at = &x->nextOfFrame;
  }
  l.nextOfFrame = Ref<LinkF>(*at);
  *at = a.RefOf(&l);
  frame = head;
}

// The other Track's link whose shift lies nearest `want`, below the coherence bound.
LinkF* ContributingLink(EngineArena& a, TrackF& u, Shift want, std::int64_t near, std::int64_t& diff) {
  LinkF* best = nullptr;
  for (LinkF* l = a.At(FirstOpen(u)); l != nullptr; l = a.At(Ref<LinkF>(l->nextOfTrack))) {
    const std::int64_t d = ShiftDiffSq(ShiftToward(a, u, CandidateEnd::Of(a, *l)), want);
    if (d >= near) continue;
    // Ties: the Candidate nearer the Track's prediction, which the open list's order already gives.
    if (best == nullptr || d < diff) {
      best = l;
      diff = d;
    }
  }
  return best;
}
}  // namespace

void ResolveClusterLinks(ClusterF& k, EngineState& s, Ref<LinkF>& frame, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  TrackCellF* first = a.At(Ref<TrackCellF>(k.tracks));
  if (first == nullptr || steps.Spent()) return;
  if (!Ref<TrackCellF>(first->next)) {
    if (LinkF* l = a.At(FirstOpen(*a.At(Ref<TrackF>(first->track))))) InsertFrameLink(a, frame, *l);
    return;
  }
  // Every hypothesis walks the other Tracks' links, so the cluster costs its
  // Tracks times its links; beyond the steps left it is not resolved.
  std::uint64_t tracks = 0, links = 0;
  ForEachClusterTrack(a, k, [&](TrackF& t) {
    ++tracks;
    for (const LinkF* l = a.At(FirstOpen(t)); l != nullptr; l = a.At(Ref<LinkF>(l->nextOfTrack))) ++links;
  });
  const std::uint64_t cost = (tracks + 1) * links * kShiftSteps;
  if (cost >= steps.Left()) {
    steps.Spend(steps.Left());
    return;
  }
  steps.Spend(static_cast<std::uint32_t>(cost));
  const std::int64_t near = static_cast<std::uint32_t>(s.resolveNearSq);
  // Most contributions, then the smallest summed (so mean) difference; the
  // first hypothesis in cluster order wins ties.
  TrackF* winner = nullptr;
  std::int32_t bestCount = -1;
  std::int64_t bestSum = 0;
  ForEachClusterTrack(a, k, [&](TrackF& t) {
    LinkF* l = a.At(FirstOpen(t));
    if (l == nullptr || Ref<LinkF>(CandidateEnd::Accepted(a, CandidateEnd::Of(a, *l)))) return;
    const Shift want = ShiftToward(a, t, CandidateEnd::Of(a, *l));
    std::int32_t count = 0;
    std::int64_t sum = 0;
    ForEachClusterTrack(a, k, [&](TrackF& u) {
      std::int64_t d = 0;
      if (&u != &t && ContributingLink(a, u, want, near, d) != nullptr) ++count, sum += d;
    });
    if (count > bestCount || (count == bestCount && sum < bestSum)) {
      winner = &t;
      bestCount = count;
      bestSum = sum;
    }
  });
  if (winner == nullptr) return;
  LinkF& own = *a.At(FirstOpen(*winner));
  const Shift want = ShiftToward(a, *winner, CandidateEnd::Of(a, own));
  InsertFrameLink(a, frame, own);
  ForEachClusterTrack(a, k, [&](TrackF& u) {
    std::int64_t d = 0;
    if (&u == winner) return;
    if (LinkF* l = ContributingLink(a, u, want, near, d)) InsertFrameLink(a, frame, *l);
  });
}

void RepairClusterMatches(EngineState& s, Ref<ClusterF> clusters) {
  Links::RepairClusterMatches(StateArena(s.core), clusters, static_cast<std::uint32_t>(s.resolveNearSq),
                              static_cast<std::uint8_t>(s.core.u));
}

void CommitMatches(EngineState& s, Ref<LinkF> frame, Ref<ClusterF> clusters) {
  EngineArena& a = StateArena(s.core);
  const std::uint32_t pieceArea = s.pieceArea;
  const std::int32_t u = static_cast<std::uint8_t>(s.core.u);
  // 1. The frame's links accepted by their Candidates.
  for (LinkF* l = a.At(frame); l != nullptr; l = a.At(Ref<LinkF>(l->nextOfFrame)))
    AcceptLinkAtCandidate(*l, CandidateEnd::Of(a, *l), a);
  // 2. Each Candidate by the number of Tracks that want it.
  for (CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    LinkF* firstLink = a.At(Ref<LinkF>(CandidateEnd::Accepted(a, *c)));
    if (c->match == 0 || firstLink == nullptr) continue;
    TrackF& first = TrackEnd::Of(a, *firstLink);
    AcceptLinkAtTrack(*firstLink, first, a);
    if (c->match == 1) continue;
    const CentreF& centre = *CentreOf(a, *c);
    const std::int64_t area = centre.area, firstArea = static_cast<std::uint32_t>(first.area);
    const bool large = area > pieceArea && area > firstArea;
    std::int64_t budget = large ? area / 4 * 5 - firstArea : 0;
    const Box fk = KeptBox(a, first);
    std::uint8_t taken = 1;
    for (LinkF* l = a.At(Ref<LinkF>(firstLink->nextOfCandidate)); l != nullptr;) {
      LinkF* next = a.At(Ref<LinkF>(l->nextOfCandidate));
      TrackF& t = TrackEnd::Of(a, *l);
      const std::int64_t ta = static_cast<std::uint32_t>(t.area);
      bool shares = false;
      if (large && ta < budget) {
        const Box k = KeptBox(a, t);
        const std::int32_t w = (k.maxX > fk.maxX ? k.maxX : fk.maxX) - (k.minX < fk.minX ? k.minX : fk.minX);
        const std::int32_t h = (k.maxY > fk.maxY ? k.maxY : fk.maxY) - (k.minY < fk.minY ? k.minY : fk.minY);
        shares = w < centre.width + u && h < centre.height + u;
      }
      if (shares) {
        AcceptLinkAtTrack(*l, t, a);
        budget -= ta;
        ++taken;
      } else {
        Reopen<CandidateEnd>(a, *l);
        t.accepted = match_f::kRefused;
      }
      l = next;
    }
    c->match = taken;
    if (taken > 1)
      for (LinkF* l = a.At(Ref<LinkF>(CandidateEnd::Accepted(a, *c))); l != nullptr;
           l = a.At(Ref<LinkF>(l->nextOfCandidate)))
        TrackEnd::Of(a, *l).accepted = static_cast<std::uint8_t>(taken | match_f::kShared);
  }
  // 3.
  RepairClusterMatches(s, clusters);
  // 4. A large Track also takes the free Candidates its kept box, moved
  // toward its Candidate, overlaps.
  for (TrackF* t = FirstTrack(s); t != nullptr; t = TrackOf(a, t->next)) {
    LinkF* l = a.At(FirstAccepted(*t));
    if (l == nullptr || t->accepted >= match_f::kShared || !FirstOpen(*t)) continue;
    const CandidateF& own = CandidateEnd::Of(a, *l);
    const std::int64_t area = static_cast<std::uint32_t>(t->area);
    if (area <= std::int64_t{pieceArea} || area <= CentreOf(a, own)->area) continue;
    const Shift sh = ShiftToward(a, *t, own);
    Box k = KeptBox(a, *t);
    k.minX += sh.x, k.maxX += sh.x, k.minY += sh.y, k.maxY += sh.y;
    for (LinkF* o = a.At(FirstOpen(*t)); o != nullptr;) {
      LinkF* next = a.At(Ref<LinkF>(o->nextOfTrack));
      CandidateF& c = CandidateEnd::Of(a, *o);
      if (c.match == match_f::kFree && Overlap(BoxOfCandidate(a, c), k)) {
        AcceptLinkAtCandidate(*o, c, a);
        AcceptLinkAtTrack(*o, *t, a);
      }
      o = next;
    }
    if (t->accepted >= 2)
      for (LinkF* x = a.At(FirstAccepted(*t)); x != nullptr; x = a.At(Ref<LinkF>(x->nextOfTrack)))
        CandidateEnd::Of(a, *x).match = static_cast<std::uint8_t>(t->accepted | match_f::kShared);
  }
}

void GateTracks(EngineState& s) {
  FrameSteps steps{kGateSteps};
  GateTracks(s, steps);
}

void GateTracks(EngineState& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  // 1.
  Ref<ClusterF> clusters{};
  Ref<LinkF> frame{};
  std::uint32_t linked = 0;
  // 2.
  for (TrackF* t = FirstTrack(s); t != nullptr; t = TrackOf(a, t->next)) {
    if (t->state >= track_f::kLifted) continue;
    t->accepted = 0;
    t->acceptedPairs = 0;
    t->listOrRects = 0;
    AddToCluster(*t, s, clusters, steps);
    LinkCandidates(*t, s, steps, linked++);
  }
  // 3.
  for (ClusterF* k = a.At(clusters); k != nullptr; k = a.At(Ref<ClusterF>(k->next))) {
    if (steps.Spent()) break;
    SortClusterTracks(*k, a, steps);
    ResolveClusterLinks(*k, s, frame, steps);
  }
  // 4.
  CommitMatches(s, frame, clusters);
  // 5. The open links go; a Candidate keeps its accepted links in place of the header.
  for (TrackF* t = FirstTrack(s); t != nullptr; t = TrackOf(a, t->next)) {
    if (t->state >= track_f::kLifted) continue;
    for (Ref<LinkF> r = FirstOpen(*t); r;) {
      const Ref<LinkF> next = a.At(r)->nextOfTrack;
      ArenaFree(a, FreeList::TopRecord24, r.off);
      r = next;
    }
    t->listOrRects = 0;
  }
  for (CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    const Ref<LinkHeaderF> h = LinksRef(*c);
    const Ref<LinkF> accepted = a.At(h)->accepted;
    ArenaFree(a, FreeList::TopCell, h.off);
    SetAcceptedLinks(*c, accepted);
  }
  for (ClusterF* k = a.At(clusters); k != nullptr;) {
    ClusterF* next = a.At(Ref<ClusterF>(k->next));
    for (Ref<TrackCellF> r = k->tracks; r;) {
      const Ref<TrackCellF> n = a.At(r)->next;
      ArenaFree(a, FreeList::TopCell, r.off);
      r = n;
    }
    ArenaFree(a, FreeList::TopRecord24, a.RefOf(k).off);
    k = next;
  }
}

void ResolveCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  MergeCandidates(s, image, list);
  GateTracks(s);
  MarkShadowBeams(s, image);
  EliminateGhosts(s);
}

}  // namespace engine::f
