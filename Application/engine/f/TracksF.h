// The tracker of engine F: Tracks aged and predicted at the start of a frame,
// moved to their resolved Candidates with smoothing toward the prediction,
// a second hypothesis for a Candidate that jumps, shared Candidates split,
// Tracks without one extrapolated, new Tracks, the state machine and round
// robin ids. One template over the layout L, which engine G runs on its own
// records; L names:
//   State, Track, Jump, Candidate, Centre, Link   the records
//   Core(st)                      the shared core
//   CandidateList(st), ClearCandidateList(st)  the frame's resolved Candidates
//   JumpGate(st)                  squared distance past which a Candidate jumps
//   AnchorCircle(st)              squared radius the anchor follows at
//   SmoothWeight(st)              the prediction's weight in the smoothing
//   BlendWeight(st)               the step below which velocities blend
#pragma once
#include <cstdint>
#include <cstring>

#include "drawing/DisplayList.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/WideMath.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/Ghosts.h"
#include "engine/f/TrackF.h"

namespace engine::f {

inline constexpr std::uint16_t kTapHoldMs = 700;
inline constexpr std::uint32_t kTapAgeMs = 200;

// i16 fields take values clamped to their range, never wrapped.
constexpr std::int16_t Clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
constexpr std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
constexpr std::int64_t SqDist(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const std::int64_t dx = x0 - x1, dy = y0 - y1;
  return dx * dx + dy * dy;
}
// The running step estimate toward a new squared step g.
constexpr std::int64_t NextStepEstimate(std::int64_t old, std::int64_t g) {
  return old < g ? (2 * g + old) / 3 : (3 * g + old) / 4;
}
// Per-axis shift of a kept box toward a box: 0 when one spans the other on
// that axis, else the edge difference of smaller magnitude.
constexpr std::int32_t BoxShift(std::int32_t keptMin, std::int32_t keptMax, std::int32_t min, std::int32_t max) {
  if ((keptMin <= min && keptMax >= max) || (min <= keptMin && max >= keptMax)) return 0;
  const std::int32_t lo = min - keptMin, hi = max - keptMax;
  return (lo < 0 ? -lo : lo) <= (hi < 0 ? -hi : hi) ? lo : hi;
}

struct PointF {
  std::int32_t x = 0, y = 0;
};

template <typename L>
struct JumpTracker {
  using State = typename L::State;
  using T = typename L::Track;
  using J = typename L::Jump;
  using C = typename L::Candidate;
  using Centre = typename L::Centre;
  using Link = typename L::Link;
  using Node = PathNodeF;

  static EngineArena& Arena(State& st) { return StateArena(L::Core(st)); }
  static ClipContext& Clip(State& st) { return StateClip(L::Core(st)); }
  static T* First(State& st) { return Arena(st).At(Ref<T>{Ref<Track>(L::Core(st).tracks).off}); }
  static T* Next(State& st, const T& t) { return Arena(st).At(Ref<T>(t.next)); }
  static void SetFirst(State& st, const T* t) { L::Core(st).tracks = Ref<Track>{Arena(st).RefOf(t).off}; }
  static std::int32_t FrameInterval(State& st) { return static_cast<std::uint8_t>(L::Core(st).frameInterval); }
  // Velocities divide by a Track's elapsed time: none yet counts as one frame, and never below 1 ms.
  static std::int32_t TimeBase(State& st, std::int32_t ms) {
    if (ms <= 0) ms = FrameInterval(st);
    return ms < 1 ? 1 : ms;
  }

  // ---- rings ----------------------------------------------------------------

  template <typename Cell>
  static void FreeRing(EngineArena& a, Ref<Cell> newest, FreeList list) {
    Cell* n = a.At(newest);
    if (n == nullptr) return;
    Ref<Cell> v = n->next;
    for (;;) {
      const Ref<Cell> nxt = a.At(v)->next;
      const bool last = v == newest;
      ArenaFree(a, list, v.off);
      if (last) return;
      v = nxt;
    }
  }
  // The ring down to its newest cell.
  static void KeepNewestCell(EngineArena& a, T& t) {
    PolygonVertex* n = a.At(Ref<PolygonVertex>(t.output));
    if (n == nullptr) return;
    const Ref<PolygonVertex> self = t.output;
    Ref<PolygonVertex> v = n->next;
    while (v != self) {
      const Ref<PolygonVertex> nxt = a.At(v)->next;
      ArenaFree(a, FreeList::LowCell, v.off);
      v = nxt;
    }
    n->next = self;
  }

