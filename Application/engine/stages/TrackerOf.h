// The tracker's templates over an engine's policy, for the engine folders
// that instantiate them (Tracker.h says what each does).
#pragma once
#include "engine/stages/Tracker.h"

#include <cstring>
#include <string_view>

#include "drawing/DisplayList.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/PointFilter.h"

namespace engine {
namespace {

using Pair = CandidateTrackPair;

constexpr std::uint32_t kNewColour = 0xFFB0B0B0u;
constexpr std::uint32_t kDownColour = 0xFF00FF00u;
constexpr std::uint32_t kFreedColour = 0xFFFFFF00u;
constexpr std::uint32_t kOtherColour = 0xFFFF0000u;

// A second-family Track's label colour by its state.
inline std::uint32_t LabelColour(const TrackHead& h) {
  const std::uint8_t state = h.state;
  if (state == track_state::kNew || static_cast<std::uint16_t>(h.flags) == 0) return kNewColour;
  if (state == track_state::kDown || state == track_state::kDownWithId) return kDownColour;
  if (state == track_state::kFree) return kFreedColour;
  return kOtherColour;
}

constexpr std::uint16_t kReleasedPointLife = 800;         // ms
constexpr std::uint16_t kReleasedPointYoungerThan = 500;  // ms
constexpr std::uint16_t kMaxAge = 0x7FFF;
constexpr std::uint8_t kLastLifted = 6;

inline bool IsDown(const TrackHead& h) { return (static_cast<std::uint16_t>(h.flags) & kTrackDown) != 0; }
inline std::int32_t Abs(std::int32_t v) { return v < 0 ? -v : v; }

// Squared distances in 64 bits, saturated into 32: a far point never wraps into a gate.
inline std::uint32_t SquaredDistance(std::int32_t dx, std::int32_t dy) {
  // 70000 on one axis squares to 4,900,000,000, which would wrap to 605,032,704 in 32 bits and
  // look nearer than it is; here it becomes 0xFFFFFFFF.
  const std::int64_t v = std::int64_t{dx} * dx + std::int64_t{dy} * dy;
  return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

inline std::int32_t Gap1(std::int32_t lmin, std::int32_t lmax, std::int32_t nmin, std::int32_t nmax) {
  if (lmax < nmin) return nmin - lmax;
  if (lmin > nmax) return lmin - nmax;
  return 0;
}
// Box gap of two polygons: per axis the distance between their boxes (0 where they overlap), summed.
inline std::int32_t BoxGap(const Polygon& p, const Polygon& q) {
  const Box l = LoadBox(&p), n = LoadBox(&q);
  return Gap1(l.minX, l.maxX, n.minX, n.maxX) + Gap1(l.minY, l.maxY, n.minY, n.maxY);
}

// The frame's work: the state, its arena and what the stages share.
template <typename P>
struct TrackFrame {
  using T = typename P::Track;
  typename P::State& st;
  EngineStateCore& s;
  EngineArena& a;
  const std::uint8_t* image;
  drawing::DisplayList* list;
  const std::uint8_t* params;
  std::int32_t u;
  std::int32_t count;  // engine A's TouchCandidate count (crossings only)

  T* TrackAt(std::uint32_t off) { return a.At(Ref<T>{off}); }
  T* First() { return a.At(FirstTrack<T>(s)); }
  T* Next(T& t) { return a.At(Ref<T>(t.next)); }
  std::uint32_t Off(const T& t) { return a.RefOf(&t).off; }
  TouchCandidate* Cand(Ref<TouchCandidate> r) { return a.At(r); }
  TouchCandidate* FirstCand() { return a.At(Ref<TouchCandidate>(s.touchCandidates)); }
  TouchCandidate* NextCand(TouchCandidate& c) { return a.At(Ref<TouchCandidate>(c.next)); }
  const TouchBox& BoxOf(const TouchCandidate& c) { return *a.At(Ref<TouchBox>(c.box)); }
  Pair* PairAt(std::uint32_t off) { return a.At(Ref<Pair>{off}); }
  // pairsOrOutput is a pair offset from BuildPairs until the frame's update restores or replaces
  // it; outside that span it names a path cell and must not be read through Head.
  Pair* Head(T& t) { return PairAt(t.tail.pairsOrOutput); }
  Pair* NextOfTrack(Pair& p) { return a.At(Ref<Pair>(p.nextOfTrack)); }
  TouchCandidate& CandOf(Pair& p) { return *a.At(Ref<TouchCandidate>(p.candidate)); }
  T* Holder(const TouchCandidate& c) { return TrackAt(Ref<Track>(c.track).off); }
  static bool IsFree(const TouchCandidate& c) { return !Ref<Track>(c.track); }
  TouchCandidate* Match(T& t) { return a.At(Ref<TouchCandidate>(t.tail.match)); }

  // Sets both ends of the match but clears no older one, so t must have no candidate and c no
  // holder before the call; Unassign or MoveTo sees to that.
  void Assign(T& t, TouchCandidate& c) {
    t.tail.match = a.RefOf(&c);
    c.track = Ref<Track>{Off(t)};
  }
  void Unassign(T& t) {
    if (TouchCandidate* c = Match(t)) c->track = Ref<Track>{};
    t.tail.match = Ref<TouchCandidate>{};
  }
  // Moves t to c, leaving its old candidate free.
  void MoveTo(T& t, TouchCandidate& c) {
    Unassign(t);
    Assign(t, c);
  }
};

template <typename P>
TrackFrame<P> MakeFrame(typename P::State& st, const std::uint8_t* image, drawing::DisplayList* list,
                        const std::uint8_t* params) {
  EngineStateCore& s = P::Core(st);
  return TrackFrame<P>{st,   s,      StateArena(s), image,
                       list, params, s.u,           static_cast<std::uint16_t>(s.touchCandidateCount)};
}

template <typename T>
void FreeTrackRecords(T& t, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  FreePolygon(a.At(Ref<Polygon>(t.tail.keptPolygon)), StateClip(s));
  t.tail.keptPolygon = Ref<Polygon>{};
  FreePath(t.tail.path, a);
  FreeFilter(t.tail.filter, a);
}

// ---- Pairs -------------------------------------------------------------------

// Pair records: first in the frame's intensity bytes (the earlier stages are
// done with them), then at the low end above the shadow mark.
struct PairStore {
  // With no frame data the capacity stays 0 and each record comes from the arena. A result of 0
  // means the arena has no room, which BuildPairs takes as the end of pairing.
  std::uint32_t array = 0, used = 0, capacity = 0;
  std::uint32_t Take(EngineArena& a) {
    if (used < capacity) return array + sizeof(Pair) * used++;
    return ArenaTakeLow(a, sizeof(Pair));
  }
};

// Inserts after every pair of equal or smaller distance.
template <typename P, typename NextOf>
void InsertSorted(TrackFrame<P>& f, Pair& p, std::uint32_t& head, NextOf nextOf) {
  // Ties keep the order of insertion, so of two candidates equally far from a Track the one
  // earlier in the candidate list stays first and counts as its nearest.
  const std::uint32_t d = p.distanceSq;
  Pair* prev = nullptr;
  for (Pair* q = f.PairAt(head); q != nullptr && static_cast<std::uint32_t>(q->distanceSq) <= d;
       q = f.PairAt(nextOf(*q)))
    prev = q;
  const std::uint32_t self = f.a.RefOf(&p).off;
  if (prev == nullptr) {
    nextOf(p) = head;
    head = self;
  } else {
    // The cast makes this an assignment from a number: LinkRef holds a reference, so its own copy
    // assignment is deleted and a LinkRef on the right would not compile.
    nextOf(p) = static_cast<std::uint32_t>(nextOf(*prev));
    nextOf(*prev) = self;
  }
}

// A link field of a pair as a plain 32-bit value.
struct LinkRef {
  LeRef<Pair>& field;
  operator std::uint32_t() const { return field.Off(); }
  LinkRef& operator=(std::uint32_t v) {
    field = Ref<Pair>{v};
    return *this;
  }
};

// Builds two sorted lists over the same records: one per Track, nearest candidate first, and one
// over the frame, nearest pair first. TakeNearest walks the frame list; the stealing steps walk
// the Track lists.
template <typename P>
void BuildPairs(TrackFrame<P>& f) {
  EngineStateCore& s = f.s;
  for (TouchCandidate* c = f.FirstCand(); c != nullptr; c = f.NextCand(*c)) c->track = Ref<Track>{};
  // Every Track is cleared before the first pair is made, since the loop below can skip a lost
  // Track or stop early. Without this, an old path cell offset would be read as a pair.
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    t->tail.match = Ref<TouchCandidate>{};
    t->tail.pairsOrOutput = 0;
  }
  PairStore store;
  if (const std::uint32_t data = Ref<std::uint8_t>(s.frameData).off; data != 0) {
    store.array = data;
    store.capacity = static_cast<std::uint16_t>(s.frameBeams) * P::kBytesPerReading / sizeof(Pair);
  }
  std::uint32_t frameHead = 0;
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    TrackHead& h = t->head;
    if (h.state >= track_state::kLost && !P::kPairsLostTracks) continue;
    const PairWindow w = P::PairWindowOf(f.st, h, f.count);
    const std::int32_t gate = w.gate, gx = w.gateX, gy = w.gateY, dx = w.fromX, dy = w.fromY;
    std::uint32_t trackHead = 0;
    bool full = false;
    for (TouchCandidate* c = f.FirstCand(); c != nullptr; c = f.NextCand(*c)) {
      const TouchBox& b = f.BoxOf(*c);
      const std::int32_t ox = Abs(b.centreX - gx), oy = Abs(b.centreY - gy);
      // The sum must stay below the gate, while a single axis may equal it: with a gate of 27,
      // offsets 13 and 14 fail the first test and pass the second.
      if (w.bySum ? ox + oy >= gate : ox > gate || oy > gate) continue;
      const std::uint32_t off = store.Take(f.a);
      if (off == 0) {
        full = true;
        break;
      }
      Pair& p = *f.PairAt(off);
      p.distanceSq = SquaredDistance(b.centreX - dx, b.centreY - dy);
      p.candidate = f.a.RefOf(c);
      p.track = f.Off(*t);
      p.nextOfTrack = Ref<Pair>{};
      p.nextOfFrame = Ref<Pair>{};
      InsertSorted(f, p, trackHead, [](Pair& q) { return LinkRef{q.nextOfTrack}; });
      InsertSorted(f, p, frameHead, [](Pair& q) { return LinkRef{q.nextOfFrame}; });
    }
    // Stored before the stop, so a Track caught by a full arena keeps the pairs it got. Tracks
    // after it have empty lists and take no part in the steps that read pairs.
    t->tail.pairsOrOutput = trackHead;
    if (full) break;
  }
  s.pairs = Ref<Pair>{frameHead};
}

// ---- Assignment ----------------------------------------------------------------

// Steps 1 and 3: frame pairs nearest first; a Track takes a free candidate
// that is its nearest or lies within the limit. A lifted Track takes part
// too: it keeps the contact that lost its down bit, which would otherwise
// come back at once as a new Track and a new touch.
template <typename P>
void TakeNearest(TrackFrame<P>& f, std::uint32_t limitSq, std::uint8_t maxState) {
  for (Pair* p = f.PairAt(Ref<Pair>(f.s.pairs).off); p != nullptr; p = f.PairAt(p->nextOfFrame.Off())) {
    auto& t = *f.TrackAt(p->track);
    TouchCandidate& c = f.CandOf(*p);
    if (t.head.state > maxState || f.Match(t) != nullptr || !f.IsFree(c)) continue;
    // The head of the Track's own list passes at any distance inside its gate; a later pair has to
    // be strictly nearer than the limit. With limitSq 100, a second pair at 81 is taken and one at
    // 100 is not.
    if (p == f.Head(t) || static_cast<std::uint32_t>(p->distanceSq) < limitSq) f.Assign(t, c);
  }
}

// Twice the nearest distance, lowered to the first further pair with a free candidate.
template <typename P>
std::uint64_t StealBound(TrackFrame<P>& f, Pair& nearest, bool lowered) {
  std::uint64_t b = 2 * std::uint64_t{static_cast<std::uint32_t>(nearest.distanceSq)};
  if (!lowered) return b;
  for (Pair* q = f.NextOfTrack(nearest); q != nullptr; q = f.NextOfTrack(*q))
    if (f.IsFree(f.CandOf(*q))) {
      // The list is sorted, so the first free pair is the nearest free one. For a nearest squared
      // distance of 50 the bound is 100; a free pair at 80 lowers it to 80, one at 150 leaves it.
      if (q->distanceSq < b) b = q->distanceSq;
      break;
    }
  return b;
}

template <typename P>
bool IsUnmatched(TrackFrame<P>& f, typename P::Track& t) {
  return f.Match(t) == nullptr;
}

// Settles conflicts over a down Track's nearest candidate. The holder is first moved to a free
// candidate from its own list if the distances allow it; failing that, a clearly younger holder
// loses the candidate and may find another in the TakeNearest that Assign runs next.
template <typename P>
void StealForDownTracks(TrackFrame<P>& f, std::uint64_t nearSq) {
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    TrackHead& h = t->head;
    if (!IsUnmatched(f, *t) || !IsDown(h) || h.state >= track_state::kLost) continue;
    Pair* n = f.Head(*t);
    if (n == nullptr) continue;
    TouchCandidate& c = f.CandOf(*n);
    if (f.IsFree(c)) {
      f.Assign(*t, c);
      continue;
    }
    auto& holder = *f.Holder(c);
    Pair* hn = f.Head(holder);
    // Bargains over c are made only where it is the holder's own nearest too; a holder that took
    // it as a further choice keeps it in this step.
    if (hn == nullptr || &f.CandOf(*hn) != &c) continue;
    std::uint64_t b;
    if constexpr (P::kStealsAtAThird) {
      b = static_cast<std::uint32_t>(n->distanceSq) / 3;
      // Here the holder's squared distance to c is what counts: it must exceed a third of this
      // Track's, and the free candidate it moves to may lie anywhere in its list. With 90 for this
      // Track the holder's must be above 30.
      if (hn->distanceSq > b)
        for (Pair* q = hn; q != nullptr; q = f.NextOfTrack(*q))
          if (f.IsFree(f.CandOf(*q))) {
            f.MoveTo(holder, f.CandOf(*q));
            f.Assign(*t, c);
            break;
          }
    } else {
      b = StealBound(f, *n, true);
      for (Pair* q = hn; q != nullptr; q = f.NextOfTrack(*q))
        if (q->distanceSq < b && f.IsFree(f.CandOf(*q))) {
          f.MoveTo(holder, f.CandOf(*q));
          f.Assign(*t, c);
          break;
        }
    }
    // Unmatched here means that no swap was found. A Track aged 500 takes c from a holder aged 249
    // but not from one aged 250, and only if the bound is within the near limit.
    if (IsUnmatched(f, *t) && nearSq >= b && holder.head.age < h.age / 2) {
      f.Unassign(holder);
      f.Assign(*t, c);
    }
  }
}

