// The point filter's templates over an engine's filter policy, for the
// engine folders that instantiate them.
#pragma once
#include "engine/stages/PointFilter.h"

#include "drawing/DisplayList.h"
#include "engine/stages/BeamTracker.h"

namespace engine {
namespace {

// Runs without a step limit (the last step of a lifted Track).
constexpr std::int32_t kNoLimit = 4095;
constexpr std::uint16_t kReleasedPointExpired = 0xFFFF;

struct Pt {
  std::int64_t x, y;
  bool operator==(const Pt&) const = default;
};

inline std::uint32_t TakeCell(EngineArena& a, std::int16_t x, std::int16_t y) {
  const std::uint32_t off = ArenaTake(a, FreeList::LowCell);
  if (off == 0) return 0;
  PolygonVertex& c = *a.At(Ref<PolygonVertex>{off});
  c.x = x;
  c.y = y;
  c.next = Ref<PolygonVertex>{off};
  return off;
}

// Links a one-cell ring behind the newest cell; the ring moves to it.
inline void LinkNewest(LeRef<PolygonVertex>& path, std::uint32_t cell, EngineArena& a) {
  const Ref<PolygonVertex> newest = path;
  PolygonVertex& c = *a.At(Ref<PolygonVertex>{cell});
  if (newest) {
    PolygonVertex& n = *a.At(newest);
    c.next = Ref<PolygonVertex>(n.next);
    n.next = Ref<PolygonVertex>{cell};
  }
  path = Ref<PolygonVertex>{cell};
}

template <typename Policy>
class Filter {
 public:
  using Track = typename Policy::Track;
  Filter(EngineStateCore& s, const FilterDistances& k, Track& t, const std::uint8_t* image, drawing::DisplayList* list)
      : s_(s), k_(k), a_(StateArena(s)), t_(t), image_(image), list_(list) {}

  void Run() {
    TrackHead& h = t_.head;
    const Pt current{static_cast<std::int16_t>(h.currentX), static_cast<std::int16_t>(h.currentY)};
    if (static_cast<std::uint8_t>(s_.smoothingSteps) == 0) {
      Append(current);
      return;
    }
    const bool down = Policy::Follows(h);
    const Ref<FilterBlock> ref = t_.tail.filter;
    if (!ref) {
      if (!down) return;
      const std::uint32_t off = ArenaTake(a_, FreeList::LowTrack);
      if (off == 0) {
        Append(current);
        return;
      }
      t_.tail.filter = Ref<FilterBlock>{off};
      Start(*a_.At(Ref<FilterBlock>{off}), current);
      return;
    }
    FilterBlock& b = *a_.At(ref);
    if (down) {
      Follow(b);
    } else {
      Finish(b);
      FreeFilter(t_.tail.filter, a_);
    }
  }

 private:
  static Pt A(const FilterBlock& b) { return {static_cast<std::int16_t>(b.ax), static_cast<std::int16_t>(b.ay)}; }
  static Pt B(const FilterBlock& b) { return {static_cast<std::int16_t>(b.bx), static_cast<std::int16_t>(b.by)}; }
  static Pt E(const FilterBlock& b) { return {static_cast<std::int16_t>(b.ex), static_cast<std::int16_t>(b.ey)}; }
  static Pt P(const FilterBlock& b) { return {static_cast<std::int16_t>(b.px), static_cast<std::int16_t>(b.py)}; }
  static Pt T(const FilterBlock& b) { return {static_cast<std::int16_t>(b.tx), static_cast<std::int16_t>(b.ty)}; }
  static Pt O(const FilterBlock& b) { return {static_cast<std::int16_t>(b.ox), static_cast<std::int16_t>(b.oy)}; }
  static Pt S(const FilterBlock& b) { return {static_cast<std::int32_t>(b.sx), static_cast<std::int32_t>(b.sy)}; }
  static void SetA(FilterBlock& b, Pt p) { b.ax = Low16(p.x), b.ay = Low16(p.y); }
  static void SetB(FilterBlock& b, Pt p) { b.bx = Low16(p.x), b.by = Low16(p.y); }
  static void SetE(FilterBlock& b, Pt p) { b.ex = Low16(p.x), b.ey = Low16(p.y); }
  static void SetP(FilterBlock& b, Pt p) { b.px = Low16(p.x), b.py = Low16(p.y); }
  static void SetT(FilterBlock& b, Pt p) { b.tx = Low16(p.x), b.ty = Low16(p.y); }
  static void SetO(FilterBlock& b, Pt p) { b.ox = Low16(p.x), b.oy = Low16(p.y); }
  // Q while moving; the 16-bit point is what a position can hold.
  static void SetQ(FilterBlock& b, Pt p) { b.sx = Low16(p.x), b.sy = Low16(p.y); }