  static void SetAnchorIfLeft(State& st, T& t, bool clearTimer) {
    if (SqDist(t.currentX, t.currentY, t.anchorX, t.anchorY) <= std::int64_t{L::AnchorCircle(st)}) return;
    t.flags = static_cast<std::uint32_t>(t.flags) | track_f::kLeftAnchor;
    t.anchorX = static_cast<std::int16_t>(t.currentX);
    t.anchorY = static_cast<std::int16_t>(t.currentY);
    if (clearTimer) t.anchorTime = 0;
  }

  // The kept Polygon becomes a low-end copy of `from`; when the low end is
  // full the old one moves by the position change instead.
  static void ReplaceKeptPolygon(State& st, T& t, Ref<Polygon> from) {
    EngineArena& a = Arena(st);
    ClipContext& ctx = Clip(st);
    const Polygon* src = a.At(from);
    Polygon* kept = src != nullptr ? KeepPolygon(*src, ctx) : nullptr;
    Polygon* old = a.At(Ref<Polygon>(t.keptPolygon));
    if (kept != nullptr) {
      FreePolygon(old, ctx);
      t.keptPolygon = a.RefOf(kept);
    } else if (old != nullptr) {
      ShiftPolygon(*old, t.currentX - t.previousX, t.currentY - t.previousY, a);
    }
  }

  static void AverageSize(T& t, const Centre& c) {
    t.width = static_cast<std::uint16_t>((std::int32_t{static_cast<std::uint16_t>(t.width)} + c.width) / 2);
    t.height = static_cast<std::uint16_t>((std::int32_t{static_cast<std::uint16_t>(t.height)} + c.height) / 2);
    t.area = static_cast<std::uint32_t>((std::int64_t{static_cast<std::uint32_t>(t.area)} + c.area) / 2);
  }

  static std::uint32_t Gate(State& st, const C& c, const T& t, bool countsFrames) {
    const std::uint8_t flags = c.misses;
    const bool halved = (flags > 64 && (flags & 0x0F) != 0) || (countsFrames && t.frames > 1);
    const std::uint32_t gate = L::JumpGate(st);
    return halved ? gate / 2 : gate;
  }

  // ---- building blocks ------------------------------------------------------

  static void AppendPathPoint(T& t, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    Node* newest = a.At(Ref<Node>(t.path));
    const std::uint16_t since = t.sinceUpdate;
    if (newest != nullptr && newest->x == t.currentX && newest->y == t.currentY && newest->repeat < 255) {
      const std::uint32_t d = std::uint32_t{newest->duration} + since;
      newest->duration = static_cast<std::uint16_t>(d > 0xFFFFu ? 0xFFFFu : d);
      newest->repeat = static_cast<std::uint8_t>(newest->repeat + 1);
    } else if (const std::uint32_t off = ArenaTake(a, FreeList::LowRecord); off != 0) {
      Node& n = *a.At(Ref<Node>{off});
      n.x = static_cast<std::int16_t>(t.currentX);
      n.y = static_cast<std::int16_t>(t.currentY);
      n.duration = since;
      n.flags = static_cast<std::uint8_t>(t.candidateFlags);
      n.repeat = 1;
      if (newest != nullptr) {
        n.next = Ref<Node>(newest->next);
        newest->next = Ref<Node>{off};
      } else {
        n.next = Ref<Node>{off};
      }
      t.path = Ref<Node>{off};
    }
    if (list != nullptr && list->detailLevel >= 2) {
      list->GetTouchTrace(&t, t.id, t.state);
      list->AddPathPoint(t.currentX, t.currentY, since);
    }
  }

  // A Track from four head bytes, a centre record and a Polygon to keep;
  // null when the low end is full. `accepted` marks it matched this frame.
  static T* MakeTrack(const std::uint8_t (&head)[4], const Centre& c, const Polygon* poly, std::uint32_t accepted, State& st,
                      drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const std::uint32_t off = ArenaTake(a, FreeList::LowTrack);
    if (off == 0) return nullptr;
    Polygon* kept = poly != nullptr ? KeepPolygon(*poly, Clip(st)) : nullptr;
    if (kept == nullptr) {
      ArenaFree(a, FreeList::LowTrack, off);
      return nullptr;
    }
    T& t = *a.At(Ref<T>{off});
    std::memset(&t, 0, sizeof(T));
    t.candidateFlags = head[0];
    t.closedCount = head[1];
    t.exclusiveCount = head[2];
    t.match = head[3];
    t.anchorX = t.previousX = t.currentX = t.predictedX = static_cast<std::int16_t>(c.x);
    t.anchorY = t.previousY = t.currentY = t.predictedY = static_cast<std::int16_t>(c.y);
    t.width = static_cast<std::uint16_t>(static_cast<std::int16_t>(c.width));
    t.height = static_cast<std::uint16_t>(static_cast<std::int16_t>(c.height));
    t.area = static_cast<std::uint32_t>(static_cast<std::int32_t>(c.area));
    t.keptPolygon = a.RefOf(kept);
    t.out.historyCount = track_f::kNoHistory;
    t.accepted = accepted;
    t.next = Ref<T>{Ref<Track>(L::Core(st).tracks).off};
    SetFirst(st, &t);
    AppendPathPoint(t, st, list);
    return &t;
  }