// Step 4: a Track that `switches` (down ones) on a barely exclusive
// candidate moves to a clearly more exclusive free one close by.
template <typename P, typename Switches>
void MoveToExclusive(TrackFrame<P>& f, Switches switches) {
  const std::int32_t limit = 4 * f.u;
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    TrackHead& h = t->head;
    TouchCandidate* c = f.Match(*t);
    if (c == nullptr || !switches(h) || c->exclusive >= 2) continue;
    const Polygon* cp = f.a.At(Ref<Polygon>(c->polygon));
    for (Pair* p = f.Head(*t); p != nullptr && cp != nullptr; p = f.NextOfTrack(*p)) {
      TouchCandidate& o = f.CandOf(*p);
      // From an exclusive count of 0 the target needs at least 2, from 1 at least 3, so a Track
      // does not hop to another candidate for a gain of one.
      if (&o == c || !f.IsFree(o) || o.exclusive <= c->exclusive + 1) continue;
      const Polygon* op = f.a.At(Ref<Polygon>(o.polygon));
      if (op != nullptr && BoxGap(*cp, *op) < limit) {
        f.MoveTo(*t, o);
        break;
      }
    }
  }
}

// Step 5: an old Track with an id wins its nearest candidate back.
template <typename P>
void ReclaimForOldTracks(TrackFrame<P>& f) {
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    TrackHead& h = t->head;
    if (!IsUnmatched(f, *t) || h.state != track_state::kDownWithId || h.age <= 1000) continue;
    Pair* n = f.Head(*t);
    if (n == nullptr) continue;
    TouchCandidate& c = f.CandOf(*n);
    if (f.IsFree(c)) continue;
    auto& holder = *f.Holder(c);
    // The bound comes from this Track's distances but is held against the holder's. The trade
    // needs a free candidate for the holder, so no holder loses its match in this step without
    // getting another.
    const std::uint64_t b = StealBound(f, *n, P::kOldTrackLowersBound);
    for (Pair* q = f.Head(holder); q != nullptr; q = f.NextOfTrack(*q)) {
      TouchCandidate& o = f.CandOf(*q);
      if (q->distanceSq < b && f.IsFree(o) && o.exclusive > 1) {
        f.MoveTo(holder, o);
        f.Assign(*t, c);
        break;
      }
    }
  }
}