  std::int32_t Length(Pt from, Pt to) const {
    return VectorLengthOf<typename Policy::Lengths>(Low32(to.x - from.x), Low32(to.y - from.y), s_, image_);
  }
  void Append(Pt p) { Policy::Append(t_, p.x, p.y, a_, list_); }
  std::int32_t Interval() const { return static_cast<std::uint8_t>(s_.frameInterval); }
  std::int64_t Speed16() const { return DivTrunc(std::int64_t{t_.head.speed} * 16, Interval()); }

  void Start(FilterBlock& b, Pt current) {
    SetA(b, current);
    SetB(b, current);
    SetE(b, current);
    SetP(b, current);
    SetT(b, current);
    SetO(b, current);
    // One settled point so far: as sums they are that point, as Q the same.
    b.sx = Low32(current.x);
    b.sy = Low32(current.y);
    b.limit = 0;
    b.n = 1;
    b.tau = 0;
    b.moving = 0;
  }

  void Follow(FilterBlock& b) {
    const TrackHead& h = t_.head;
    const std::int64_t v = Speed16();
    // Smoothed in a frame that matched it: by the match itself (kSmoothsOnMatch),
    // else by a Track without a miss, which one unmatched in its first frame also is.
    const bool matched = Policy::kSmoothsOnMatch ? static_cast<bool>(Ref<TouchCandidate>(t_.tail.match))
                                                 : h.misses == 0;
    if (matched) Smooth(b, v);
    if (b.moving != 0) {
      Move(b, v);
    } else {
      Settle(b, v);
    }
  }

  // The two smoothing stages and the step limit, from this frame's match.
  void Smooth(FilterBlock& b, std::int64_t v) {
    const TrackHead& h = t_.head;
    const Pt avg{static_cast<std::int16_t>(h.averageX), static_cast<std::int16_t>(h.averageY)};
    const Pt pred{static_cast<std::int16_t>(h.predictedX), static_cast<std::int16_t>(h.predictedY)};
    const Pt e = E(b), oldB = B(b), oldA = A(b);
    const Pt na{(avg.x + pred.x + e.x) / 3, (avg.y + pred.y + e.y) / 3};
    const Pt nb{(na.x + oldB.x + oldA.x) / 3, (na.y + oldB.y + oldA.y) / 3};
    SetB(b, nb);
    SetE(b, {2 * na.x - nb.x, 2 * na.y - nb.y});
    SetA(b, na);
    const std::int64_t half = k_.gainStep;
    const std::int64_t two = k_.speedLimit;
    std::int64_t lm = static_cast<std::uint16_t>(b.limit);
    if (v < two) {
      lm += half;
      if (v > 0) lm -= DivTrunc(v * half, two);
    }
    b.limit = static_cast<std::uint16_t>(static_cast<std::uint64_t>(lm / 2) & 0xFFFFu);
  }