  static void HeadOf(const C& c, std::uint8_t (&head)[4]) {
    head[0] = c.misses;
    head[1] = c.closed;
    head[2] = c.exclusive;
    head[3] = c.match;
  }

  static T* NewTrack(C& c, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const Centre* centre = a.At(CentreRef(c));
    if (centre == nullptr) return nullptr;
    std::uint8_t head[4];
    HeadOf(c, head);
    return MakeTrack(head, *centre, a.At(Ref<Polygon>(c.polygon)), a.RefOf(&c).off, st, list);
  }

  // (e x centre + w x prediction) / (e + w), e the squared distance between them.
  static PointF SmoothTowardPrediction(PointF c, const T& t, State& st) {
    const std::int32_t px = t.predictedX, py = t.predictedY;
    const std::int64_t w = L::SmoothWeight(st);
    std::int64_t e = SqDist(c.x, c.y, px, py);
    // The 48-bit kernel products take 32-bit factors; a weight this far off is nil anyway.
    if (e > INT32_MAX - w) e = INT32_MAX - w;
    const auto e32 = static_cast<std::int32_t>(e), w32 = static_cast<std::int32_t>(w);
    if (e32 + w32 == 0) return c;
    auto axis = [&](std::int32_t v, std::int32_t p) {
      Wide48 sum = MulWide48(e32, v);
      AddWide48(MulWide48(w32, p), sum);
      return DivWide48(sum, e32 + w32);
    };
    return PointF{axis(c.x, px), axis(c.y, py)};
  }

  // A jump record toward a Candidate at `pos` (its centre smoothed toward
  // `base`), with step g; false when there is no room.
  static bool OpenJump(C& c, const Centre& centre, PointF pos, std::int64_t g, T& base, State& st) {
    EngineArena& a = Arena(st);
    const std::uint32_t off = ArenaTake(a, FreeList::LowTrack);
    if (off == 0) return false;
    J& j = *a.At(Ref<J>{off});
    std::memset(&j, 0, sizeof(J));
    std::uint8_t head[4];
    HeadOf(c, head);
    for (int i = 0; i < 4; ++i) j.head[i] = head[i];
    const Polygon* poly = a.At(Ref<Polygon>(c.polygon));
    const Polygon* kept = poly != nullptr ? KeepPolygon(*poly, Clip(st)) : nullptr;
    j.keptPolygon = a.RefOf(kept);
    j.ownCentre = centre;
    j.centre = a.RefOf(&j.ownCentre);
    const std::int64_t h = base.stepEstimate;
    const std::int64_t s = NextStepEstimate(h, g);
    j.stepEstimate = Clamp32(s);
    const std::int64_t dt = TimeBase(st, base.sinceUpdate);
    const std::int64_t w = L::BlendWeight(st);
    auto velocity = [&](std::int32_t p, std::int32_t cur, std::int64_t old) {
      const std::int64_t r = (std::int64_t{p} - cur) * 32 / dt;
      if (s >= w) return r;
      if (w - h > s) return (old * (w - h) + r * s) / w;
      return (old + r) / 2;
    };
    const std::int64_t vx = velocity(pos.x, base.currentX, base.velocityX);
    const std::int64_t vy = velocity(pos.y, base.currentY, base.velocityY);
    j.velocityX = Clamp16(vx);
    j.velocityY = Clamp16(vy);
    j.accelX = Clamp16((j.velocityX - base.velocityX) * 32 / dt);
    j.accelY = Clamp16((j.velocityY - base.velocityY) * 32 / dt);
    j.sinceUpdate = base.sinceUpdate;
    j.x = j.predictedX = Clamp16(pos.x);
    j.y = j.predictedY = Clamp16(pos.y);
    base.jump = Ref<J>{off};
    return true;
  }

  static void DropJump(T& t, State& st) {
    EngineArena& a = Arena(st);
    J* j = a.At(Ref<J>(t.jump));
    if (j == nullptr) return;
    FreePolygon(a.At(Ref<Polygon>(j->keptPolygon)), Clip(st));
    ArenaFree(a, FreeList::LowTrack, a.RefOf(j).off);
    t.jump = Ref<J>{};
  }