// Step 6: a down Track takes the first exclusive candidate that is free or
// held by a Track that is not down yet.
template <typename P>
void TakeOverForDownTracks(TrackFrame<P>& f) {
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    TrackHead& h = t->head;
    if (!IsUnmatched(f, *t) || !IsDown(h) || h.state >= track_state::kLost) continue;
    const std::int64_t nine = 9 * std::int64_t{f.u};
    // The reach shrinks with the misses counted before this frame: with u at 10 it is 90 for 0 or
    // 1 misses and 30 for 3. The test for 0 also keeps the division defined.
    const std::int64_t e = h.misses == 0 ? nine : nine / h.misses;
    const std::uint64_t eSq = static_cast<std::uint64_t>(e * e);
    for (Pair* p = f.Head(*t); p != nullptr; p = f.NextOfTrack(*p)) {
      TouchCandidate& c = f.CandOf(*p);
      if (c.exclusive == 0) continue;
      if (f.IsFree(c)) {
        f.Assign(*t, c);
        break;
      }
      auto& other = *f.Holder(c);
      const TrackHead& oh = other.head;
      if (oh.state >= track_state::kDownWithId || IsDown(oh)) continue;
      if (P::kTakesOverAnyHolder || oh.candidateExclusive == 0 || p->distanceSq < eSq) {
        f.Unassign(other);
        f.Assign(*t, c);
        break;
      }
    }
  }
}