  void Move(FilterBlock& b, std::int64_t v) {
    const std::int64_t half = k_.deadZone;
    b.tau = static_cast<std::uint32_t>(b.tau) + static_cast<std::uint32_t>(Interval());
    const Pt t = T(b), e = E(b);
    const std::int64_t h = Length(e, t);
    const std::int64_t lm = static_cast<std::uint16_t>(b.limit);
    if (lm < h) {
      const std::int64_t wait = h - lm < half ? DivTrunc((half + lm - h) * 33, half) : 0;
      if (static_cast<std::uint32_t>(b.tau) >= wait) {
        SetT(b, {e.x + (t.x - e.x) * lm / h, e.y + (t.y - e.y) * lm / h});
        b.tau = 0;
        b.n = Low32((v + b.n) / 2);
      }
    } else if (!Policy::kPullResetsOnly) {
      b.tau = 0;
      b.n = Low32((v + b.n) / 2);
    } else if (static_cast<std::uint32_t>(b.tau) > Policy::kHoldUpdateMs) {
      b.n = Low32((v + b.n) / 2);
      b.tau = 0;
    }
    Step(b, b.n);
  }

  void Settle(FilterBlock& b, std::int64_t v) {
    const Pt a = A(b);
    const std::int32_t d = Length(a, T(b));
    if (Policy::SettlesAt(d, k_)) {
      b.n = b.n + 1;
      b.sx = Low32(std::int64_t{b.sx} + a.x);
      b.sy = Low32(std::int64_t{b.sy} + a.y);
      b.tau = static_cast<std::uint32_t>(b.tau) + static_cast<std::uint32_t>(Interval());
      if (static_cast<std::uint32_t>(b.tau) < Policy::kSettleMs) return;
      const Pt mean = Mean(S(b), b.n);
      if (Policy::HoldsNearReleasedPoint(b.tau) && ReleasedPointWithin(s_, Low32(mean.x), Low32(mean.y), k_.retouch))
        return;
      b.moving = 1;
      b.tau = 0;
      SetQ(b, mean);
      SetP(b, mean);
      SetT(b, mean);
      SetO(b, mean);
      b.n = Low32(Policy::SettledSpeed(v));
      Append(mean);
      return;
    }
    // Moved away before settling: start from the mean of what was settled.
    const Pt mean = b.n > 1 ? Mean(S(b), b.n) : S(b);
    b.moving = 1;
    if constexpr (!Policy::kMovingAwayKeepsTimer) b.tau = 0;
    SetQ(b, mean);
    SetP(b, {(mean.x + a.x) / 2, (mean.y + a.y) / 2});
    SetT(b, a);
    SetO(b, mean);
    b.n = Low32(Policy::MovedAwaySpeed(b.n, v));
    Step(b, b.n);
  }

  static Pt Mean(Pt sum, std::int64_t count) { return {DivTrunc(sum.x, count), DivTrunc(sum.y, count)}; }