  // The Candidate confirms the jump: the Track lets it go and a new Track
  // starts from the jump.
  static void ConfirmJump(C& c, const Centre& centre, T& t, J& j, std::int64_t m, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    t.missed = static_cast<std::uint8_t>(t.missed == 255 ? 255 : t.missed + 1);
    t.accepted = 0;
    if (t.state <= track_f::kConfirmed) t.state = track_f::kDropped;
    Polygon* jp = a.At(Ref<Polygon>(j.keptPolygon));
    if (jp == nullptr) {
      NewTrack(c, st, list);
      return;
    }
    std::uint8_t head[4];
    for (int i = 0; i < 4; ++i) head[i] = j.head[i];
    T* n = MakeTrack(head, j.ownCentre, jp, a.RefOf(&c).off, st, list);
    FreePolygon(jp, Clip(st));
    j.keptPolygon = Ref<Polygon>{};
    if (n == nullptr) return;
    const PointF pos = SmoothTowardPrediction(PointF{centre.x, centre.y}, *n, st);
    if (m > std::int64_t{Gate(st, c, *n, false)}) {
      // N has no time of its own yet: its velocities take one frame, its record 0 ms.
      OpenJump(c, centre, pos, SqDist(pos.x, pos.y, n->currentX, n->currentY), *n, st);
      return;
    }
    n->match = track_f::kNoMatch;
    n->candidateFlags = c.misses;
    n->closedCount = c.closed;
    n->exclusiveCount = c.exclusive;
    n->currentX = Clamp16(pos.x);
    n->currentY = Clamp16(pos.y);
    SetAnchorIfLeft(st, *n, false);
    AverageSize(*n, centre);
    ReplaceKeptPolygon(st, *n, Ref<Polygon>(c.polygon));
    n->sinceUpdate = static_cast<std::uint16_t>(t.sinceUpdate > j.sinceUpdate ? t.sinceUpdate - j.sinceUpdate : 0);
    AppendPathPoint(*n, st, list);
  }