// Step 7: a strong crossing nobody took goes to the one old Track whose kept
// polygon lies close to it.
template <typename P>
void AdoptByOneTrack(TrackFrame<P>& f) {
  // Works on kept polygons and not on pairs, so it can match a Track whose candidate fell outside
  // the pairing gate. Halving the gap doubles the reach: with a limit of 20, a gap of 39 halves to
  // 19 and passes.
  const std::int32_t limit = P::kAdoptGateUnits * f.u;
  const bool halve = P::kAlwaysHalvesAdoptGap || f.count >= 4;
  for (TouchCandidate* c = f.FirstCand(); c != nullptr; c = f.NextCand(*c)) {
    if (!f.IsFree(*c) || c->misses >= kCrossingMisses || c->support <= 3 || c->exclusive <= 3) continue;
    const Polygon* cp = f.a.At(Ref<Polygon>(c->polygon));
    if (cp == nullptr) continue;
    typename P::Track* only = nullptr;
    int found = 0;
    // The search stops at the second close Track, because two of them make the choice ambiguous
    // and the candidate then stays free to become a new Track.
    for (auto* t = f.First(); t != nullptr && found < 2; t = f.Next(*t)) {
      const TrackHead& h = t->head;
      const Polygon* kept = f.a.At(Ref<Polygon>(t->tail.keptPolygon));
      if (!IsUnmatched(f, *t) || h.age <= 100 || h.state > track_state::kDownWithId || kept == nullptr) continue;
      if (ReleasedPointNear(f.s, h.predictedX, h.predictedY)) continue;
      std::int32_t gap = BoxGap(*kept, *cp);
      if (halve) gap /= 2;
      if (gap < limit) {
        ++found;
        only = t;
      }
    }
    if (found == 1) f.Assign(*only, *c);
  }
}

// The second family's assignment, steps 2 and 6 (engine B's; engine E runs
// it too). Step 2: a touching Track without a match takes its nearest
// candidate, from its holder too unless that one lies 16 times nearer to it
// or is not clearly younger.
template <typename P>
void StealFromYounger(TrackFrame<P>& f) {
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    TrackHead& h = t->head;
    if (h.state != track_state::kDownWithId || !IsUnmatched(f, *t)) continue;
    Pair* p = f.Head(*t);
    if (p == nullptr) continue;
    TouchCandidate& c = f.CandOf(*p);
    if (f.IsFree(c)) {
      f.Assign(*t, c);
      continue;
    }
    auto& holder = *f.Holder(c);
    const Pair* hp = f.Head(holder);
    if (hp == nullptr) continue;
    // In 64 bits because 16 times a saturated distance would overflow 32. A holder at 10 keeps c
    // against a Track at 161 and is open to losing it against one at 160.
    if (16 * std::uint64_t{static_cast<std::uint32_t>(hp->distanceSq)} < static_cast<std::uint32_t>(p->distanceSq))
      continue;
    // Half of 1000 against a holder aged 500 is not enough, against 499 it is. The ousted holder
    // can take another candidate in the second TakeNearest of AssignPairsOf.
    if (h.age / 2 <= holder.head.age) continue;
    f.Unassign(holder);
    f.Assign(*t, c);
  }
}

// Step 6: an old touching Track still without a match takes the first free
// candidate of its list with more than two exclusive Shadows.
template <typename P>
void TakeExclusiveForOldTracks(TrackFrame<P>& f) {
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    const TrackHead& h = t->head;
    if (!IsUnmatched(f, *t) || h.state != track_state::kDownWithId || h.age <= 1000) continue;
    for (Pair* p = f.Head(*t); p != nullptr; p = f.NextOfTrack(*p)) {
      TouchCandidate& c = f.CandOf(*p);
      if (f.IsFree(c) && c.exclusive > 2) {
        f.Assign(*t, c);
        break;
      }
    }
  }
}

template <typename P>
void StealOnExclusive(TrackFrame<P>& f, std::uint32_t limitSq);

// The policy's AssignUnit is the near limit of steps 1 and 3; step 2 steals
// from younger holders, or with kStealsOnExclusive from weak ones (the third
// family's, TrackerCoreOf.h).
template <typename P>
void AssignPairsOf(TrackFrame<P>& f) {
  const std::int64_t near = P::AssignUnit(f.st);
  const auto limitSq = static_cast<std::uint32_t>(near * near);
  // New, confirmed and down Tracks choose first; lifted and lost ones, as far as they were paired,
  // get what is left in the second pass, whose bound of 255 admits any state byte.
  TakeNearest(f, limitSq, track_state::kDownWithId);
  if constexpr (P::kStealsOnExclusive) StealOnExclusive(f, limitSq);
  else StealFromYounger(f);
  TakeNearest(f, limitSq, track_state::kFree);
  MoveToExclusive(f, [](const TrackHead& h) { return h.state == track_state::kDownWithId; });
  ReclaimForOldTracks(f);
  TakeExclusiveForOldTracks(f);
}

template <typename P>
void Assign(TrackFrame<P>& f) {
  const std::int64_t nearLength = P::kNearUnits * std::int64_t{f.u};
  const auto nearSq = static_cast<std::uint32_t>(nearLength * nearLength);
  // The nearest pass runs again after the steal to serve holders that lost their candidate there.
  // Reclaiming, takeover and adoption come last because they look at Tracks that the nearer
  // choices left unmatched.
  TakeNearest(f, nearSq, kLastLifted);
  StealForDownTracks(f, nearSq);
  TakeNearest(f, nearSq, kLastLifted);
  MoveToExclusive(f, [](const TrackHead& h) { return IsDown(h) && h.state < track_state::kLost; });
  ReclaimForOldTracks(f);
  TakeOverForDownTracks(f);
  AdoptByOneTrack(f);
}

// ---- Update or create ----------------------------------------------------------

template <typename P>
void RaiseArenaFigure(TrackFrame<P>& f) {
  if (f.list == nullptr || f.list->detailLevel != 4) return;
  const std::int32_t use = ComputeArenaFigures(f.a).currentUse;
  if (use > f.list->arenaInUse) f.list->arenaInUse = use;
}

template <typename P>
void AddTracePoint(TrackFrame<P>& f, typename P::Track& t) {
  if constexpr (P::kDrawsTouchTrace) {
    if (f.list == nullptr || f.list->detailLevel < 2) return;
    f.list->GetTouchTrace(&t, t.head.id, t.head.state);
    f.list->AddPathPoint(t.head.currentX, t.head.currentY, static_cast<std::uint8_t>(f.s.frameInterval));
  }
}

