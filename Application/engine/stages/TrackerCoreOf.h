// The third family's tracker core (engine C's, which engine E runs with its
// own pairing): the update of matched Tracks, the touch-down and state
// rules, the pen filter over every Track, the ids from the free-id ring and
// the ageing. Pairing and assignment are the policy's.
//
// Besides what TrackerOf.h reads (State, Track, Lengths, Core, the pair
// window, the unmatched and update rules), the policy P names:
//   PairTracks(f)              pairs and assigns the frame's candidates
//   kDropsShadowsBeforePairing the frame's Shadows go before the pairs (E) or
//                              live on through the pairing (C relocates in them)
//   kRestartsPenUntilDown      a matched Track never down restarts its pen there too
//   QuickDown(st)              the quick touch-down option
//   Filter, Distances(st)      the pen's rules and distances
//   TakeId(st), ReturnId(st, id)  the free-id ring
//   DrawTracks(st, list)       the drawing after the ids
#pragma once
#include "engine/stages/FreeIdRing.h"
#include "engine/stages/PointFilterOf.h"
#include "engine/stages/TrackerOf.h"

namespace engine {
namespace {

constexpr std::uint16_t kYoungDownMs = 20;
constexpr std::uint16_t kYoungSingleAxisMs = 60;

// The third family's gate: min(15u, 8 x speed), widened while the Track has
// fewer than 5 hits, plus 4u on each axis around the prediction.
inline PairWindow SpeedWindow(const TrackHead& h, std::int32_t fifteen, std::int32_t four) {
  std::int32_t g = 8 * std::int32_t{static_cast<std::uint16_t>(h.speed)};
  if (g > fifteen) g = fifteen;
  const std::int32_t hits = h.matches;
  if (hits < 5) g = (g + (4 - hits) * fifteen / 4) / 2;
  PairWindow w;
  w.gate = g + four;
  w.gateX = w.fromX = h.predictedX;
  w.gateY = w.fromY = h.predictedY;
  return w;
}

// Assignment step 2 of the third family: a touching Track takes its nearest
// candidate from the holder when the holder has a free one beyond a third of
// the distance, or when it is clearly older and more exclusive than a weak holder.
template <typename P>
void StealOnExclusive(TrackFrame<P>& f, std::uint32_t limitSq) {
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    const TrackHead& h = t->head;
    if (h.state != track_state::kDownWithId || !IsUnmatched(f, *t)) continue;
    Pair* n = f.Head(*t);
    if (n == nullptr) continue;
    TouchCandidate& c = f.CandOf(*n);
    if (f.IsFree(c)) continue;
    auto& holder = *f.Holder(c);
    const std::uint32_t third = static_cast<std::uint32_t>(n->distanceSq) / 3;
    const Pair* hn = f.Head(holder);
    if (hn != nullptr && static_cast<std::uint32_t>(hn->distanceSq) > third)
      for (Pair* q = f.Head(holder); q != nullptr; q = f.NextOfTrack(*q))
        if (f.IsFree(f.CandOf(*q))) {
          f.MoveTo(holder, f.CandOf(*q));
          f.Assign(*t, c);
          break;
        }
    if (!IsUnmatched(f, *t)) continue;
    const TrackHead& o = holder.head;
    if (third <= limitSq && h.age / 2 > o.age && h.candidateExclusive > o.candidateExclusive &&
        o.candidateExclusive < 3) {
      f.Unassign(holder);
      f.Assign(*t, c);
    }
  }
}

inline bool GoesDownCore(const TrackHead& h, bool quick) {
  const std::uint8_t ex = h.candidateExclusive, kind = h.candidateMisses, hits = h.matches;
  const std::uint16_t age = h.age;
  if (quick) {
    if (kind == 0) return true;
    if (kind < kCrossingMisses) return age > kYoungDownMs && hits > 2;
    return age > kYoungSingleAxisMs && hits > 5;
  }
  if (kind == 0) return ex > 2 || (hits > 3 && age > kYoungDownMs);
  if (kind < kCrossingMisses && ex >= 5) return true;
  return hits > 3 && ex > 2 && (kind < kCrossingMisses || age > kYoungSingleAxisMs);
}

// A matched Track's confirmation, down flag and state.
template <typename P>
void UpdateTrackStateCore(TrackFrame<P>& f, typename P::Track& t) {
  TrackHead& h = t.head;
  const EngineStateCore& s = f.s;
  const bool quick = P::QuickDown(f.st);
  if (h.state == track_state::kNew && (quick || (h.matches > 1 && (h.age > kYoungDownMs || h.matches > 2))))
    h.state = track_state::kConfirmed;
  const std::uint32_t hold = s.deadContactTime;
  const std::uint16_t flags = h.flags;
  if ((flags & kTrackDown) == 0) {
    if ((hold == 0 || h.stillTime < hold) && AreaFits(s, t.tail.area) && h.candidateExclusive != 0 &&
        GoesDownCore(h, quick))
      h.flags = static_cast<std::uint16_t>(flags | kTrackDown);
  } else if ((hold != 0 && h.stillTime >= hold) || (h.state != track_state::kNew && !AreaFits(s, t.tail.area))) {
    h.flags = static_cast<std::uint16_t>(flags & ~kTrackDown);
  }
  if (h.state == track_state::kConfirmed && IsDown(h)) h.state = track_state::kDown;
  else if ((h.state == track_state::kDown || h.state == track_state::kDownWithId) && !IsDown(h))
    h.state = track_state::kLifted;
}

// A Track never down restarts its pen at its new centre with it.
template <typename P>
void RestartPens(TrackFrame<P>& f) {
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    FilterBlock* b = f.a.At(Ref<FilterBlock>(t->tail.filter));
    if (b == nullptr || f.Match(*t) == nullptr || static_cast<std::uint16_t>(t->head.flags) != 0) continue;
    const std::int16_t x = t->head.currentX, y = t->head.currentY;
    b->ax = b->bx = b->ex = b->tx = x;
    b->ay = b->by = b->ey = b->ty = y;
    b->sx = x;
    b->sy = y;
    b->limit = 0;
    b->n = 1;
    b->tau = 0;
    b->moving = 0;
  }
}

