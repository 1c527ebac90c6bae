// Engine F's touch output: each down Track's raw path (12-byte nodes with a
// repeat count, TrackF.h) becomes output points in its ring of 8-byte cells,
// directly or through the point filter: a wait over the first frames, a
// stationary touch averaged, a moving one cleaned and replayed, a four-point
// history smoothed, each point placed on a quadratic ahead of it, jumps held
// until the next point confirms them, the output limited and smoothed. One
// template over the layout L (engine G runs it on its records); besides the
// tracker's members (TracksF.h) L names:
//   StepByte(st)            0: raw positions out as they are
//   StationaryRadius(st)    the radius within which a touch counts as still
//   KinkBound(st)           the bound of the kink scan and the start cleaning
//   MergeRadius(st)         the radius of the start merging and of the catch-up
//   JumpNearSq(st)          the squared error within which a jump is believed
//   SlowSpeed, FastSpeed    the gain's speed bounds B1 and B2
//   OutputLimit(st)         how far the limited target trails the point
//   DrawCross(x, y, list)   the pending point's mark
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/stages/BeamTracker.h"
#include "engine/f/TracksF.h"

namespace engine::f {

inline constexpr std::int32_t kPathWaitMs = 32;
inline constexpr std::int32_t kMinStartMs = 33;
inline constexpr std::int32_t kStartFrames = 4;
inline constexpr std::int32_t kRampMs = 80;
inline constexpr std::int32_t kStationaryMs = 100;
// The start's passes hold the path in a local table; a longer path gives its oldest nodes back first.
inline constexpr int kMaxStartNodes = 255;

template <typename L>
struct PathFilter {
  using State = typename L::State;
  using T = typename L::Track;
  using Node = PathNodeF;
  using Tr = JumpTracker<L>;

  State& st;
  const std::uint8_t* image;
  drawing::DisplayList* list;
  EngineArena& a;

  PathFilter(State& s, const std::uint8_t* img, drawing::DisplayList* l) : st(s), image(img), list(l), a(Tr::Arena(s)) {}