template <typename P>
void LocateIconOf(TrackFrame<P>& f, typename P::Track& t) {
  P::LocateIcon(f.st, t, f.params);
}

template <typename P>
void KeepCandidatePolygon(TrackFrame<P>& f, typename P::Track& t, const TouchCandidate& c) {
  ClipContext& ctx = StateClip(f.s);
  FreePolygon(f.a.At(Ref<Polygon>(t.tail.keptPolygon)), ctx);
  const Polygon* src = f.a.At(Ref<Polygon>(c.polygon));
  t.tail.keptPolygon = f.a.RefOf(src != nullptr ? KeepPolygon(*src, ctx) : nullptr);
}

template <typename P>
void MovePosition(TrackFrame<P>& f, typename P::Track& t, const TouchCandidate& c) {
  TrackHead& h = t.head;
  const TouchBox& b = f.BoxOf(c);
  const bool down = IsDown(h);
  std::int32_t nx = b.centreX, ny = b.centreY;
  if (P::kFollowsCandidateUntilDown && !down) {
    // Kept, a contact the time-out lifted stays up while it lies still.
    if constexpr (!P::kKeepsStillTimeUntilDown) h.stillTime = 0;
    h.anchorX = h.currentX = h.averageX = h.predictedX = Low16(nx);
    h.anchorY = h.currentY = h.averageY = h.predictedY = Low16(ny);
    h.speed = 0;
    h.width = b.width;
    h.height = b.height;
    t.tail.area = b.area;
    return;
  }
  const std::uint8_t misses = c.misses;
  // Not down yet: the box's centre, as a new Track would take it.
  if (!down) {
    // With the average on the centre, the mean below equals it: the step is zero, the prediction
    // falls on the centre and the speed is halved rather than cleared.
    h.averageX = Low16(nx);
    h.averageY = Low16(ny);
  }
  if (!down || misses < kCrossingMisses) {
    h.width = b.width;
    h.height = b.height;
    t.tail.area = b.area;
  } else if ((misses & kSingleAxis1) != 0) {
    h.height = b.height;
    const Span x = ReconcileSpan(h.currentX, h.width, b.centreX, b.width);
    nx = x.centre;
    h.width = Low16(x.width);
  } else {
    h.width = b.width;
    const Span y = ReconcileSpan(h.currentY, h.height, b.centreY, b.height);
    ny = y.centre;
    h.height = Low16(y.width);
  }
  // For an average of 100 and a centre of 120 the new average is 110 and the prediction 130, as
  // far past the centre as the average lags behind it.
  const std::int32_t ax = (h.averageX + nx) / 2, ay = (h.averageY + ny) / 2;
  h.averageX = Low16(ax);
  h.averageY = Low16(ay);
  const std::int32_t step = VectorLengthOf<typename P::Lengths>(nx - ax, ny - ay, f.s, f.image);
  h.speed = static_cast<std::uint16_t>((static_cast<std::uint16_t>(h.speed) + step) / 2);
  h.predictedX = Low16(2 * nx - ax);
  h.predictedY = Low16(2 * ny - ay);
  h.currentX = Low16(nx);
  h.currentY = Low16(ny);
  // Measured from the anchor and not from the last position, so a slow drift adds up until it
  // passes the still distance. Then the anchor moves along and the count starts over.
  if (Abs(nx - h.anchorX) + Abs(ny - h.anchorY) > P::StillDistance(f.st)) {
    h.anchorX = Low16(nx);
    h.anchorY = Low16(ny);
    h.stillTime = 0;
  } else {
    // The 64-bit sum cannot wrap before the cap. With a cap of 1000, 995 plus 8 ms gives 1000,
    // which the >= test in Classify takes as stale; a cap of 0 holds the time at 0, and there the
    // test is switched off.
    const std::uint64_t still = std::uint64_t{h.stillTime} + static_cast<std::uint8_t>(f.s.frameInterval);
    const std::uint32_t cap = f.s.deadContactTime;
    h.stillTime = static_cast<std::uint32_t>(still < cap ? still : cap);
  }
  if (!down) LocateIconOf(f, t);
}

template <typename P>
void UpdateMatched(TrackFrame<P>& f, typename P::Track& t, const TouchCandidate& c) {
  TrackHead& h = t.head;
  const std::uint8_t ex = c.exclusive;
  // 5 exclusive of a support of 5 gives 133, while 5 of 7 stays 5. GiveIds compares this byte as a
  // whole, so the mark outweighs a larger unmarked count such as 9 of 12.
  h.candidateExclusive = static_cast<std::uint8_t>(P::kMarksFullSupport && ex >= c.support ? ex + 0x80 : ex);
  h.candidateMisses = c.misses;
  if (h.matches < 255) h.matches = static_cast<std::uint8_t>(h.matches + 1);
  h.misses = 0;
  const std::int32_t age = h.age + static_cast<std::uint8_t>(f.s.frameInterval);
  h.age = static_cast<std::uint16_t>(age < kMaxAge ? age : kMaxAge);
  KeepCandidatePolygon(f, t, c);
  MovePosition(f, t, c);
  AddTracePoint(f, t);
}

template <typename P>
void CreateTrack(TrackFrame<P>& f, TouchCandidate& c) {
  using T = typename P::Track;
  const std::uint32_t off = ArenaTake(f.a, FreeList::LowTrack);
  if (off == 0) return;
  T& t = *f.TrackAt(off);
  // A block may come from the free list with old contents. Zeroing clears flags, speed and
  // counters and sets the links to offset 0, the null link.
  std::memset(static_cast<void*>(&t), 0, sizeof(T));
  TrackHead& h = t.head;
  const TouchBox& b = f.BoxOf(c);
  h.state = track_state::kNew;
  h.id = kNoTouchId;
  h.matches = 1;
  // Otherwise both bytes stay 0 until the next match, and an exclusive count of 0 keeps the Track
  // from going down by the size-switch rule of MayGoDown.
  if constexpr (P::kNewTrackTakesCandidate) {
    h.candidateExclusive = c.exclusive;
    h.candidateMisses = c.misses;
  }
  h.anchorX = h.currentX = h.averageX = h.predictedX = b.centreX;
  h.anchorY = h.currentY = h.averageY = h.predictedY = b.centreY;
  h.width = b.width;
  h.height = b.height;
  t.tail.area = b.area;
  KeepCandidatePolygon(f, t, c);
  // The match makes the new Track pass as matched in the loop that follows, so it is classified in
  // its first frame instead of being handled as missed. It enters at the list's head, which shifts
  // the position of the Tracks after it.
  f.Assign(t, c);
  t.next = FirstTrack<T>(f.s);
  f.s.tracks = Ref<Track>{off};
  LocateIconOf(f, t);
  AddTracePoint(f, t);
}

