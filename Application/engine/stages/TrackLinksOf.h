// The links (pairs) that tie a ring Candidate to a Track, and the cluster
// repair over them, shared by engines F and G. Each link sits on two lists
// at each end, open (sorted by key) and accepted; the layout names where an
// engine keeps a Candidate's lists and what a key is. A Track keeps its open
// links in listOrRects, its accepted ones in acceptedPairs and its match byte
// in accepted (32-bit words that hold a link's offset).
//
// A layout L provides:
//   Link, Candidate, Track, Cluster, Cell      the records (Cell: track, next)
//   CandidateOpen / CandidateAccepted (a, c)   LeRef<Link>& of a Candidate
//   Key (link)                                 the link's key, compared as int64
//   Touching (t), Exclusive (t)                the Track's flags bit 0, its exclusive count
#pragma once
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/RingCandidates.h"
#include "engine/stages/TrackMath.h"

namespace engine::tracklinks {

struct Shift {
  std::int32_t x = 0, y = 0;
};
inline std::int64_t ShiftDiffSq(Shift p, Shift q) { return SqDist(p.x, p.y, q.x, q.y); }

// A list of cells (through `next`) put in ascending key order, equal keys in
// their old order; the last cell, none for an empty list.
template <typename Cell, typename Key>
Ref<Cell> SortCellsByKey(LeRef<Cell>& head, EngineArena& a, Key key) {
  LeRef<Cell> sorted{};
  sorted = Ref<Cell>{};
  for (Ref<Cell> r = head; r;) {
    Cell& c = *a.At(r);
    const Ref<Cell> next = c.next;
    LeRef<Cell>* at = &sorted;
    while (Cell* x = a.At(Ref<Cell>(*at))) {
      if (key(*x) > key(c)) break;
      at = &x->next;
    }
    c.next = Ref<Cell>(*at);
    *at = r;
    r = next;
  }
  head = Ref<Cell>(sorted);
  Ref<Cell> last = sorted;
  if (!last) return last;
  while (Ref<Cell>(a.At(last)->next)) last = a.At(last)->next;
  return last;
}

template <typename L>
struct LinksOf {
  using Link = typename L::Link;
  using Candidate = typename L::Candidate;
  using Track = typename L::Track;
  using Cluster = typename L::Cluster;
  using Cell = typename L::Cell;
  static_assert(sizeof(LeRef<Link>) == sizeof(Le<std::uint32_t>));

  static LeRef<Link>& TrackOpen(Track& t) { return *reinterpret_cast<LeRef<Link>*>(&t.listOrRects); }
  static LeRef<Link>& TrackAccepted(Track& t) { return *reinterpret_cast<LeRef<Link>*>(&t.acceptedPairs); }
  static Le<std::uint8_t>& TrackMatch(Track& t) { return t.accepted; }

  struct CandidateEnd {
    using Owner = Candidate;
    static LeRef<Link>& Next(Link& l) { return l.nextOfCandidate; }
    static LeRef<Link>& Open(EngineArena& a, Candidate& c) { return L::CandidateOpen(a, c); }
    static LeRef<Link>& Accepted(EngineArena& a, Candidate& c) { return L::CandidateAccepted(a, c); }
    static Candidate& Of(EngineArena& a, const Link& l) { return *a.At(Ref<Candidate>(l.candidate)); }
  };
  struct TrackEnd {
    using Owner = Track;
    static LeRef<Link>& Next(Link& l) { return l.nextOfTrack; }
    static LeRef<Link>& Open(EngineArena&, Track& t) { return TrackOpen(t); }
    static LeRef<Link>& Accepted(EngineArena&, Track& t) { return TrackAccepted(t); }
    static Track& Of(EngineArena& a, const Link& l) { return *a.At(Ref<Track>(l.track)); }
  };

