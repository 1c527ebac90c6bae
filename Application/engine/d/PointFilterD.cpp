/*
 * Turns the path points queued on Tracks into smoothed output points, driven by FilterPoints. A
 * point goes through SmoothPoint's four-point smoothing, then AverageStart, which gathers a
 * resting touch into one mean and later damps small movement, then UpdateCurve, which bends a
 * quadratic curve toward it, and AdvanceCurve, which walks that curve and emits. These stages
 * share the Track's FilterRecordD, where some fields change meaning once curvePosition leaves
 * kNoCurve. Unreliable points may wait in the path for a reliable one or for the latency limit,
 * and FinishTouch gives out what the record still holds when a touch ends.
 */
#include "engine/d/PointFilterD.h"

#include "drawing/DisplayList.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/Tracker.h"
#include "engine/d/TracksD.h"

namespace engine::d {

namespace {

constexpr std::int64_t kOne = 1 << 16;  // the pull weight's fixed point

std::int64_t Sq(std::int64_t x, std::int64_t y) { return x * x + y * y; }
std::int32_t Half(std::int32_t u) { return u / 2; }
std::int64_t HalfUnitSq(const FilterFrameD& f) {
  const std::int64_t h = Half(f.s.core.u);
  return h * h;
}
std::int32_t Length(const FilterFrameD& f, std::int64_t dx, std::int64_t dy) {
  return VectorLengthOf<VectorLengthSecond>(Low32(dx), Low32(dy), f.s.core, f.image);
}
// x w with w in 1/65,536, truncated toward zero.
std::int64_t Weigh(std::int64_t x, std::int64_t w) { return x * w / kOne; }

// The step along the curve when nothing new arrived: a fifth of the rest,
// or more while the rest is long against u/2.
std::int32_t CatchUpStep(const FilterFrameD& f, std::int32_t r) {
  if (r <= 0) return 0;
  const std::int64_t rr = std::int64_t{r} * r;
  // Rounding up keeps the step at 1 or more, so the walk reaches the end, and neither value
  // exceeds r. With u = 100, r = 10 gives slow 2 and fast 0, so 2; r = 100 gives slow 20 and fast
  // 1,000,000 / 12,500 = 80, so 80.
  const std::int64_t slow = (r + 4) / 5, fast = rr * r / (rr + HalfUnitSq(f) == 0 ? 1 : rr + HalfUnitSq(f));
  return static_cast<std::int32_t>(slow > fast ? slow : fast);
}

// A path point copied out of the arena, since TakePath frees its cell. The interval counts from
// the point before it, which the span sums below rely on.
struct Raw {
  std::int16_t x, y;
  std::uint16_t interval;
  bool reliable;
};

// At most the ring's bound of points, oldest first; the ring is emptied.
int TakePath(EngineArena& a, TrackD& t, Raw (&out)[16]) {
  int n = 0;
  const Ref<PathPointD> newest = t.path;
  if (newest) {
    // The path names the newest cell and the ring closes on the oldest, so the walk starts at
    // newest->next.
    Ref<PathPointD> c = a.At(newest)->next;
    for (;;) {
      const PathPointD& p = *a.At(c);
      if (n < 16) out[n++] = Raw{p.x, p.y, p.interval, p.unreliable == 0};
      // Read before the cell is freed. Points beyond the sixteenth are freed without being copied.
      const Ref<PathPointD> next = p.next;
      const bool last = c == newest;
      ArenaFree(a, FreeList::LowRecord, c.off);
      if (last) break;
      c = next;
    }
  }
  t.path = Ref<PathPointD>{};
  return n;
}

void KeepWaiting(FilterFrameD& f, TrackD& t, const Raw* p, int n) {
  for (int i = 0; i < n; ++i) AddPathPoint(f.s, t, p[i].x, p[i].y, p[i].interval, p[i].reliable);
}

int NewestReliable(const Raw* p, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (p[i].reliable) return i;
  return -1;
}

void Smooth(FilterFrameD& f, TrackD& t, const Raw& p) { SmoothPoint(f, t, p.x, p.y, p.interval); }

// A reliable point vouches for those before it: once a touch has history, all points up to the
// newest reliable one are smoothed in order, and the unreliable tail goes back to the path until
// it spans more than kLatencyMs. At the start of a touch, points before the chosen first one are
// dropped instead.
void FilterTouching(FilterFrameD& f, TrackD& t, Raw* p, int n) {
  FilterRecordD& r = t.filterRecord;
  int at = 0;
  bool smoothed = false;
  if (r.historyCount == 0 && n > 0) {
    int start = -1;
    for (int i = 0; i < n && start < 0; ++i)
      if (p[i].reliable) start = i;
    if (start < 0) {
      std::int32_t later = 0;
      for (int i = 1; i < n; ++i) later += p[i].interval;
      if (later > kStartWaitMs) {
        // The oldest go until the rest spans the latency window.
        start = 0;
        while (start < n - 1 && later > kLatencyMs) {
          // The new start's interval is the gap that goes with the dropped point: intervals 9, 8
          // and 7 span 15, and 7 once the first is gone.
          ++start;
          later -= p[start].interval;
        }
      }
    }
    if (start < 0) {
      KeepWaiting(f, t, p, n);
      return;
    }
    // This raises historyCount from 0, so the remaining points go through the branches below in
    // the same call.
    Smooth(f, t, p[start]);
    smoothed = true;
    at = start + 1;
  }
  const int waiting = n - at;
  if (r.historyCount != 0 && waiting > 1) {
    const int newest = NewestReliable(p + at, waiting);
    if (newest >= 0) {
      for (int i = 0; i <= newest; ++i) Smooth(f, t, p[at + i]);
      at += newest + 1;
      smoothed = true;
      // Following a smoothed point, the span includes p[at]'s own interval and the tail may be
      // used up entirely. Without a reliable point the sum starts one later and the newest point
      // stays waiting.
      std::int32_t span = 0;
      for (int i = at; i < n; ++i) span += p[i].interval;
      while (span > kLatencyMs && at < n) {
        span -= p[at].interval;
        Smooth(f, t, p[at++]);
      }
    } else {
      std::int32_t span = 0;
      for (int i = at + 1; i < n; ++i) span += p[i].interval;
      while (span > kLatencyMs && at < n - 1) {
        Smooth(f, t, p[at++]);
        span -= p[at].interval;
        smoothed = true;
      }
    }
  } else if (r.historyCount != 0 && waiting == 1 && p[at].reliable) {
    Smooth(f, t, p[at++]);
    smoothed = true;
  }
  KeepWaiting(f, t, p + at, n - at);
  if (!smoothed && r.curvePosition != trackd::kNoCurve)
    AdvanceCurve(f, t, CatchUpStep(f, static_cast<std::int32_t>(r.curveLength) - r.curvePosition));
}

// Nothing goes back to the path here: what is not smoothed is dropped, which is every point if
// none is reliable. FinishTouch runs even with n = 0, as the record may still hold output.
void FilterEnding(FilterFrameD& f, TrackD& t, const Raw* p, int n) {
  if (n == 1) {
    if (p[0].reliable) Smooth(f, t, p[0]);
  } else if (n > 1) {
    const int newest = NewestReliable(p, n);
    if (newest >= 0) {
      for (int i = 0; i <= newest; ++i) Smooth(f, t, p[i]);
      int at = newest + 1;
      if (n - at > 1) {
        std::int32_t span = 0;
        for (int i = at + 1; i < n; ++i) span += p[i].interval;
        // The newest is never smoothed here.
        while (span > kLatencyMs && at < n - 1) {
          Smooth(f, t, p[at++]);
          span -= p[at].interval;
        }
      }
    }
  }
  FinishTouch(f, t);
}

}  // namespace

// Appends to a ring where t.output names the newest cell and that cell's next is the oldest; a
// first point links to itself. With no free cell the point is dropped and the ring stays as it
// was.
void EmitPoint(FilterFrameD& f, TrackD& t, std::int32_t x, std::int32_t y) {
  EngineArena& a = StateArena(f.s.core);
  const std::uint32_t off = ArenaTake(a, FreeList::LowCell);
  if (off == 0) return;
  auto& p = *reinterpret_cast<OutputPointD*>(a.Base() + off);
  p.x = Low16(x);
  p.y = Low16(y);
  if (OutputPointD* newest = a.At(Ref<OutputPointD>(t.output))) {
    p.next = newest->next;
    newest->next = Ref<OutputPointD>{off};
  } else {
    p.next = Ref<OutputPointD>{off};
  }
  t.output = Ref<OutputPointD>{off};
  if (f.list != nullptr && f.list->detailLevel >= 2) {
    f.list->GetTouchTrace(&t, t.id, t.state);
    f.list->AddOutlinePoint(p.x, p.y);
  }
}

void AdvanceCurve(FilterFrameD& f, TrackD& t, std::int32_t step) {
  FilterRecordD& r = t.filterRecord;
  const std::int64_t length = r.curveLength;
  if (step <= 0 || length <= 0 || r.curvePosition == trackd::kNoCurve) return;
  const std::int64_t from = r.curvePosition;
  auto emitAt = [&](std::int64_t s) {
    if (s > length) s = length;
    // De Casteljau's construction with s / length as the parameter. On one axis, p0 = 0, p1 = 60,
    // p2 = 80, length 80 and s = 40 give q0 = 30, q1 = 70 and the point 50.
    const std::int64_t q0x = r.p0X + s * r.d1X / length, q0y = r.p0Y + s * r.d1Y / length;
    const std::int64_t q1x = r.p1X + s * r.d2X / length, q1y = r.p1Y + s * r.d2Y / length;
    r.curveX = Low16(q0x + (q1x - q0x) * s / length);
    r.curveY = Low16(q0y + (q1y - q0y) * s / length);
    // The output eases two thirds of the way to the curve: emitted 0 and curve 90 give 60. The
    // uneased curveX stays, as UpdateCurve starts the next curve from it.
    r.emittedX = Low16((r.emittedX + 2 * std::int32_t{r.curveX}) / 3);
    r.emittedY = Low16((r.emittedY + 2 * std::int32_t{r.curveY}) / 3);
    EmitPoint(f, t, r.emittedX, r.emittedY);
  };
  const std::int32_t u = f.s.core.u;
  // Long steps get points in between. With u = 100, a step of 150 emits one, 200 emits two at 100
  // and 200, and 330 emits three at 110, 220 and 330.
  if (step > 3 * u) {
    emitAt(from + step / 3);
    emitAt(from + 2 * step / 3);
  } else if (2 * step > 3 * u) {
    emitAt(from + step / 2);
  }
  emitAt(from + step);
  const std::int64_t to = from + step;
  r.curvePosition = static_cast<std::uint16_t>(to > length ? length : to);
}

// Makes (x, y) the curve's new end. The new curve starts where the walk stood on the old one,
// whose remainder is dropped.
void UpdateCurve(FilterFrameD& f, TrackD& t, std::int32_t x, std::int32_t y) {
  FilterRecordD& r = t.filterRecord;
  if (r.curvePosition == trackd::kNoCurve) {
    r.p0X = r.p1X = r.p2X = r.curveX = r.emittedX = Low16(x);
    r.p0Y = r.p1Y = r.p2Y = r.curveY = r.emittedY = Low16(y);
    r.d1X = r.d1Y = r.d2X = r.d2Y = 0;
    r.curvePosition = 0;
    r.curveLength = 0;
    // A curve of length 0 is one AdvanceCurve refuses to walk, so the first point is emitted
    // directly.
    EmitPoint(f, t, x, y);
  }
  if (x != r.p2X || y != r.p2Y) {
    const std::int64_t length = r.curveLength, a = r.curvePosition;
    if (length > 0) {
      // The new control point keeps the curve's direction where the output is.
      auto control = [&](std::int64_t p0, std::int64_t p1, std::int64_t p2, std::int64_t target) {
        // At a = 0 the control point lies a third of the way from p2 to the target. With p0 = 0,
        // p1 = 50, p2 = 100, length 100 and target 100, a = 100 gives 100 + (25 + 25) / 3 = 116,
        // carrying on in the old direction, while a = 0 gives 100.
        return Low16(p2 + (a * (p2 - p1) / 2 / length + a * (p2 - p0) / 4 / length +
                           (target - p2) * (2 * length - a) / 2 / length) /
                              3);
      };
      // Both axes are worked out before p0 and p1 are overwritten, as control needs the old curve.
      const std::int16_t cx = control(r.p0X, r.p1X, r.p2X, x), cy = control(r.p0Y, r.p1Y, r.p2Y, y);
      r.p0X = r.curveX;
      r.p0Y = r.curveY;
      r.p1X = cx;
      r.p1Y = cy;
    } else {
      // A curve without length has no direction to carry on, so the midpoint makes a straight
      // line.
      r.p1X = Low16((r.p0X + x) / 2);
      r.p1Y = Low16((r.p0Y + y) / 2);
    }
    r.p2X = Low16(x);
    r.p2Y = Low16(y);
    r.d1X = Low16(r.p1X - r.p0X);
    r.d1Y = Low16(r.p1Y - r.p0Y);
    r.d2X = Low16(r.p2X - r.p1X);
    r.d2Y = Low16(r.p2Y - r.p1Y);
    const std::int32_t l = Length(f, r.d1X, r.d1Y) + Length(f, r.d2X, r.d2Y);
    r.curveLength = static_cast<std::uint16_t>(l < 0 ? 0 : l > 0xFFFE ? 0xFFFE : l);
    r.curvePosition = 0;
  }
  if (t.state <= trackd::kLifted + 2 && r.curveLength > 0)
    AdvanceCurve(f, t, CatchUpStep(f, static_cast<std::int32_t>(r.curveLength) - r.curvePosition));
}

// Until a curve exists, curveLength counts points, targetX and targetY hold their sums and p0 the
// first point; afterwards the target is a single position. UpdateCurve makes the switch and resets
// curveLength, so the sums must be divided before it is called.
void AverageStart(FilterFrameD& f, TrackD& t, std::int32_t x, std::int32_t y) {
  FilterRecordD& r = t.filterRecord;
  const EngineState& s = f.s;
  const std::int32_t twoThirds = s.twoThirdsUnit;
  auto updateBand = [&] {
    // The band shrinks as the touch speeds up.
    const std::int64_t v2 = Sq(t.velocityX, t.velocityY), four = s.fourUnitSq;
    const std::int64_t shrunk = static_cast<std::int64_t>(s.twoThirdsFourUnitSq) / (v2 + four == 0 ? 1 : v2 + four);
    // Averaging with the old band spreads a change over several points: from 60 toward 20 it goes
    // 40, 30, 25.
    r.deadBand = Low16((shrunk + r.deadBand) / 2);
  };
  if (r.curvePosition == trackd::kNoCurve) {
    const std::int32_t count = r.curveLength;
    if (count == 0) {
      r.targetX = x;
      r.targetY = y;
      r.p0X = Low16(x);
      r.p0Y = Low16(y);
      r.deadBand = Low16(twoThirds);
      r.curveLength = 1;
      r.stillTime = 0;
      return;
    }
    updateBand();
    const std::int32_t mx = r.targetX / count, my = r.targetY / count;
    // A point this far from the first ends the resting phase at once: the curve starts at the mean
    // of the earlier points and heads for this one.
    if (Sq(x - r.p0X, y - r.p0Y) > static_cast<std::int64_t>(s.hundredUPerDSq)) {
      UpdateCurve(f, t, mx, my);
      r.targetX = x;
      r.targetY = y;
      UpdateCurve(f, t, x, y);
      return;
    }
    r.targetX = r.targetX + x;
    r.targetY = r.targetY + y;
    r.stillTime = static_cast<std::uint16_t>(r.stillTime + r.newestInterval);
    r.curveLength = static_cast<std::uint16_t>(count + 1);
    if (r.stillTime > kStillAverageMs || count + 1 > kStillAveragePoints) {
      const std::int32_t ax = r.targetX / (count + 1), ay = r.targetY / (count + 1);
      r.targetX = ax;
      r.targetY = ay;
      UpdateCurve(f, t, ax, ay);
    }
    return;
  }
  updateBand();
  const std::int32_t h = Length(f, std::int64_t{r.targetX} - x, std::int64_t{r.targetY} - y);
  const std::int32_t band = r.deadBand;
  if (band >= h || h <= 0) return;
  // The target is dragged only to the edge of the band round the new point: target 0, x = 100,
  // band 40 and h = 100 give 60. Within the band it stays put, so jitter does not reach the curve.
  r.targetX = Low32(x + (std::int64_t{r.targetX} - x) * band / h);
  r.targetY = Low32(y + (std::int64_t{r.targetY} - y) * band / h);
  UpdateCurve(f, t, r.targetX, r.targetY);
}

void SmoothPoint(FilterFrameD& f, TrackD& t, std::int32_t x, std::int32_t y, std::uint16_t interval) {
  FilterRecordD& r = t.filterRecord;
  r.newestInterval = interval;
  const std::int64_t halfSq = HalfUnitSq(f);
  const std::uint8_t count = r.historyCount;
  if (count < 4) {
    const std::uint8_t slot = count == 0 ? 0 : static_cast<std::uint8_t>((r.newestSlot + 1) % 4);
    const std::int32_t px = r.historyX[r.newestSlot], py = r.historyY[r.newestSlot];
    if (count == 1) r.deviation = Low32(Sq(x - r.historyX[0], y - r.historyY[0]));
    else if (count >= 2) r.deviation = Low32((Sq(x - px, y - py) + r.deviation) / 2);
    r.historyX[slot] = Low16(x);
    r.historyY[slot] = Low16(y);
    r.newestSlot = slot;
    r.smoothedX = Low16(x);
    r.smoothedY = Low16(y);
    r.historyCount = static_cast<std::uint8_t>(count + 1);
    // The first three points go on raw. The fourth does so only when the deviation is large;
    // otherwise it waits in the history for the next call or for FinishTouch.
    if (count + 1 < 4 || r.deviation > halfSq) AverageStart(f, t, x, y);
    return;
  }
  // By age the slots are o1 (oldest), o2, o3 and n (newest).
  const int n = r.newestSlot, o1 = (n + 1) % 4, o2 = (n + 2) % 4, o3 = (n + 3) % 4;
  auto axis = [&](const Le<std::int16_t>* h, std::int64_t p, std::int64_t& s, std::int64_t& o3v) {
    const std::int64_t m1 = (std::int64_t{h[o1]} + h[o2]) / 2, m2 = (std::int64_t{h[o2]} + h[o3]) / 2;
    // Two estimates of point n: a1 extends the older points forward, a2 works back from the new
    // one. Slots 0, 10, 20, 30 and p = 40 give m1 = 5, m2 = 15 and a1 = a2 = 30, so even motion
    // passes unchanged; with 40 in slot n, s is 32.
    const std::int64_t a1 = m1 + (h[o3] - m1) * 5 / 3, a2 = m2 + (p - m2) * 3 / 5;
    s = (h[n] + 2 * a1 + 2 * a2) / 5;
    o3v = h[o3];
  };
  std::int64_t sx = 0, sy = 0, o3x = 0, o3y = 0;
  axis(r.historyX, x, sx, o3x);
  axis(r.historyY, y, sy, o3y);
  // Later calls smooth over this value. The pulled output below is not stored in the history, so
  // the pull does not feed back.
  r.historyX[n] = Low16(sx);
  r.historyY[n] = Low16(sy);
  const std::int64_t deviation = (Sq(x - sx, y - sy) + r.deviation) / 2;
  r.deviation = Low32(deviation);
  std::int64_t outX = sx, outY = sy;
  if (deviation > halfSq) {
    // The further off the smoothing runs, the harder it is pulled to the point.
    const std::int64_t w = (deviation - halfSq) * kOne / (deviation + halfSq);
    auto pull = [&](std::int64_t s, std::int64_t p, std::int64_t o) {
      const std::int64_t h = (s + p) / 2, g = (h - (s + o) / 2) / 2, k = (p + g + h) / 2;
      const std::int64_t half = (s - o) / 2, q = s + half;
      const std::int64_t q2 = q + Weigh(k - q, w);
      // A quadratic curve from s at w = 0 by way of q toward k. With o = 20, s = 30 and p = 40, k
      // is 40 and q is 35, and a w of one half gives 34.
      return s + Weigh(half, w) + Weigh(q2 - Weigh(half, w) - s, w);
    };
    outX = pull(sx, x, o3x);
    outY = pull(sy, y, o3y);
  }
  r.smoothedX = Low16(outX);
  r.smoothedY = Low16(outY);
  AverageStart(f, t, r.smoothedX, r.smoothedY);
  // The new point may take the oldest slot only after axis has read it. It stays raw until the
  // next call smooths it.
  r.historyX[o1] = Low16(x);
  r.historyY[o1] = Low16(y);
  r.newestSlot = static_cast<std::uint8_t>(o1);
}

void FinishTouch(FilterFrameD& f, TrackD& t) {
  FilterRecordD& r = t.filterRecord;
  if (r.historyCount == 0) return;
  // With a full history the output runs one point behind, so the newest is passed on here; a
  // shorter history has already passed on all its points.
  if (r.historyCount == 4) AverageStart(f, t, r.historyX[r.newestSlot], r.historyY[r.newestSlot]);
  if (r.curvePosition == trackd::kNoCurve) {
    const std::int32_t count = r.curveLength;
    if (count == 0) return;
    std::int32_t x = r.targetX / count, y = r.targetY / count;
    const EngineState& s = f.s;
    // A quick second tap lands where the first did.
    if (s.tapDistanceSq > 0 && s.tapCountdown != 0 &&
        Sq(x - s.tapX, y - s.tapY) < static_cast<std::int64_t>(s.tapDistanceSq)) {
      x = s.tapX;
      y = s.tapY;
    }
    EmitPoint(f, t, x, y);
    return;
  }
  // The whole rest in one step, which AdvanceCurve splits into at most three points.
  AdvanceCurve(f, t, static_cast<std::int32_t>(r.curveLength) - r.curvePosition);
}

void FilterPoints(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  FilterFrameD f{s, image, list};
  EngineArena& a = StateArena(s.core);
  const bool raw = s.core.smoothingSteps == 0;
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    if (list != nullptr && list->detailLevel >= 2) list->GetTouchTrace(t, t->id, t->state);
    const Ref<OutputPointD> before = t->output;
    const std::uint8_t state = t->state;
    // Other states keep their path for a later frame. A kDown Track's points are taken and
    // discarded, and with smoothingSteps at 0 every path is emptied but only kTouching emits,
    // unfiltered.
    const bool keeps = !raw && state != trackd::kDown && state != trackd::kTouching && state != trackd::kLifted &&
                       state != trackd::kReleased;
    if (!keeps) {
      Raw p[16];
      const int n = TakePath(a, *t, p);
      if (raw) {
        if (state == trackd::kTouching)
          for (int i = 0; i < n; ++i) EmitPoint(f, *t, p[i].x, p[i].y);
      } else if (state == trackd::kTouching) {
        FilterTouching(f, *t, p, n);
      } else if (state == trackd::kLifted || state == trackd::kReleased) {
        FilterEnding(f, *t, p, n);
      }
    }
    // The first point appended in this call follows the previous newest; in a ring that was empty
    // before, it is the one after the present newest.
    std::uint32_t first = 0;
    // On a shortcut icon only with an icon number: a group byte of 255 is
    // also a Track outside every group or beside its icons.
    if (t->state >= trackd::kTouching && t->icon == 0) {
      if (const OutputPointD* b = a.At(before)) first = Ref<OutputPointD>(b->next).off;
      else if (const OutputPointD* n = a.At(Ref<OutputPointD>(t->output))) first = Ref<OutputPointD>(n->next).off;
    }
    t->listOrRects = first;
  }
  DrawPointMarks(s, list);
}

void DrawPointMarks(EngineState& s, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel < 2) return;
  EngineArena& a = StateArena(s.core);
  for (const TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    const FilterRecordD& r = t->filterRecord;
    // Before a curve exists p0 holds only the first resting point, so there are no ends or control
    // point to draw.
    if (r.historyCount != 0 && r.curvePosition != trackd::kNoCurve) {
      DrawTrackCross(*list, r.p0X, r.p0Y, kCurveEndColour);
      DrawTrackCross(*list, r.p1X, r.p1Y, kCurveControlColour);
      DrawTrackCross(*list, r.p2X, r.p2Y, kCurveEndColour);
    }
    if (const JumpRecordD* j = a.At(Ref<JumpRecordD>(t->pendingJump)))
      DrawTrackCross(*list, j->predictedX, j->predictedY, kJumpColour);
    DrawTrackCross(*list, t->baseX, t->baseY, kTrackArmColour);
  }
}

}  // namespace engine::d