template <typename P>
void UpdateOrCreate(TrackFrame<P>& f) {
  for (TouchCandidate* c = f.FirstCand(); c != nullptr; c = f.NextCand(*c)) {
    if (auto* t = f.Holder(*c)) UpdateMatched(f, *t, *c);
    else CreateTrack(f, *c);
  }
}

// ---- Classify, unmatched Tracks ------------------------------------------------

inline bool AreaFits(const EngineStateCore& s, std::uint32_t area) {
  return area >= static_cast<std::uint16_t>(s.minArea) && area <= static_cast<std::uint32_t>(s.maxArea);
}

template <typename P>
bool MayGoDown(TrackFrame<P>& f, typename P::Track& t) {
  const TrackHead& h = t.head;
  const std::uint8_t ex = h.candidateExclusive, cm = h.candidateMisses, n = h.matches;
  const std::uint16_t age = h.age;
  // With the switch on, a crossing without misses goes down at once, one with misses after more
  // than 20 ms and 3 matches, a single-axis candidate after more than 60 ms and 6 matches; an
  // exclusive count of 0 rules out all three.
  if (f.s.sizeSwitch != 0)
    return ex != 0 &&
           (cm == 0 || (cm >= kCrossingMisses && age > 60 && n >= 6) || (cm < kCrossingMisses && age > 20 && n >= 3));
  return P::MayGoDown(h, f.Match(t));
}

// The steps run in the order confirmation, down bit, state, so one call can take a Track from new
// through confirmed to down. A new Track may carry the down bit already; while it is matched, its
// state follows once it is confirmed.
template <typename P>
void Classify(TrackFrame<P>& f, typename P::Track& t) {
  TrackHead& h = t.head;
  const EngineStateCore& s = f.s;
  if (h.state == track_state::kNew) {
    bool confirm = s.sizeSwitch != 0 || (h.age > 33 && h.matches > 2);
    // The mask strips the support mark: 133 counts as 5 and is not enough, 134 counts as 6 and is.
    if constexpr (P::kConfirmsStrongCrossing)
      confirm = confirm || (h.candidateMisses < kCrossingMisses && (h.candidateExclusive & 0x7F) > 5 && f.count < 2);
    if (confirm) h.state = track_state::kConfirmed;
  }
  const std::uint32_t dead = s.deadContactTime;
  const std::uint16_t flags = h.flags;
  if ((flags & kTrackDown) != 0) {
    const bool stale = dead != 0 && h.stillTime >= dead;
    if (stale || (h.state != track_state::kNew && !AreaFits(s, t.tail.area)))
      h.flags = static_cast<std::uint16_t>(flags & ~kTrackDown);
  } else if ((dead == 0 || h.stillTime < dead) && AreaFits(s, t.tail.area) && MayGoDown(f, t)) {
    h.flags = static_cast<std::uint16_t>(flags | kTrackDown);
  }
  if (h.state == track_state::kConfirmed && IsDown(h)) h.state = track_state::kDown;
  else if ((h.state == track_state::kDown || h.state == track_state::kDownWithId) && !IsDown(h))
    h.state = track_state::kLifted;
}

// How many other Tracks keep a polygon close to this one's.
template <typename P>
int CloseNeighbours(TrackFrame<P>& f, typename P::Track& t) {
  const Polygon* own = f.a.At(Ref<Polygon>(t.tail.keptPolygon));
  if (own == nullptr) return 0;
  const std::int32_t limit = f.s.fifteenUnit;
  int n = 0;
  for (auto* o = f.First(); o != nullptr; o = f.Next(*o)) {
    const Polygon* kept = f.a.At(Ref<Polygon>(o->tail.keptPolygon));
    if (o != &t && kept != nullptr && BoxGap(*own, *kept) < limit) ++n;
  }
  return n;
}

template <typename P>
void HandleUnmatched(TrackFrame<P>& f, typename P::Track& t) {
  TrackHead& h = t.head;
  if (h.state > track_state::kDownWithId) return;
  if constexpr (P::kCoastsAQuarter) {
    // Average and prediction move by the same step, so their distance stays and a longer run of
    // misses is crossed at constant speed: 100 and 120 become 105 and 125. Distances below 4
    // divide to 0 and leave the Track in place.
    const std::int32_t sx = (h.predictedX - h.averageX) / 4, sy = (h.predictedY - h.averageY) / 4;
    h.averageX = Low16(h.averageX + sx);
    h.averageY = Low16(h.averageY + sy);
    h.predictedX = Low16(h.predictedX + sx);
    h.predictedY = Low16(h.predictedY + sy);
    h.currentX = h.averageX;
    h.currentY = h.averageY;
    if (h.state == track_state::kNew) {
      h.state = IsDown(h) ? P::kUnmatchedDownNewBecomes : track_state::kFree;
    } else if (P::kUnmatchedConfirmedEnds && h.state == track_state::kConfirmed) {
      h.state = track_state::kFree;
    } else {
      const bool young = h.age < P::kYoungTrackMs;
      // misses is tested before it is raised, so a value of 1 here means the second counted miss.
      if ((young && h.misses >= 1) || (!young && h.misses >= 3)) h.state = track_state::kLost;
      if (h.misses < 255) h.misses = static_cast<std::uint8_t>(h.misses + 1);
    }
    return;
  }
  // A new Track that already has its down bit survives the miss, except when it is young or little
  // matched and more than two others keep polygons near it; then it is freed.
  if (h.state == track_state::kNew) {
    if (!IsDown(h)) h.state = track_state::kFree;
    else if ((h.matches < 3 || h.age < 50) && CloseNeighbours(f, t) > 2) h.state = track_state::kFree;
    else h.state = track_state::kDown;
  } else {
    if ((h.age <= 49 && h.misses >= 1) || h.misses >= 2) h.state = track_state::kLost;
    if (h.misses < 255) h.misses = static_cast<std::uint8_t>(h.misses + 1);
  }
  if (h.state > track_state::kDownWithId) return;
  // Coasting toward the prediction.
  const std::int32_t sx = 2 * (h.predictedX - h.currentX) / 3, sy = 2 * (h.predictedY - h.currentY) / 3;
  // For a current position of 100 and a prediction of 130 the step is 20: they become 120 and 150,
  // and an average of 110 becomes 115. The gap of 30 stays, so a further miss moves the Track by
  // 20 again.
  h.currentX = Low16(h.currentX + sx);
  h.currentY = Low16(h.currentY + sy);
  h.averageX = Low16((h.averageX + h.currentX) / 2);
  h.averageY = Low16((h.averageY + h.currentY) / 2);
  h.predictedX = Low16(h.predictedX + sx);
  h.predictedY = Low16(h.predictedY + sy);
}