  // Inserted after equal keys.
  template <typename E>
  static void InsertByKey(EngineArena& a, LeRef<Link>& head, Link& l) {
    LeRef<Link>* at = &head;
    while (Link* x = a.At(Ref<Link>(*at))) {
      if (L::Key(*x) > L::Key(l)) break;
      at = &E::Next(*x);
    }
    E::Next(l) = Ref<Link>(*at);
    *at = a.RefOf(&l);
  }
  template <typename E>
  static bool Detach(EngineArena& a, LeRef<Link>& head, Link& l) {
    const Ref<Link> self = a.RefOf(&l);
    for (LeRef<Link>* at = &head; Ref<Link>(*at); at = &E::Next(*a.At(Ref<Link>(*at))))
      if (Ref<Link>(*at) == self) {
        *at = Ref<Link>(E::Next(l));
        return true;
      }
    return false;
  }
  template <typename E>
  static void Append(EngineArena& a, LeRef<Link>& head, Link& l) {
    LeRef<Link>* at = &head;
    while (Link* x = a.At(Ref<Link>(*at))) at = &E::Next(*x);
    E::Next(l) = Ref<Link>{};
    *at = a.RefOf(&l);
  }
  // The link of one end goes back from its accepted list to its open list.
  template <typename E>
  static void Reopen(EngineArena& a, Link& l) {
    typename E::Owner& o = E::Of(a, l);
    if (Detach<E>(a, E::Accepted(a, o), l)) InsertByKey<E>(a, E::Open(a, o), l);
  }
  // Both ends accept the link; the front of the Track's list when asked.
  static void TakeBoth(EngineArena& a, Link& l, bool trackFront) {
    Candidate& c = CandidateEnd::Of(a, l);
    Track& t = TrackEnd::Of(a, l);
    Detach<CandidateEnd>(a, CandidateEnd::Open(a, c), l);
    Append<CandidateEnd>(a, CandidateEnd::Accepted(a, c), l);
    Detach<TrackEnd>(a, TrackEnd::Open(a, t), l);
    if (trackFront) {
      l.nextOfTrack = Ref<Link>(TrackAccepted(t));
      TrackAccepted(t) = a.RefOf(&l);
    } else {
      Append<TrackEnd>(a, TrackEnd::Accepted(a, t), l);
    }
  }
  // The link moves from the owner's open list to the end of its accepted
  // list and the owner's match byte rises by 1.
  static void AcceptAtCandidate(EngineArena& a, Link& l, Candidate& owner) {
    Detach<CandidateEnd>(a, CandidateEnd::Open(a, owner), l);
    Append<CandidateEnd>(a, CandidateEnd::Accepted(a, owner), l);
    owner.match = static_cast<std::uint8_t>(owner.match + 1);
  }
  static void AcceptAtTrack(EngineArena& a, Link& l, Track& owner) {
    Detach<TrackEnd>(a, TrackEnd::Open(a, owner), l);
    Append<TrackEnd>(a, TrackEnd::Accepted(a, owner), l);
    TrackMatch(owner) = static_cast<std::uint8_t>(TrackMatch(owner) + 1);
  }

  static Box KeptBox(EngineArena& a, const Track& t) { return LoadBox(a.At(Ref<Polygon>(t.keptPolygon))); }
  static Box CandidateBox(EngineArena& a, const Candidate& c) { return LoadBox(a.At(Ref<Polygon>(c.polygon))); }
  static Shift ShiftToward(EngineArena& a, const Track& t, const Candidate& c) {
    const Box k = KeptBox(a, t), b = CandidateBox(a, c);
    return Shift{BoxShift(k.minX, k.maxX, b.minX, b.maxX), BoxShift(k.minY, k.maxY, b.minY, b.maxY)};
  }
  static Ref<Link> FirstOpen(Track& t) { return TrackOpen(t); }
  static Ref<Link> FirstAccepted(Track& t) { return TrackAccepted(t); }

  template <typename F>
  static void ForEachClusterTrack(EngineArena& a, const Cluster& k, F f) {
    for (Cell* cell = a.At(Ref<Cell>(k.tracks)); cell != nullptr; cell = a.At(Ref<Cell>(cell->next)))
      f(*a.At(Ref<Track>(cell->track)));
  }

  // The mean box shift of the cluster's Tracks matched once, leaving `except` out.
  static bool MeanShift(EngineArena& a, const Cluster& k, const Track* except, Shift& mean) {
    std::int64_t sx = 0, sy = 0, n = 0;
    ForEachClusterTrack(a, k, [&](Track& t) {
      if (&t == except || TrackMatch(t) != 1) return;
      const Link* l = a.At(FirstAccepted(t));
      if (l == nullptr) return;
      const Shift s = ShiftToward(a, t, CandidateEnd::Of(a, *l));
      sx += s.x, sy += s.y, ++n;
    });
    if (n == 0) return false;
    mean = Shift{static_cast<std::int32_t>(sx / n), static_cast<std::int32_t>(sy / n)};
    return true;
  }