  // The Candidate lies between: the Track takes the jump's hypothesis.
  static void TakeOverJump(T& t, J& j, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    if (Polygon* jp = a.At(Ref<Polygon>(j.keptPolygon)); jp != nullptr) {
      FreePolygon(a.At(Ref<Polygon>(t.keptPolygon)), Clip(st));
      t.keptPolygon = Ref<Polygon>(j.keptPolygon);
      j.keptPolygon = Ref<Polygon>{};
    } else if (Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon)); kept != nullptr) {
      ShiftPolygon(*kept, j.ownCentre.x - t.currentX, j.ownCentre.y - t.currentY, a);
    }
    t.stepEstimate = static_cast<std::int32_t>(j.stepEstimate);
    t.previousX = static_cast<std::int16_t>(t.currentX);
    t.previousY = static_cast<std::int16_t>(t.currentY);
    t.currentX = static_cast<std::int16_t>(j.x);
    t.currentY = static_cast<std::int16_t>(j.y);
    t.predictedX = static_cast<std::int16_t>(j.predictedX);
    t.predictedY = static_cast<std::int16_t>(j.predictedY);
    SetAnchorIfLeft(st, t, true);
    const std::uint16_t old = t.sinceUpdate, jt = j.sinceUpdate;
    t.sinceUpdate = jt;
    AppendPathPoint(t, st, list);
    t.sinceUpdate = static_cast<std::uint16_t>(old > jt ? old - jt : 0);
  }

  // The Track moves to the Candidate: smoothed position, step, velocity and acceleration.
  static void TakeCandidate(C& c, const Centre& centre, std::int64_t g, T& t, State& st, drawing::DisplayList* list) {
    const PointF p = SmoothTowardPrediction(PointF{centre.x, centre.y}, t, st);
    t.candidateFlags = c.misses;
    t.closedCount = c.closed;
    t.exclusiveCount = c.exclusive;
    t.previousX = static_cast<std::int16_t>(t.currentX);
    t.previousY = static_cast<std::int16_t>(t.currentY);
    t.currentX = Clamp16(p.x);
    t.currentY = Clamp16(p.y);
    const std::int64_t s = NextStepEstimate(static_cast<std::int32_t>(t.stepEstimate), g);
    t.stepEstimate = Clamp32(s);
    const std::int64_t dt = TimeBase(st, t.sinceUpdate);
    const std::int64_t w = L::BlendWeight(st);
    const bool settled = t.frames > 3;
    auto velocity = [&](std::int32_t cur, std::int32_t prev, std::int64_t old) {
      const std::int64_t raw = (std::int64_t{cur} - prev) * 32 / dt;
      if (!settled) return (raw + old) / 2;
      if (s < w) return (raw * s + w * (raw + old)) / (s + 2 * w);
      return (old + 2 * raw) / 3;
    };
    const std::int16_t ovx = t.velocityX, ovy = t.velocityY;
    t.velocityX = Clamp16(velocity(t.currentX, t.previousX, ovx));
    t.velocityY = Clamp16(velocity(t.currentY, t.previousY, ovy));
    t.accelX = Clamp16((t.velocityX - ovx) * 32 / dt);
    t.accelY = Clamp16((t.velocityY - ovy) * 32 / dt);
    SetAnchorIfLeft(st, t, true);
    AverageSize(t, centre);
    ReplaceKeptPolygon(st, t, Ref<Polygon>(c.polygon));
    AppendPathPoint(t, st, list);
    t.sinceUpdate = 0;
  }

  static void UpdateFromCandidate(C& c, T& t, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const Centre* cp = a.At(CentreRef(c));
    if (cp == nullptr) return;
    const Centre centre = *cp;
    const std::int64_t g = SqDist(centre.x, centre.y, t.currentX, t.currentY);
    if (J* j = a.At(Ref<J>(t.jump)); j != nullptr) {
      const std::int64_t m = SqDist(centre.x, centre.y, j->x, j->y);
      if (g / 8 >= m) {
        ConfirmJump(c, centre, t, *j, m, st, list);
        DropJump(t, st);
        return;
      }
      if (m / 8 < g) TakeOverJump(t, *j, st, list);
      DropJump(t, st);
    } else if (g / 8 >= std::int64_t{t.stepEstimate} && g > std::int64_t{Gate(st, c, t, true)}) {
      const PointF pos = SmoothTowardPrediction(PointF{centre.x, centre.y}, t, st);
      OpenJump(c, centre, pos, g, t, st);
      return;
    }
    TakeCandidate(c, centre, g, t, st, list);
  }

  // A temporary Candidate (top end) with the Track's head bytes, a moved
  // copy of its kept Polygon and a centre record at (x, y); the Track is
  // updated from it and the temporaries go back. Nothing without room.
  static void UpdateFromMovedCopy(T& t, std::int32_t dx, std::int32_t dy, std::int32_t x, std::int32_t y, State& st,
                                  drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    ClipContext& ctx = Clip(st);
    const Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon));
    Polygon* copy = kept != nullptr ? CopyPolygon(*kept, ctx) : nullptr;
    if (copy == nullptr) return;
    ShiftPolygon(*copy, dx, dy, a);
    const std::uint32_t co = ArenaTake(a, FreeList::TopPolygon);
    const std::uint32_t ko = co != 0 ? ArenaTake(a, FreeList::TopRecord24) : 0;
    if (ko != 0) {
      Centre& centre = *a.At(Ref<Centre>{co});
      centre.x = Clamp16(x);
      centre.y = Clamp16(y);
      centre.width = static_cast<std::int16_t>(static_cast<std::uint16_t>(t.width));
      centre.height = static_cast<std::int16_t>(static_cast<std::uint16_t>(t.height));
      centre.area = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.area));
      C& c = *a.At(Ref<C>{ko});
      std::memset(&c, 0, sizeof(C));
      c.misses = t.candidateFlags;
      c.closed = t.closedCount;
      c.exclusive = t.exclusiveCount;
      c.match = t.match;
      c.polygon = a.RefOf(copy);
      SetCentreRef(c, Ref<Centre>{co});
      UpdateFromCandidate(c, t, st, list);
      ArenaFree(a, FreeList::TopRecord24, ko);
    }
    ArenaFree(a, FreeList::TopPolygon, co);
    FreePolygon(copy, ctx);
  }

  // The union grows by b; the first box starts it.
  static void Widen(Box& u, const Box& b, bool& any) {
    if (!any) u = b;
    if (b.minX < u.minX) u.minX = b.minX;
    if (b.minY < u.minY) u.minY = b.minY;
    if (b.maxX > u.maxX) u.maxX = b.maxX;
    if (b.maxY > u.maxY) u.maxY = b.maxY;
    any = true;
  }

  // A Track that took several Candidates moves its kept Polygon toward their union.
  static void MergeTrackCandidates(T& t, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon));
    if (kept == nullptr) return;
    Box u{};
    bool any = false;
    for (int pass = 0; pass < 2 && !any; ++pass) {
      for (const Link* l = a.At(Ref<Link>{static_cast<std::uint32_t>(t.accepted)}); l != nullptr; l = a.At(Ref<Link>(l->nextOfTrack))) {
        const C* c = a.At(Ref<C>(l->candidate));
        const Polygon* p = c != nullptr ? a.At(Ref<Polygon>(c->polygon)) : nullptr;
        if (p == nullptr || (pass == 0 && c->exclusive == 0)) continue;
        Widen(u, LoadBox(p), any);
      }
    }
    if (!any) return;
    const Box k = LoadBox(kept);
    const std::int32_t dx = BoxShift(k.minX, k.maxX, u.minX, u.maxX);
    const std::int32_t dy = BoxShift(k.minY, k.maxY, u.minY, u.maxY);
    UpdateFromMovedCopy(t, dx, dy, t.currentX + dx, t.currentY + dy, st, list);
  }

  // A Candidate taken by several Tracks: each gets its share, placed by its
  // offset in the union of their kept Polygons scaled to the Candidate.
  static void SplitSharedCandidate(C& c, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const Ref<Link> links = AcceptedLinksOf(c);
    const Polygon* poly = a.At(Ref<Polygon>(c.polygon));
    const Centre* centre = a.At(CentreRef(c));
    if (!links || poly == nullptr || centre == nullptr) return;
    Box u{};
    bool any = false;
    for (const Link* l = a.At(links); l != nullptr; l = a.At(Ref<Link>(l->nextOfCandidate))) {
      const T* t = a.At(Ref<T>(l->track));
      const Polygon* k = t != nullptr ? a.At(Ref<Polygon>(t->keptPolygon)) : nullptr;
      if (k != nullptr) Widen(u, LoadBox(k), any);
    }
    if (!any) return;
    const Box cb = LoadBox(poly);
    const std::int32_t cx = (cb.minX + cb.maxX) / 2, cy = (cb.minY + cb.maxY) / 2;
    const std::int32_t ux = (u.minX + u.maxX) / 2, uy = (u.minY + u.maxY) / 2;
    const std::int32_t uw = u.maxX - u.minX, uh = u.maxY - u.minY;
    for (const Link* l = a.At(links); l != nullptr; l = a.At(Ref<Link>(l->nextOfCandidate))) {
      T* t = a.At(Ref<T>(l->track));
      if (t == nullptr) continue;
      // A union without extent on an axis leaves every Track at the Candidate's centre there.
      const std::int32_t nx = cx + static_cast<std::int32_t>(DivTrunc(std::int64_t{t->currentX - ux} * centre->width, uw));
      const std::int32_t ny = cy + static_cast<std::int32_t>(DivTrunc(std::int64_t{t->currentY - uy} * centre->height, uh));
      UpdateFromMovedCopy(*t, nx - t->currentX, ny - t->currentY, nx, ny, st, list);
    }
  }

  static bool AreaFits(State& st, const T& t) {
    const std::uint32_t area = t.area;
    return area >= std::uint32_t{st.minSizeLimit} && area <= std::uint32_t{st.maxSizeLimit};
  }

  static bool Confirms(const T& t) {
    const std::uint8_t b = t.exclusiveCount, n = t.closedCount, c = t.candidateFlags;
    const std::uint32_t age = t.age;
    if (c == 0) return n / 2 < b || age > 50;
    if (c >= 64 && (c & 0x0F) != 0) return (n > 3 && age > 80 && n / 2 < b) || age > 150;
    return (n > 2 && b >= n) || age > 50;
  }

  static void FinishTrack(T& t, State& st) {
    const std::uint32_t fi = static_cast<std::uint32_t>(FrameInterval(st));
    t.missed = 0;
    if (t.frames < 255) t.frames = static_cast<std::uint8_t>(t.frames + 1);
    t.age = static_cast<std::uint32_t>(t.age) + fi;
    t.anchorTime = static_cast<std::uint32_t>(t.anchorTime) + fi;
    std::uint32_t flags = t.flags;
    if ((flags & track_f::kTouching) == 0 && t.exclusiveCount != 0 && Confirms(t)) flags |= track_f::kTouching;
    t.flags = flags;
    const bool confirmed = (flags & track_f::kTouching) != 0;
    if (t.state == track_f::kNew && (confirmed || t.age > 150)) t.state = track_f::kSeen;
    if (t.state == track_f::kSeen && confirmed) {
      t.state = track_f::kConfirmed;
      t.flags = flags | track_f::kConfirmedNow;
    } else if (t.state == track_f::kDown &&
               (t.anchorTime > static_cast<std::uint32_t>(L::Core(st).deadContactTime) || !AreaFits(st, t))) {
      t.state = track_f::kHeld;
    }
  }

  static bool NearInnerEdge(State& st, const T& t) {
    const Polygon* k = Arena(st).At(Ref<Polygon>(t.keptPolygon));
    if (k == nullptr) return false;
    return k->minX <= st.innerX0 || k->maxX >= st.innerX1 || k->minY <= st.innerY0 || k->maxY >= st.innerY1;
  }

  static void MissTrack(T& t, State& st) {
    const std::uint8_t s = t.state;
    if (s > 6) return;
    const auto missed = static_cast<std::uint8_t>(t.missed == 255 ? 255 : t.missed + 1);
    if (s <= track_f::kSeen) {
      if ((static_cast<std::uint32_t>(t.flags) & track_f::kTouching) != 0) {
        t.missed = missed;
        t.state = track_f::kConfirmed;
      } else {
        t.state = track_f::kDropped;
      }
      return;
    }
    t.missed = missed;
    if (missed <= 1 && NearInnerEdge(st, t)) return;
    if (s == track_f::kConfirmed) t.state = track_f::kDropped;
    else if (s == track_f::kDown) t.state = track_f::kLifted;
    else t.state = static_cast<std::uint8_t>(s + 3);
  }

  static bool IdInUse(State& st, std::uint8_t id) {
    for (const T* t = First(st); t != nullptr; t = Next(st, *t))
      if (t->id == id) return true;
    return false;
  }

  // 1 with the id left in the last id, 0 when every id is taken.
  static std::uint8_t NextFreeId(State& st) {
    EngineStateCore& s = L::Core(st);
    const std::uint8_t max = s.maxTouches;
    for (std::uint32_t i = 0; i < max; ++i) {
      const std::uint8_t last = s.lastTouchId;
      s.lastTouchId = static_cast<std::uint8_t>(last >= max ? 1 : last + 1);
      if (!IdInUse(st, s.lastTouchId)) return 1;
    }
    return 0;
  }

  // Oldest first (on equal ages the one nearer the head).
  static void AssignIds(State& st) {
    const std::uint32_t hold = L::Core(st).deadContactTime;
    bool started = false;
    std::uint32_t lastAge = 0, lastIndex = 0;
    for (;;) {
      T* best = nullptr;
      std::uint32_t bestAge = 0, bestIndex = 0, index = 0;
      for (T* t = First(st); t != nullptr; t = Next(st, *t), ++index) {
        if (t->state != track_f::kConfirmed) continue;
        const std::uint32_t age = t->age;
        if (started && !(age < lastAge || (age == lastAge && index > lastIndex))) continue;
        if (best == nullptr || age > bestAge) {
          best = t;
          bestAge = age;
          bestIndex = index;
        }
      }
      if (best == nullptr) return;
      started = true;
      lastAge = bestAge;
      lastIndex = bestIndex;
      if (static_cast<std::uint32_t>(best->anchorTime) > hold || !AreaFits(st, *best)) continue;
      if (NextFreeId(st) == 0) return;
      best->id = L::Core(st).lastTouchId;
      best->state = track_f::kDown;
    }
  }

  static void FreeTrack(T& t, State& st) {
    EngineArena& a = Arena(st);
    ClipContext& ctx = Clip(st);
    DropJump(t, st);
    FreePolygon(a.At(Ref<Polygon>(t.keptPolygon)), ctx);
    FreeRing(a, Ref<Node>(t.path), FreeList::LowRecord);
    FreeRing(a, Ref<PolygonVertex>(t.output), FreeList::LowCell);
    ArenaFree(a, FreeList::LowTrack, a.RefOf(&t).off);
  }

  // ---- the stages -----------------------------------------------------------

  // A released touch's last output point, remembered for a quick repeat.
  static void NoteTap(State& st, const T& t) {
    const PolygonVertex* newest = Arena(st).At(Ref<PolygonVertex>(t.output));
    if (t.age >= kTapAgeMs || newest == nullptr || (static_cast<std::uint32_t>(t.flags) & track_f::kLeftAnchor) != 0 ||
        st.tapGate <= 0)
      return;
    if (newest->x == st.tapX && newest->y == st.tapY) {
      st.tapHoldOff = 0;
      return;
    }
    st.tapX = static_cast<std::int16_t>(newest->x);
    st.tapY = static_cast<std::int16_t>(newest->y);
    st.tapHoldOff = kTapHoldMs;
  }

  static std::int16_t Predict(std::int32_t p, std::int64_t t, std::int32_t v, std::int32_t acc) {
    return Clamp16(p + t * v / 32 + t * t * acc / 2048);
  }

  static void AgeTracks(State& st) {
    EngineArena& a = Arena(st);
    const std::int32_t fi = FrameInterval(st);
    const std::uint16_t hold = st.tapHoldOff;
    st.tapHoldOff = static_cast<std::uint16_t>(hold > fi ? hold - fi : 0);
    T* prev = nullptr;
    for (T* t = First(st); t != nullptr;) {
      T* next = Next(st, *t);
      const std::uint8_t s = t->state;
      if (s >= 9) {
        if (prev != nullptr) prev->next = Ref<T>(t->next);
        else L::Core(st).tracks = Ref<Track>{Ref<T>(t->next).off};
        FreeTrack(*t, st);
        t = next;
        continue;
      }
      if (s <= track_f::kDown) {
        t->flags = static_cast<std::uint32_t>(t->flags) & ~track_f::kConfirmedNow;
      } else if (s == 4 || s == 5) {
        t->state = static_cast<std::uint8_t>(s + 1);
      } else if (s == 6) {
        t->state = track_f::kConfirmed;
        t->id = 0;
        t->flags = static_cast<std::uint32_t>(t->flags) & track_f::kTouching;
        t->out.historyCount = track_f::kNoHistory;
      } else if (s == 7) {
        t->state = 8;
        NoteTap(st, *t);
      } else {
        t->state = 9;
      }
      if (t->state <= track_f::kConfirmed) {
        FreeRing(a, Ref<PolygonVertex>(t->output), FreeList::LowCell);
        t->output = Ref<PolygonVertex>{};
      } else {
        KeepNewestCell(a, *t);
      }
      std::int64_t dt = fi;
      if (J* j = a.At(Ref<J>(t->jump)); j != nullptr) {
        j->predictedX = Predict(j->x, dt, j->velocityX, j->accelX);
        j->predictedY = Predict(j->y, dt, j->velocityY, j->accelY);
        dt += t->sinceUpdate / 2;
      }
      const std::uint32_t since = std::uint32_t{t->sinceUpdate} + static_cast<std::uint32_t>(fi);
      t->sinceUpdate = static_cast<std::uint16_t>(since > 0xFFFFu ? 0xFFFFu : since);
      t->predictedX = Predict(t->currentX, dt, t->velocityX, t->accelX);
      t->predictedY = Predict(t->currentY, dt, t->velocityY, t->accelY);
      prev = t;
      t = next;
    }
    if (First(st) == nullptr) {
      a.low = static_cast<std::uint32_t>(a.lowBase);
      a.freeHead[static_cast<int>(FreeList::LowCell)] = 0;
      a.freeHead[static_cast<int>(FreeList::LowRecord)] = 0;
      a.freeHead[static_cast<int>(FreeList::LowTrack)] = 0;
    }
  }

  // Taken by several Tracks (their bytes carry the count | 0x80).
  static bool SharedCandidate(std::uint8_t match) { return match >= 2 && match < match_f::kShared; }

  static void UpdateTracks(State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    for (T* t = First(st); t != nullptr; t = Next(st, *t)) {
      const std::uint8_t m = t->match;
      if (m == 1) {
        const Link* l = a.At(Ref<Link>{static_cast<std::uint32_t>(t->accepted)});
        if (C* c = l != nullptr ? a.At(Ref<C>(l->candidate)) : nullptr; c != nullptr) UpdateFromCandidate(*c, *t, st, list);
      } else if (m >= 2 && m <= 0x7F) {
        MergeTrackCandidates(*t, st, list);
      }
    }
    for (C* c = a.At(L::CandidateList(st)); c != nullptr; c = a.At(Ref<C>(c->next)))
      if (SharedCandidate(c->match)) SplitSharedCandidate(*c, st, list);
    for (C* c = a.At(L::CandidateList(st)); c != nullptr; c = a.At(Ref<C>(c->next)))
      if (c->match == match_f::kFree) NewTrack(*c, st, list);
    for (T* t = First(st); t != nullptr; t = Next(st, *t)) {
      if (t->accepted != 0) {
        FinishTrack(*t, st);
      } else {
        const std::int16_t ox = t->previousX, oy = t->previousY;
        t->previousX = static_cast<std::int16_t>(t->currentX);
        t->previousY = static_cast<std::int16_t>(t->currentY);
        t->currentX = Clamp16(t->currentX + (t->currentX - ox) / 2);
        t->currentY = Clamp16(t->currentY + (t->currentY - oy) / 2);
        AppendPathPoint(*t, st, list);
        MissTrack(*t, st);
      }
      // The links live at the top end, which goes next.
      t->accepted = 0;
      t->openOrOutput = 0;
      t->match = track_f::kNoMatch;
    }
    // The clip context's edge cache may point into the dropped records.
    EndFrameArena(L::Core(st));
    L::ClearCandidateList(st);
    AssignIds(st);
  }

  // The beam reset: states 0 and 1 are dropped, state 2 released.
  static void ResetTrackStates(State& st) {
    for (T* t = First(st); t != nullptr; t = Next(st, *t)) {
      if (t->state <= track_f::kSeen) t->state = track_f::kDropped;
      else if (t->state == track_f::kConfirmed) t->state = track_f::kLifted;
    }
  }
};

}  // namespace engine::f