// ---- Ids ----------------------------------------------------------------------

template <typename P>
bool IdHeld(TrackFrame<P>& f, std::uint8_t id) {
  // Looks at Tracks in any state, so an id stays blocked while a lifted or lost Track still
  // carries it.
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t))
    if (t->head.id == id) return true;
  return false;
}

// The next free id after the last one given, wrapping to 1 above the maximum.
template <typename P>
std::uint8_t NextId(TrackFrame<P>& f) {
  const std::int32_t max = f.s.maxTouches;
  std::int32_t id = f.s.lastTouchId;
  // At most one round over the ids. With a maximum of 5 and 4 given last, it tries 5, 1, 2, 3, 4;
  // lastTouchId moves only on success, and a maximum of 0 yields no id.
  for (std::int32_t tries = 0; tries < max; ++tries) {
    id = id + 1 > max ? 1 : id + 1;
    if (!IdHeld(f, static_cast<std::uint8_t>(id))) {
      f.s.lastTouchId = static_cast<std::uint8_t>(id);
      return static_cast<std::uint8_t>(id);
    }
  }
  return kNoTouchId;
}

template <typename P>
void GiveIds(TrackFrame<P>& f) {
  using T = typename P::Track;
  // Each pass gives one id and takes its Track out of kDown, so the loop ends. Tracks left over
  // when the ids run out stay in kDown and compete again in a later frame.
  for (;;) {
    T* best = nullptr;
    for (T* t = f.First(); t != nullptr; t = f.Next(*t)) {
      if (t->head.state != track_state::kDown) continue;
      if (best == nullptr || t->head.candidateExclusive > best->head.candidateExclusive ||
          (t->head.candidateExclusive == best->head.candidateExclusive && t->tail.area > best->tail.area))
        best = t;
    }
    if (best == nullptr) return;
    const std::uint8_t id = NextId(f);
    if (id == kNoTouchId) return;
    best->head.id = id;
    best->head.state = track_state::kDownWithId;
    // A Track on a shortcut icon (engine A) reports no point.
    if (!P::OnIcon(*best)) best->tail.pairsOrOutput = Ref<PolygonVertex>(best->tail.path).off;
  }
}

template <typename P>
void DrawAll(TrackFrame<P>& f) {
  if (f.list == nullptr) return;
  P::DrawTracks(f.a, f.s, *f.list);
}

// Frees a Track at the end of its life; a young one lost with an id leaves
// its last point for a new touch nearby to take over.
template <typename P>
void ReleaseTrack(typename P::State& st, typename P::Track& t) {
  EngineStateCore& s = P::Core(st);
  EngineArena& a = StateArena(s);
  const TrackHead& h = t.head;
  // State 9 is the end of a lost Track; one freed through 255 gives back no id and leaves no
  // point. The newest path cell has to be read before FreeTrackRecords gives the path back.
  if (h.state == track_state::kLost + 2 && h.id != kNoTouchId) P::ReturnId(st, h.id);
  const PolygonVertex* newest = a.At(Ref<PolygonVertex>(t.tail.path));
  if (h.state == track_state::kLost + 2 && h.id != kNoTouchId && newest != nullptr &&
      h.age < kReleasedPointYoungerThan && h.misses != kTookReleasedPoint) {
    if (const std::uint32_t off = ArenaTake(a, FreeList::LowRecord); off != 0) {
      ReleasedPoint& r = *a.At(Ref<ReleasedPoint>{off});
      r.x = newest->x;
      r.y = newest->y;
      r.age = 0;
      r.spare = 0;
      r.next = Ref<ReleasedPoint>(s.releasedPoints);
      s.releasedPoints = Ref<ReleasedPoint>{off};
    }
  }
  FreeTrackRecords(t, s);
}
}  // namespace