  // Per cluster: a refused Track takes a free Candidate its shift agrees
  // with, or, touching, one a weaker Track holds alone; a Track matched to a
  // Candidate without exclusive Shadows moves to a free one that has some.
  static void RepairClusterMatches(EngineArena& a, Ref<Cluster> clusters, std::int64_t near, std::int32_t u) {
    using ringcand::match_f::kFree;
    using ringcand::match_f::kRefused;
    for (Cluster* k = a.At(clusters); k != nullptr; k = a.At(Ref<Cluster>(k->next))) {
      ForEachClusterTrack(a, *k, [&](Track& t) {
        Shift mean{};
        if (TrackMatch(t) == kRefused) {
          const bool anyMatched = MeanShift(a, *k, nullptr, mean);
          Link* l = a.At(FirstOpen(t));
          while (l != nullptr && CandidateEnd::Of(a, *l).match != kFree) l = a.At(Ref<Link>(l->nextOfTrack));
          if (l != nullptr && (!anyMatched || ShiftDiffSq(ShiftToward(a, t, CandidateEnd::Of(a, *l)), mean) <= near)) {
            TakeBoth(a, *l, true);
            TrackMatch(t) = 1;
            CandidateEnd::Of(a, *l).match = 1;
            return;
          }
          if (!L::Touching(t)) return;
          for (l = a.At(FirstOpen(t)); l != nullptr; l = a.At(Ref<Link>(l->nextOfTrack))) {
            Candidate& c = CandidateEnd::Of(a, *l);
            Link* other = a.At(Ref<Link>(CandidateEnd::Accepted(a, c)));
            if (c.match != 1 || other == nullptr) continue;
            Track& t2 = TrackEnd::Of(a, *other);
            const bool weaker = !L::Touching(t2) || (L::Exclusive(t2) <= L::Exclusive(t) && t2.age < t.age);
            if (!weaker) continue;
            Shift others{};
            if (MeanShift(a, *k, &t2, others) && ShiftDiffSq(ShiftToward(a, t, c), others) > near) continue;
            Reopen<CandidateEnd>(a, *other);
            Reopen<TrackEnd>(a, *other);
            TrackMatch(t2) = kRefused;
            TakeBoth(a, *l, true);
            TrackMatch(t) = 1;
            c.match = 1;
            return;
          }
        } else if (TrackMatch(t) == 1) {
          Link* l = a.At(FirstAccepted(t));
          if (l == nullptr || CandidateEnd::Of(a, *l).exclusive != 0) return;
          Candidate& was = CandidateEnd::Of(a, *l);
          const Box wb = CandidateBox(a, was);
          Shift others{};
          const bool othersMatched = MeanShift(a, *k, &t, others);
          MeanShift(a, *k, nullptr, mean);
          for (Link* o = a.At(FirstOpen(t)); o != nullptr; o = a.At(Ref<Link>(o->nextOfTrack))) {
            Candidate& c = CandidateEnd::Of(a, *o);
            if (c.match != kFree || c.exclusive == 0) continue;
            bool fits;
            if (!othersMatched) {
              const Box b = CandidateBox(a, c);
              const std::int32_t gx = b.minX > wb.maxX ? b.minX - wb.maxX : wb.minX > b.maxX ? wb.minX - b.maxX : 0;
              const std::int32_t gy = b.minY > wb.maxY ? b.minY - wb.maxY : wb.minY > b.maxY ? wb.minY - b.maxY : 0;
              fits = gx + gy <= u;
            } else {
              fits = ShiftDiffSq(ShiftToward(a, t, c), mean) <= near;
            }
            if (!fits) continue;
            Reopen<CandidateEnd>(a, *l);
            Reopen<TrackEnd>(a, *l);
            was.match = kRefused;
            TakeBoth(a, *o, true);
            TrackMatch(t) = 1;
            c.match = 1;
            return;
          }
        }
      });
    }
  }
};

}  // namespace engine::tracklinks