// While the ring holds ids: the state-2 Track with the largest exclusive
// count (then the largest area, then the first met) gets the next id.
template <typename P>
void GiveRingIds(TrackFrame<P>& f) {
  using T = typename P::Track;
  for (;;) {
    T* best = nullptr;
    for (T* t = f.First(); t != nullptr; t = f.Next(*t)) {
      const TrackHead& h = t->head;
      if (h.state != track_state::kDown) continue;
      if (best == nullptr || h.candidateExclusive > best->head.candidateExclusive ||
          (h.candidateExclusive == best->head.candidateExclusive && t->tail.area > best->tail.area))
        best = t;
    }
    if (best == nullptr) return;
    const std::uint8_t id = P::TakeId(f.st);
    if (id == kNoFreeId) return;
    best->head.state = track_state::kDownWithId;
    best->head.id = id;
    const PolygonVertex* newest = f.a.At(Ref<PolygonVertex>(best->tail.path));
    best->tail.pairsOrOutput = newest != nullptr ? newest->next.Off() : 0;
  }
}

}  // namespace

// The pen's output: a new ring holds the point twice; a point is added after
// the newest unless it equals it (P::kAppendsDuplicates adds it anyway); at
// detail level 2 or more it also goes to the outline of the Track's trace.
template <typename P>
void AppendOutputPointOf(TrackH& t, std::int16_t x, std::int16_t y, EngineArena& a, drawing::DisplayList* list) {
  if constexpr (!P::kAppendsDuplicates) {
    if (const PolygonVertex* newest = a.At(Ref<PolygonVertex>(t.tail.path));
        newest != nullptr && newest->x == x && newest->y == y)
      return;
  }
  AppendPathPoint(x, y, t, a);
  if (list != nullptr && list->detailLevel >= 2) {
    list->GetTouchTrace(&t, t.head.id, t.head.state);
    list->AddOutlinePoint(x, y);
  }
}

template <typename P>
void UpdateTracksCoreOf(typename P::State& st, const std::uint8_t* image, drawing::DisplayList* list) {
  using T = typename P::Track;
  TrackFrame<P> f = MakeFrame<P>(st, image, list, nullptr);
  EngineStateCore& s = f.s;
  if (list != nullptr) DrawTrackTargetsOf(f.a, FirstTrack<T>(s), *list);
  if constexpr (P::kDropsShadowsBeforePairing) ArenaDropToShadowMark(f.a);
  P::PairTracks(f);
  RaiseArenaFigure(f);
  ArenaDropToShadowMark(f.a);
  s.pairs = Ref<CandidateTrackPair>{};
  UpdateOrCreate(f);
  if constexpr (P::kRestartsPenUntilDown) RestartPens(f);
  RaiseArenaFigure(f);
  EndFrameArena(s);
  const FilterDistances k = P::Distances(st);
  for (T* t = f.First(); t != nullptr; t = f.Next(*t)) {
    if (f.Match(*t) != nullptr) UpdateTrackStateCore(f, *t);
    else HandleUnmatched(f, *t);
    const Ref<PolygonVertex> before = t->tail.path;
    Filter<typename P::Filter>(s, k, *t, image, list).Run();
    t->tail.pairsOrOutput = t->head.id == kNoTouchId ? 0 : AppendedCellOf(before, *t, f.a);
  }
  GiveRingIds(f);
  if (list != nullptr) P::DrawTracks(st, *list);
}

}  // namespace engine