template <typename P>
void AgeTracksOf(typename P::State& st) {
  using T = typename P::Track;
  EngineStateCore& s = P::Core(st);
  EngineArena& a = StateArena(s);
  const std::uint8_t interval = s.frameInterval;
  // 1. Released points.
  LeRef<ReleasedPoint>* link = &s.releasedPoints;
  // link is the field that names the current record, so removal works alike at the head and in the
  // middle and does not advance. Age is tested before the interval is added: with 10 ms frames a
  // point goes when it is seen at 810.
  while (ReleasedPoint* r = a.At(Ref<ReleasedPoint>(*link))) {
    if (r->age > kReleasedPointLife) {
      const std::uint32_t off = link->Off();
      *link = Ref<ReleasedPoint>(r->next);
      ArenaFree(a, FreeList::LowRecord, off);
      continue;
    }
    r->age = static_cast<std::uint16_t>(r->age + interval);
    link = &r->next;
  }
  // 2. Tracks by state.
  LeRef<Track>* head = &s.tracks;
  T* prev = nullptr;
  for (T* t = a.At(FirstTrack<T>(s)); t != nullptr;) {
    TrackHead& h = t->head;
    T* next = a.At(Ref<T>(t->next));
    const std::uint8_t state = h.state;
    if (state >= track_state::kLost + 2) {
      ReleaseTrack<P>(st, *t);
      // The Track is unlinked after its records are released and before its block is freed, while
      // its next field can still be read; prev stays where it is.
      if (prev == nullptr) *head = Ref<Track>{Ref<T>(t->next).off};
      else prev->next = Ref<T>(t->next);
      ArenaFree(a, FreeList::LowTrack, a.RefOf(t).off);
      t = next;
      continue;
    }
    // Switching on the copy moves a Track by one step a call. Lost in one frame, it is set to 8
    // and 9 by the next two calls and released by the third.
    switch (state) {
      case track_state::kNew:
        if (!IsDown(h)) FreePath(t->tail.path, a);
        break;
      case track_state::kConfirmed:
        FreePath(t->tail.path, a);
        FreePolygon(a.At(Ref<Polygon>(t->tail.keptPolygon)), StateClip(s));
        t->tail.keptPolygon = Ref<Polygon>{};
        break;
      case track_state::kDown:
        TrimPathToNewest(t->tail.path, a);
        if (P::kAgesDownIntoTouching) h.state = track_state::kDownWithId;
        break;
      case track_state::kDownWithId: TrimPathToNewest(t->tail.path, a); break;
      case track_state::kLifted:
        TrimPathToNewest(t->tail.path, a);
        h.state = 5;
        break;
      case 5: h.state = 6; break;
      case 6:
        // After three calls in the lifted states the Track goes back to confirmed without id or
        // flags. It keeps its age and matches and can go down again as a new touch.
        if (h.id != kNoTouchId) P::ReturnId(st, h.id);
        h.state = track_state::kConfirmed;
        h.id = kNoTouchId;
        h.flags = 0;
        break;
      case track_state::kLost:
        TrimPathToNewest(t->tail.path, a);
        h.state = 8;
        break;
      case 8: h.state = 9; break;
      default: break;
    }
    prev = t;
    t = next;
  }
  // 3. The frame's arena; the low end starts again when nothing lives there.
  BeginFrameArena(s);
}

template <typename P>
void UpdateTracksOf(typename P::State& st, const std::uint8_t* image, drawing::DisplayList* list,
                    const std::uint8_t* params) {
  TrackFrame<P> f = MakeFrame<P>(st, image, list, params);
  EngineStateCore& s = f.s;
  // The pair lists overlay the output links; the points the Tracks reported
  // last are kept aside while the pairs live, in the frame's top end.
  std::uint32_t tracks = 0;
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) ++tracks;
  const std::uint32_t saved = tracks == 0 ? 0 : ArenaTakeTop(f.a, 4 * tracks);
  if (saved != 0) {
    std::uint32_t i = 0;
    for (auto* t = f.First(); t != nullptr; t = f.Next(*t), ++i)
      dev::StoreU32(f.a.Base() + saved + 4 * i, t->tail.pairsOrOutput);
  }
  if (tracks == 0 || saved != 0) {
    BuildPairs(f);
    Assign(f);
  } else {
    // No room even for the saved links: no pairs, every Track unmatched.
    for (TouchCandidate* c = f.FirstCand(); c != nullptr; c = f.NextCand(*c)) c->track = Ref<Track>{};
    for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) t->tail.match = Ref<TouchCandidate>{};
  }
  RaiseArenaFigure(f);
  if (saved != 0) {
    // Restored by position in the list, so this has to come before UpdateOrCreate puts new Tracks
    // at the head.
    std::uint32_t i = 0;
    for (auto* t = f.First(); t != nullptr; t = f.Next(*t), ++i)
      t->tail.pairsOrOutput = dev::LoadU32(f.a.Base() + saved + 4 * i);
  }
  // The pairs taken from the arena end here. The list head is cleared with them, as their records
  // may be overwritten by the allocations of the update.
  ArenaDropToShadowMark(f.a);
  s.pairs = Ref<CandidateTrackPair>{};
  UpdateOrCreate(f);
  RaiseArenaFigure(f);
  EndFrameArena(s);
  // Classification comes before the filter and the output point so that these work with this
  // frame's state. Ids wait until the loop is done, because GiveIds ranks the Tracks against one
  // another.
  for (auto* t = f.First(); t != nullptr; t = f.Next(*t)) {
    if (f.Match(*t) != nullptr) Classify(f, *t);
    else HandleUnmatched(f, *t);
    FilterTrack(st, *t, image, list);
    SetOutputPoint(*t, f.a);
  }
  GiveIds(f);
  DrawAll(f);
}

template <typename P>
void ResetTrackStatesOf(typename P::State& st) {
  using T = typename P::Track;
  EngineStateCore& s = P::Core(st);
  EngineArena& a = StateArena(s);
  for (T* t = a.At(FirstTrack<T>(s)); t != nullptr; t = a.At(Ref<T>(t->next))) {
    // States 3 and above stay as they are. The next AgeTracksOf frees those set to 255, while a
    // Track set to 7 first runs through 8 and 9.
    auto& state = TrackStateByte(*t);
    if (state == track_state::kNew || state == track_state::kConfirmed) state = track_state::kFree;
    else if (state == track_state::kDown) state = track_state::kLost;
  }
}

template <typename T>
void DrawTracksOf(EngineArena& a, Ref<T> tracks, drawing::DisplayList& list) {
  if (list.detailLevel < 2) return;
  for (T* t = a.At(tracks); t != nullptr; t = a.At(Ref<T>(t->next))) {
    DrawTrackCross(list, t->head.currentX, t->head.currentY, kTrackArmColour);
    list.GetTouchTrace(t, t->head.id, t->head.state);
  }
}

// A Track with the shared head or one of its own with the prediction in
// its record (engine D's).
template <typename T>
void DrawTrackTargetsOf(EngineArena& a, Ref<T> tracks, drawing::DisplayList& list) {
  if (list.detailLevel != 4) return;
  for (const T* t = a.At(tracks); t != nullptr; t = a.At(Ref<T>(t->next))) {
    // Decided at compile time, so a Track type without a head need not have one for the other
    // branch to compile.
    if constexpr (requires { t->head; })
      DrawTrackCross(list, t->head.predictedX, t->head.predictedY, kTrackTargetColour);
    else DrawTrackCross(list, t->predictedX, t->predictedY, kTrackTargetColour);
  }
}

// Instantiated in each engine's folder.

#define ENGINE_TRACK_POLICY(P)                                                                                 \
  template void AgeTracksOf<P>(P::State&);                                                                     \
  template void UpdateTracksOf<P>(P::State&, const std::uint8_t*, drawing::DisplayList*, const std::uint8_t*); \
  template void ResetTrackStatesOf<P>(P::State&);

}  // namespace engine