  // Moves the output along the curve from Q over P towards T by at most the
  // limit; long moves leave intermediate points.
  void Step(FilterBlock& b, std::int64_t n) {
    const Pt t = T(b), p = P(b), q = S(b);
    Pt o = O(b);
    const std::int64_t f = std::int64_t{Length(p, t)} + Length(q, p);
    if (f <= 0) {
      if constexpr (Policy::kHalvesSpeedAtRest) b.n = b.n / 2;
      if (o == q) return;
      o = {(o.x + q.x) / 2, (o.y + q.y) / 2};
      SetO(b, o);
      Append(O(b));
      return;
    }
    std::int64_t m = f;
    if (n < kNoLimit) {
      const std::int64_t k = static_cast<std::uint8_t>(s_.smoothingSteps);
      const std::int64_t limit = (Interval() * n / 16 + f * k / 8) / 2;
      if (limit < m) m = limit;
    }
    const std::int64_t three = k_.intermediate;
    std::int64_t r[2] = {0, 0};
    int points = 0;
    if constexpr (Policy::kSplitsInThirds) {
      const std::int64_t threeHalf = static_cast<std::int16_t>(s_.threeHalfUnit);
      if (m > three) {
        r[0] = m / 3;
        r[1] = 2 * r[0];
        points = 2;
      } else if (m > threeHalf) {
        r[0] = m / 2;
        points = 1;
      }
    } else if (m > three) {
      r[0] = m / 2;
      points = 1;
    }
    for (int i = 0; i < points; ++i) {
      const auto at = [&](std::int64_t qv, std::int64_t pv, std::int64_t tv, std::int64_t ov) {
        const std::int64_t uv = qv + (pv - qv) * r[i] / f;
        const std::int64_t vv = r[i] * (tv - pv) / f + pv;
        return (uv + (vv - uv) * r[i] / f + ov) / 2;
      };
      SetO(b, {at(q.x, p.x, t.x, o.x), at(q.y, p.y, t.y, o.y)});
      o = O(b);
      Append(o);
    }
    SetP(b, {p.x + m * (t.x - p.x) / f, p.y + m * (t.y - p.y) / f});
    const Pt np = P(b);
    const Pt q1{q.x + (p.x - q.x) * m / f, q.y + (p.y - q.y) * m / f};
    SetQ(b, {q1.x + (np.x - q1.x) * m / f, q1.y + (np.y - q1.y) * m / f});
    const Pt nq = S(b);
    SetO(b, {(nq.x + o.x) / 2, (nq.y + o.y) / 2});
    Append(O(b));
  }

  // The Track lifted or left the down states: its last point.
  void Finish(FilterBlock& b) {
    if (b.moving != 0) {
      Step(b, kNoLimit);
      return;
    }
    const Pt a = A(b);
    const Pt mean = Mean({std::int64_t{b.sx} + a.x, std::int64_t{b.sy} + a.y}, std::int64_t{b.n} + 1);
    const Ref<ReleasedPoint> near = ReleasedPointWithin(s_, Low32(mean.x), Low32(mean.y), k_.retouch);
    if (!near) {
      Append(mean);
      return;
    }
    // A quick touch where a finger was just lifted lands on that point.
    ReleasedPoint& rp = *a_.At(near);
    Append({static_cast<std::int16_t>(rp.x), static_cast<std::int16_t>(rp.y)});
    rp.age = kReleasedPointExpired;
    if (t_.head.state > 6) t_.head.misses = kTookReleasedPoint;
  }

  EngineStateCore& s_;
  const FilterDistances k_;
  EngineArena& a_;
  Track& t_;
  const std::uint8_t* image_;
  drawing::DisplayList* list_;
};

// The cell appended since `before` was the newest: the one after it, the
// oldest of a new ring, or the newest when nothing was appended; 0 without a ring.
template <typename Track>
std::uint32_t AppendedCellOf(Ref<PolygonVertex> before, const Track& t, EngineArena& a) {
  const Ref<PolygonVertex> newest = t.tail.path;
  if (!newest) return 0;
  if (!before) return a.At(newest)->next.Off();
  if (before == newest) return newest.off;
  return a.At(before)->next.Off();
}

template <typename Track>
void SetOutputPointOf(Track& t, bool reports, EngineArena& a) {
  const Ref<PolygonVertex> newest = t.tail.path;
  if (!reports || !newest) {
    t.tail.pairsOrOutput = 0;
    return;
  }
  // The last reported cell is followed only while it is still in the ring
  // and older than the newest; otherwise the newest is reported.
  const std::uint32_t last = t.tail.pairsOrOutput;
  Ref<PolygonVertex> report = newest;
  if (last != 0 && last != newest.off) {
    for (Ref<PolygonVertex> c = a.At(newest)->next; c != newest; c = a.At(c)->next) {
      if (c.off == last) {
        report = a.At(c)->next;
        break;
      }
    }
  }
  t.tail.pairsOrOutput = report.off;
}
}  // namespace

}  // namespace engine