  std::int32_t Len(std::int32_t dx, std::int32_t dy) const {
    return VectorLengthOf<VectorLengthSecond>(dx, dy, L::Core(st), image);
  }
  // Step times are bytes; as divisors they count at least 1 ms.
  static std::int32_t Div(std::int32_t ms) { return ms < 1 ? 1 : ms; }
  static std::uint8_t Byte(std::int64_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
  static bool Incomplete(const Node& n) { return n.flags >= track_f::kIncomplete; }

  std::int32_t Hx(const T& t, int i) const { return t.out.hx[i & 3]; }
  std::int32_t Hy(const T& t, int i) const { return t.out.hy[i & 3]; }
  static void SetH(T& t, int i, std::int64_t x, std::int64_t y) {
    t.out.hx[i & 3] = Clamp16(x);
    t.out.hy[i & 3] = Clamp16(y);
  }
  static void SetP(T& t, std::int64_t x, std::int64_t y) {
    t.out.px = Clamp16(x);
    t.out.py = Clamp16(y);
  }
  static int Count(const T& t) { return t.out.historyCount & 0x0F; }

  // ---- the ring of path nodes ----------------------------------------------

  Node* At(Ref<Node> r) const { return a.At(r); }
  Node* Newest(const T& t) const { return At(Ref<Node>(t.path)); }
  Node* Oldest(const T& t) const {
    Node* n = Newest(t);
    return n != nullptr ? At(Ref<Node>(n->next)) : nullptr;
  }
  // The oldest node out of the ring and back to the free list.
  void DropOldest(T& t) {
    Node* newest = Newest(t);
    if (newest == nullptr) return;
    Node* oldest = At(Ref<Node>(newest->next));
    if (oldest == newest) t.path = Ref<Node>{};
    else newest->next = Ref<Node>(oldest->next);
    ArenaFree(a, FreeList::LowRecord, a.RefOf(oldest).off);
  }
  void DropPath(T& t) { Tr::FreeRing(a, Ref<Node>(t.path), FreeList::LowRecord); t.path = Ref<Node>{}; }

  // ---- output ---------------------------------------------------------------

  void EmitOutputPoint(std::int32_t x, std::int32_t y, T& t) {
    const std::uint32_t off = ArenaTake(a, FreeList::LowCell);
    if (off == 0) return;
    PolygonVertex& c = *a.At(Ref<PolygonVertex>{off});
    c.x = Clamp16(x);
    c.y = Clamp16(y);
    if (PolygonVertex* newest = a.At(Ref<PolygonVertex>(t.output)); newest != nullptr) {
      c.next = Ref<PolygonVertex>(newest->next);
      newest->next = Ref<PolygonVertex>{off};
    } else {
      c.next = Ref<PolygonVertex>{off};
    }
    t.output = Ref<PolygonVertex>{off};
    if (list != nullptr && list->detailLevel >= 2) list->AddOutlinePoint(c.x, c.y);
  }

  void ApplyOutputStep(T& t) {
    const std::int32_t px = t.out.px, py = t.out.py;
    const std::int32_t dx = px - t.out.qx, dy = py - t.out.qy;
    const std::int32_t l = Len(dx, dy), lim = L::OutputLimit(st);
    if (l > lim) {
      t.out.qx = Clamp16(px - std::int64_t{dx} * lim / l);
      t.out.qy = Clamp16(py - std::int64_t{dy} * lim / l);
    }
    const std::int32_t s0x = t.out.sx, s0y = t.out.sy;
    t.out.sx = Clamp16((t.out.qx + 2 * s0x) / 3);
    t.out.sy = Clamp16((t.out.qy + 2 * s0y) / 3);
    EmitOutputPoint(t.out.sx, t.out.sy, t);
    if (t.state >= track_f::kHeld) {
      t.out.sx = Clamp16((2 * t.out.sx - s0x + t.out.qx) / 2);
      t.out.sy = Clamp16((2 * t.out.sy - s0y + t.out.qy) / 2);
      EmitOutputPoint(t.out.sx, t.out.sy, t);
    }
  }

  void StartAt(std::int32_t x, std::int32_t y, T& t) {
    t.out.historyCount = 1;
    t.out.historyIndex = 0;
    t.out.gain = 0;
    t.out.meanStep = 0;
    t.out.previousStep = Byte(Tr::FrameInterval(st));
    SetH(t, 0, x, y);
    t.out.sx = t.out.qx = Clamp16(x);
    t.out.sy = t.out.qy = Clamp16(y);
    EmitOutputPoint(x, y, t);
  }

  // The new gain from the speed, then the step time and gain it leaves.
  void Gain(T& t, std::int32_t mean, std::int32_t tm) {
    const std::int32_t v = mean * 32 / Div(tm);
    const std::int32_t b1 = L::SlowSpeed(st), b2 = L::FastSpeed(st);
    const std::int32_t g = t.out.gain;
    std::int32_t gn = g / 2;
    if (v > b1 && t.candidateFlags < 16 && b2 > 0) {
      const std::int32_t e = v - b1;
      if (e <= b2) gn = (g + e * tm / b2) / 2;
      else if (e < 2 * b2) gn = (g + (2 * b2 - e) * tm / b2) / 2;
    }
    if (g <= tm) {
      t.out.stepTime = Byte(tm - g + gn);
      t.out.gain = Byte(gn);
      return;
    }
    const std::int32_t o = g - tm;
    const std::int32_t gm = gn + o / 2 < tm ? gn + o / 2 : tm;
    if (gm > o) {
      t.out.stepTime = Byte(gm - o);
      t.out.gain = Byte(gm);
    } else {
      t.out.stepTime = 0;
      t.out.gain = Byte(o);
    }
  }

  void FilterStep(T& t) {
    if (list != nullptr) L::DrawCross(t.out.px, t.out.py, *list);
    const int k = t.out.historyIndex, n = Count(t);
    const std::int32_t px = t.out.px, py = t.out.py;
    if (n >= 1 && n <= 3) {
      const std::int32_t l = Len(Hx(t, k) - px, Hy(t, k) - py);
      t.out.meanStep = Clamp16(n == 1 ? l : (l + t.out.meanStep) / 2);
      const std::int32_t step = t.out.stepTime;
      const std::int32_t next = n == 1 ? step / 2 : (t.out.previousStep + step) / 2;
      t.out.previousStep = Byte(step);
      t.out.stepTime = Byte(next);
      SetP(t, px + (Hx(t, k) - px) / 2, py + (Hy(t, k) - py) / 2);
      t.out.historyIndex = static_cast<std::uint8_t>(n);
      SetH(t, n, t.out.px, t.out.py);
      t.out.historyCount = static_cast<std::uint8_t>((t.out.historyCount & 0xF0) | (n + 1));
      ApplyOutputStep(t);
      return;
    }
    if (n != 4) return;
    const int k1 = k + 1, k2 = k + 2, k3 = k + 3;
    SetH(t, k, ((Hx(t, k) - Hx(t, k2)) / 2 + 2 * Hx(t, k3) + px) / 3, ((Hy(t, k) - Hy(t, k2)) / 2 + 2 * Hy(t, k3) + py) / 3);
    const std::int32_t pcx = px + (Hx(t, k) - Hx(t, k3)) / 4, pcy = py + (Hy(t, k) - Hy(t, k3)) / 4;
    auto corrected = [&](std::int32_t h1, std::int32_t h2, std::int32_t h3, std::int32_t hk, std::int32_t pc) {
      const std::int32_t m12 = (h1 + h2) / 2, m23 = (h2 + h3) / 2;
      const std::int32_t e1 = m12 + 5 * (h3 - m12) / 3, e2 = m23 + 3 * (pc - m23) / 5;
      return (hk + 2 * e1 + 2 * e2) / 5;
    };
    SetH(t, k, corrected(Hx(t, k1), Hx(t, k2), Hx(t, k3), Hx(t, k), pcx),
         corrected(Hy(t, k1), Hy(t, k2), Hy(t, k3), Hy(t, k), pcy));
    const std::int32_t l = Len(pcx - Hx(t, k), pcy - Hy(t, k));
    const std::int32_t mean = (l + t.out.meanStep) / 2;
    t.out.meanStep = Clamp16(mean);
    const std::int32_t tm = (t.out.previousStep + t.out.stepTime) / 2;
    t.out.previousStep = t.out.stepTime;
    Gain(t, mean, tm);
    const std::int64_t q = t.out.gain + t.out.previousStep / 2;
    if (q == 0) {
      SetP(t, Hx(t, k), Hy(t, k));
    } else {
      const std::int64_t d = Div(tm);
      auto place = [&](std::int64_t hk, std::int64_t h3, std::int64_t pc) {
        const std::int64_t v = hk - h3, acc = (pc - hk) - v;
        return hk + q * v / d + ((acc * q / d) * q / d) / 2;
      };
      SetP(t, place(Hx(t, k), Hx(t, k3), pcx), place(Hy(t, k), Hy(t, k3), pcy));
    }
    ApplyOutputStep(t);
    SetH(t, k1, pcx, pcy);
    t.out.historyIndex = static_cast<std::uint8_t>(k1 & 3);
  }

  // A pending step much longer than the last one is cut into sub-steps.
  void CatchUp(T& t) {
    const std::int32_t t0 = t.out.stepTime, tp0 = t.out.previousStep;
    const std::int32_t p0x = t.out.px, p0y = t.out.py;
    const int k = t.out.historyIndex;
    const std::int32_t hkx = Hx(t, k), hky = Hy(t, k);
    const std::int32_t l0 = Len(p0x - hkx, p0y - hky);
    // Without a previous step time there is nothing to cut by.
    if (tp0 > 0 && 2 * t0 > 3 * tp0 && Count(t) >= 3 && 2 * l0 > 3 * t.out.meanStep && l0 > L::MergeRadius(st)) {
      const std::int64_t vx = std::int64_t{hkx - Hx(t, k + 3)} * 32 / tp0, vy = std::int64_t{hky - Hy(t, k + 3)} * 32 / tp0;
      const std::int64_t ax = ((std::int64_t{p0x - hkx} * 32 / t0) - vx) * 32 / t0;
      const std::int64_t ay = ((std::int64_t{p0y - hky} * 32 / t0) - vy) * 32 / t0;
      t.out.stepTime = Byte(tp0);
      std::int64_t at = 0, next = 0;
      for (;;) {
        next = at + Div(t.out.previousStep);
        const bool last = 3 * tp0 / 2 + next > t0;
        if (last) {
          t.out.stepTime = Byte((t0 - at) / 2);
          next = (t0 + at) / 2;
        }
        auto along = [&](std::int64_t h, std::int64_t p0, std::int64_t v, std::int64_t acc) {
          return h + (next * (next * acc / 32) / 64 + next * (p0 - h) / t0 + next * v / 32) / 2;
        };
        SetP(t, along(hkx, p0x, vx, ax), along(hky, p0y, vy, ay));
        FilterStep(t);
        at = next;
        if (last || 3 * tp0 / 2 + next >= t0) break;
      }
      t.out.stepTime = Byte(t0 - next);
      SetP(t, p0x, p0y);
    }
    FilterStep(t);
  }

  static std::int64_t Sq(std::int64_t x, std::int64_t y) { return x * x + y * y; }

  void CheckJumpPoint(const Node& node, T& t) {
    const int k = t.out.historyIndex;
    const std::int32_t px = t.out.px, py = t.out.py, tp = t.out.previousStep;
    const std::int32_t d = Div(node.duration), step = Div(t.out.stepTime);
    const std::int16_t sx = Clamp16(std::int64_t{node.x - px} * tp / d), sy = Clamp16(std::int64_t{node.y - py} * tp / d);
    const std::int16_t ex = Clamp16(sx - std::int64_t{px - Hx(t, k)} * tp / step);
    const std::int16_t ey = Clamp16(sy - std::int64_t{py - Hy(t, k)} * tp / step);
    const std::int64_t e2 = Sq(ex, ey);
    if (e2 >= std::int64_t{L::JumpNearSq(st)} && e2 >= 2 * Sq(sx, sy) / 3) return;
    t.out.historyCount = static_cast<std::uint8_t>(t.out.historyCount & 0x7F);
    SetP(t, (node.x + Hx(t, k) + px) / 3, (node.y + Hy(t, k) + py) / 3);
    CatchUp(t);
  }

  void FeedPathNode(const Node& node, T& t) {
    SetP(t, node.x, node.y);
    t.out.stepTime = static_cast<std::uint8_t>(node.duration & 0xFF);
    const int k = t.out.historyIndex;
    const std::int64_t dx = node.x - Hx(t, k), dy = node.y - Hy(t, k);
    const std::int64_t nearSq = L::JumpNearSq(st);
    bool waits;
    if (Count(t) == 1) {
      waits = Sq(dx, dy) / 2 > nearSq;
    } else {
      const std::int64_t tp = t.out.previousStep, step = Div(t.out.stepTime);
      const std::int64_t pxd = Hx(t, k) - Hx(t, k + 3), pyd = Hy(t, k) - Hy(t, k + 3);
      const std::int64_t ex = pxd - dx * tp / step, ey = pyd - dy * tp / step;
      waits = Sq(ex, ey) > nearSq && Sq(ex, ey) / 4 > Sq(pxd, pyd);
    }
    if (waits) t.out.historyCount = static_cast<std::uint8_t>(t.out.historyCount | track_f::kJumpWaits);
    else CatchUp(t);
  }

  // What the nodes newer than n hold: whether one is complete, and their time.
  struct Newer {
    bool complete = false;
    std::int32_t ms = 0;
  };
  Newer NewerThan(const Node& n, const T& t) const {
    Newer r;
    const Node* newest = Newest(t);
    for (const Node* m = &n; m != newest;) {
      m = At(Ref<Node>(m->next));
      if (!Incomplete(*m)) r.complete = true;
      r.ms += m->duration;
    }
    return r;
  }

  void ContinueOutput(T& t) {
    for (Node* node = Oldest(t); node != nullptr; node = Oldest(t)) {
      if ((t.out.historyCount & track_f::kJumpWaits) != 0) {
        CheckJumpPoint(*node, t);
        if ((t.out.historyCount & track_f::kJumpWaits) != 0) {
          if (node->duration + NewerThan(*node, t).ms <= kPathWaitMs) return;
          t.out.historyCount = static_cast<std::uint8_t>(t.out.historyCount & 0x0F);
          const int k = t.out.historyIndex;
          SetP(t, (Hx(t, k) + node->x + t.out.px) / 3, (Hy(t, k) + node->y + t.out.py) / 3);
          CatchUp(t);
        }
      }
      const std::int32_t r = node->repeat;
      if (r <= 1) {
        if (Incomplete(*node)) {
          const Newer nw = NewerThan(*node, t);
          if (node == Newest(t) || (!nw.complete && nw.ms <= kPathWaitMs)) return;
        }
        FeedPathNode(*node, t);
        DropOldest(t);
        continue;
      }
      const std::int32_t d = node->duration, part = d / r;
      if (Incomplete(*node)) {
        const Newer nw = NewerThan(*node, t);
        if (!nw.complete && d - part + nw.ms <= kPathWaitMs) return;
      }
      node->duration = static_cast<std::uint16_t>(part);
      FeedPathNode(*node, t);
      node->duration = static_cast<std::uint16_t>(d - part);
      node->repeat = static_cast<std::uint8_t>(r - 1);
    }
  }

  // ---- the start ------------------------------------------------------------

  // The path oldest first in a local table.
  struct Nodes {
    Node* v[kMaxStartNodes];
    int n = 0;
  };
  void Collect(T& t, Nodes& ns) {
    int total = 0;
    const Node* newest = Newest(t);
    for (const Node* m = newest; m != nullptr;) {
      ++total;
      m = At(Ref<Node>(m->next));
      if (m == newest) break;
    }
    for (; total > kMaxStartNodes; --total) DropOldest(t);
    ns.n = 0;
    if (Newest(t) == nullptr) return;
    Node* m = Oldest(t);
    for (int i = 0; i < total; ++i) {
      ns.v[ns.n++] = m;
      m = At(Ref<Node>(m->next));
    }
  }
  // The table back as the ring: the last entry the newest.
  void Relink(T& t, const Nodes& ns) {
    if (ns.n == 0) {
      t.path = Ref<Node>{};
      return;
    }
    for (int i = 0; i < ns.n; ++i) ns.v[i]->next = a.RefOf(ns.v[(i + 1) % ns.n]);
    t.path = a.RefOf(ns.v[ns.n - 1]);
  }
  void Free(Node* n) { ArenaFree(a, FreeList::LowRecord, a.RefOf(n).off); }
  // Entries [0, from) out of the table and back.
  void DropFirst(Nodes& ns, int from) {
    for (int i = 0; i < from; ++i) Free(ns.v[i]);
    for (int i = from; i < ns.n; ++i) ns.v[i - from] = ns.v[i];
    ns.n -= from;
  }
  static int FirstComplete(const Nodes& ns) {
    for (int i = 0; i < ns.n; ++i)
      if (!Incomplete(*ns.v[i])) return i;
    return -1;
  }
  static void Absorb(Node& into, const Node& n) {
    const std::int32_t r = into.repeat + n.repeat;
    if (into.repeat < 255) into.repeat = static_cast<std::uint8_t>(r > 255 ? 255 : r);
    const std::int32_t d = into.duration + n.duration;
    into.duration = static_cast<std::uint16_t>(d > 0xFFFF ? 0xFFFF : d);
  }

  void SplitMerged(Nodes& ns) {
    for (int i = 0; i < ns.n && ns.n < kMaxStartNodes; ++i) {
      Node& m = *ns.v[i];
      const std::int32_t r = m.repeat;
      if (r < 2) continue;
      const std::uint32_t off = ArenaTake(a, FreeList::LowRecord);
      if (off == 0) return;
      Node& part = *At(Ref<Node>{off});
      const std::int32_t d = m.duration;
      part.x = static_cast<std::int16_t>(m.x);
      part.y = static_cast<std::int16_t>(m.y);
      part.duration = static_cast<std::uint16_t>(d / r);
      part.flags = static_cast<std::uint8_t>(m.flags);
      part.repeat = 1;
      m.duration = static_cast<std::uint16_t>(d - d / r);
      m.repeat = static_cast<std::uint8_t>(r - 1);
      for (int j = ns.n; j > i + 1; --j) ns.v[j] = ns.v[j - 1];
      ns.v[i + 1] = &part;
      ++ns.n;
      ++i;
    }
  }

  // From the newest backwards: a sharp kink after a slow or incomplete step cuts the older part.
  void KinkScan(Nodes& ns) {
    auto node = [&](int i) -> Node& { return *ns.v[ns.n - 1 - i]; };
    if (ns.n < 3) return;
    std::int32_t d1x = node(1).x - node(0).x, d1y = node(1).y - node(0).y;
    std::int32_t l = Len(d1x, d1y);
    const std::int32_t bound = L::KinkBound(st);
    for (int i = 1; i + 1 < ns.n; ++i) {
      const std::int32_t d2x = node(i + 1).x - node(i).x, d2y = node(i + 1).y - node(i).y;
      const std::int32_t c = Len(d2x - d1x, d2y - d1y);
      if (c > bound) {
        const std::int32_t lim = c / 9;
        if (l < lim && (node(i + 1).flags != 0 || c / 2 > bound)) {
          DropFirst(ns, ns.n - 1 - i);
          return;
        }
        l = Len(d2x, d2y);
        if (l < lim && (node(i).flags != 0 || c / 2 > bound)) {
          DropFirst(ns, ns.n - i);
          return;
        }
      }
      d1x = d2x;
      d1y = d2y;
    }
  }

  // Smoothing, the quadratic pass, the start cleaning and merging, then the
  // filter starts at the first node and the rest is fed.
  void Replay(T& t, Nodes& ns) {
    if (ns.n < 3) {
      if (ns.n == 0) {
        Relink(t, ns);
        return;
      }
      StartAt(ns.v[0]->x, ns.v[0]->y, t);
      DropFirst(ns, 1);
      Relink(t, ns);
      ContinueOutput(t);
      return;
    }
    auto nx = [&](int i) -> Node& { return *ns.v[ns.n - 1 - i]; };  // 0 the newest
    for (int j = 1; j + 1 < ns.n; ++j) {
      nx(j).x = static_cast<std::int16_t>((nx(j - 1).x + nx(j).x + nx(j + 1).x) / 3);
      nx(j).y = static_cast<std::int16_t>((nx(j - 1).y + nx(j).y + nx(j + 1).y) / 3);
    }
    std::int32_t dx = nx(1).x - nx(0).x, dy = nx(1).y - nx(0).y;
    nx(2).x = Clamp16((nx(2).x + nx(1).x + dx) / 2);
    nx(2).y = Clamp16((nx(2).y + nx(1).y + dy) / 2);
    std::int32_t sx = (nx(2).x - nx(1).x) - dx, sy = (nx(2).y - nx(1).y) - dy;
    dx = nx(2).x - nx(1).x;
    dy = nx(2).y - nx(1).y;
    for (int j = 3; j < ns.n; ++j) {
      Node& c = nx(j);
      const Node& p = nx(j - 1);
      c.x = Clamp16((c.x + p.x + dx + sx / 2) / 2);
      c.y = Clamp16((c.y + p.y + dy + sy / 2) / 2);
      sx = (c.x - p.x) - dx;
      sy = (c.y - p.y) - dy;
      dx = c.x - p.x;
      dy = c.y - p.y;
    }
    // Start cleaning from the oldest.
    {
      const Node& o = *ns.v[0];
      std::int32_t ax = (ns.v[1]->x + o.x) / 2, ay = (ns.v[1]->y + o.y) / 2;
      std::int32_t l0 = Len(ax - o.x, ay - o.y);
      for (int m = 2; m < ns.n; ++m) {
        ax = (ns.v[m]->x + ax) / 2;
        ay = (ns.v[m]->y + ay) / 2;
        const std::int32_t l = Len(ax - o.x, ay - o.y);
        if (l > L::KinkBound(st)) break;
        if (l < l0) {
          for (int i = 0; i < m; ++i) Absorb(*ns.v[m], *ns.v[i]);
          DropFirst(ns, m);
          break;
        }
        l0 = l;
      }
    }
    // Merging into the first node what lies near it.
    {
      Node& f = *ns.v[0];
      std::int64_t sumX = f.x, sumY = f.y;
      int m = 1;
      while (m < ns.n && Len(ns.v[m]->x - f.x, ns.v[m]->y - f.y) <= L::MergeRadius(st)) {
        sumX += ns.v[m]->x;
        sumY += ns.v[m]->y;
        Absorb(f, *ns.v[m]);
        ++m;
      }
      if (m > 1) {
        f.x = Clamp16(sumX / m);
        f.y = Clamp16(sumY / m);
        for (int i = 1; i < m; ++i) Free(ns.v[i]);
        for (int i = m; i < ns.n; ++i) ns.v[i - m + 1] = ns.v[i];
        ns.n -= m - 1;
      }
    }
    for (int j = 1; j + 1 < ns.n; ++j) {
      ns.v[j]->x = static_cast<std::int16_t>((ns.v[j - 1]->x + ns.v[j]->x + ns.v[j + 1]->x) / 3);
      ns.v[j]->y = static_cast<std::int16_t>((ns.v[j - 1]->y + ns.v[j]->y + ns.v[j + 1]->y) / 3);
    }
    StartAt(ns.v[0]->x, ns.v[0]->y, t);
    DropFirst(ns, 1);
    Relink(t, ns);
    ContinueOutput(t);
  }

  // The average of the complete nodes from `from` on (of all of them when none is).
  static PointF Average(const Nodes& ns, int from) {
    std::int64_t x = 0, y = 0;
    int n = 0;
    for (int pass = 0; pass < 2 && n == 0; ++pass)
      for (int i = from; i < ns.n; ++i)
        if (pass == 1 || !Incomplete(*ns.v[i])) {
          x += ns.v[i]->x;
          y += ns.v[i]->y;
          ++n;
        }
    if (n == 0) return PointF{};
    return PointF{static_cast<std::int32_t>(x / n), static_cast<std::int32_t>(y / n)};
  }

  void StartOutput(T& t) {
    Nodes ns;
    Collect(t, ns);
    std::int32_t frames = 0, d = 0;
    for (int i = 0; i < ns.n; ++i) {
      frames += ns.v[i]->repeat;
      d += ns.v[i]->duration;
    }
    if (frames < kStartFrames || d < kMinStartMs) return;
    int f = ns.n > 1 ? FirstComplete(ns) : 0;
    if (f < 0) f = 0;
    std::int32_t r = L::StationaryRadius(st);
    if (d < kRampMs) r += r * (kRampMs - d) / kRampMs;
    const Node& newest = *ns.v[ns.n - 1];
    if (Len(ns.v[f]->x - newest.x, ns.v[f]->y - newest.y) <= r) {
      if (d < kStationaryMs) return;
      DropFirst(ns, f);
      const PointF avg = Average(ns, 0);
      for (int i = 0; i < ns.n; ++i) Free(ns.v[i]);
      t.path = Ref<Node>{};
      StartAt(avg.x, avg.y, t);
      return;
    }
    DropFirst(ns, f);
    SplitMerged(ns);
    KinkScan(ns);
    Replay(t, ns);
  }

  void ReleaseOutput(T& t) {
    if (t.out.historyCount == track_f::kNoHistory) {
      if (Newest(t) == nullptr) return;
      Nodes ns;
      Collect(t, ns);
      std::int32_t d = 0;
      for (int i = 0; i < ns.n; ++i) d += ns.v[i]->duration;
      const int first = FirstComplete(ns);
      if (first > 0) DropFirst(ns, first);
      SplitMerged(ns);
      if (first >= 0) {
        int last = ns.n - 1;
        while (last > 0 && Incomplete(*ns.v[last])) --last;
        for (int i = last + 1; i < ns.n; ++i) Free(ns.v[i]);
        ns.n = last + 1;
      }
      std::int32_t r = L::StationaryRadius(st);
      if (d < kStationaryMs) r += r * (kStationaryMs - d) / kStationaryMs;
      const Node& f = *ns.v[0];
      const Node& n = *ns.v[ns.n - 1];
      if (Len(f.x - n.x, f.y - n.y) > r) {
        Replay(t, ns);
        DropPath(t);
      } else {
        // Every node kept is averaged here, complete or not.
        std::int64_t x = 0, y = 0;
        for (int i = 0; i < ns.n; ++i) {
          x += ns.v[i]->x;
          y += ns.v[i]->y;
        }
        PointF avg{static_cast<std::int32_t>(x / ns.n), static_cast<std::int32_t>(y / ns.n)};
        if (st.tapHoldOff > 0 && SqDist(avg.x, avg.y, st.tapX, st.tapY) < std::int64_t{st.tapGate})
          avg = PointF{st.tapX, st.tapY};
        for (int i = 0; i < ns.n; ++i) Free(ns.v[i]);
        t.path = Ref<Node>{};
        StartAt(avg.x, avg.y, t);
      }
    }
    if (Count(t) == 4) {
      const int k = t.out.historyIndex;
      SetP(t, Hx(t, k), Hy(t, k));
      t.out.stepTime = t.out.previousStep;
      ApplyOutputStep(t);
    }
  }

  void EmitPath(T& t) {
    for (Node* n = Oldest(t); n != nullptr; n = Oldest(t)) {
      EmitOutputPoint(n->x, n->y, t);
      DropOldest(t);
    }
  }

  void FilterPoints() {
    const bool direct = L::StepByte(st) == 0;
    for (T* t = Tr::First(st); t != nullptr; t = Tr::Next(st, *t)) {
      if (list != nullptr && list->detailLevel >= 2) list->GetTouchTrace(t, t->id, t->state);
      const Ref<PolygonVertex> before = t->output;
      const std::uint8_t s = t->state;
      if (direct) {
        if (s == track_f::kDown) EmitPath(*t);
        else if (s >= 1) DropPath(*t);
      } else if (s == track_f::kDown) {
        if (Newest(*t) != nullptr) {
          if (t->out.historyCount == track_f::kNoHistory) StartOutput(*t);
          else ContinueOutput(*t);
        }
      } else if (s == track_f::kHeld || s == track_f::kLifted) {
        ReleaseOutput(*t);
      } else if (s >= 1) {
        DropPath(*t);
      }
      const PolygonVertex* newest = a.At(Ref<PolygonVertex>(t->output));
      std::uint32_t first = 0;
      if (s >= track_f::kDown && newest != nullptr) {
        const PolygonVertex* b = a.At(before);
        first = b != nullptr ? b->next.Off() : newest->next.Off();
      }
      t->openOrOutput = first;
    }
  }
};

}  // namespace engine::f
