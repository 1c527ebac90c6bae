// The touch output of engines F and G: each down Track's raw path (12-byte
// path nodes with a repeat count) becomes output points in its ring of
// 8-byte cells, directly or through the point filter: a wait over the first
// frames, a stationary touch averaged, a moving one cleaned and replayed, a
// four-point history smoothed, each point placed on a quadratic ahead of it,
// jumps held until the next point confirms them, the output limited and
// smoothed. One template over the layout L; besides the tracker's members
// (JumpTrackerOf.h) L names:
//   StepByte(st)            0: raw positions out as they are
//   StationaryRadius(st)    the radius within which a touch counts as still
//   CleanRadius(st)         the bound of the start cleaning
//   KinkBound(st)           the bound of the kink scan
//   MergeRadius(st)         the radius of the start merging and of the catch-up
//   JumpNearSq(st)          the squared error within which a jump is believed
//   SlowSpeed, FastSpeed    the placement's speed bounds
//   OutputStep(f, t)        the engine's step from P to the smoothed output
//   ShortHistoryStep(f, t, n, mean)  its step times (and more) while the history fills
//   FullHistoryStep(f, t, mean, tm)  what it adds to a full history's step
//   StartFilter(t), FeedNode(t, node)  what it adds at the start and per node
// and the filter's fields: Px, Py (P), StepTime, HistoryCount, HistoryIndex,
// Placement, PreviousStep, MeanStep, HistX, HistY (the four-point history),
// Sx, Sy (S), Qx, Qy (the limited target); this frame's first output cell
// goes to the Track's listOrRects.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/JumpTrackerOf.h"
#include "engine/stages/Tracker.h"

namespace engine {

// The filter's pending point, at detail level 4.
inline void DrawPendingPoint(std::int32_t x, std::int32_t y, drawing::DisplayList& list) {
  constexpr std::int32_t kArm = 11;
  constexpr std::uint32_t kColour = 0xFE7CFC00u;
  if (list.detailLevel == 4) DrawCrossArms(list, x, y, kArm, kColour);
}

inline constexpr std::int32_t kPathWaitMs = 32;
inline constexpr std::int32_t kMinStartMs = 33;
inline constexpr std::int32_t kStartFrames = 4;
inline constexpr std::int32_t kRampMs = 80;
inline constexpr std::int32_t kStationaryMs = 100;
// The start's passes hold the path in a local table; a longer path gives its oldest nodes back first.
inline constexpr int kMaxStartNodes = 255;

template <typename L>
struct PathFilterOf {
  using State = typename L::State;
  using T = typename L::Track;
  using Node = PathNode;
  using Tr = JumpTrackerOf<L>;

  State& st;
  const std::uint8_t* image;
  drawing::DisplayList* list;
  EngineArena& a;

  PathFilterOf(State& s, const std::uint8_t* img, drawing::DisplayList* l)
      : st(s), image(img), list(l), a(Tr::Arena(s)) {}

  std::int32_t Len(std::int32_t dx, std::int32_t dy) const {
    return VectorLengthOf<VectorLengthSecond>(dx, dy, L::Core(st), image);
  }
  // Step times are bytes; as divisors they count at least 1 ms.
  static std::int32_t Div(std::int32_t ms) { return ms < 1 ? 1 : ms; }
  static std::uint8_t Byte(std::int64_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
  static bool Incomplete(const Node& n) { return n.flags >= jump_track::kIncomplete; }

  std::int32_t Hx(const T& t, int i) const { return L::HistX(t)[i & 3]; }
  std::int32_t Hy(const T& t, int i) const { return L::HistY(t)[i & 3]; }
  static void SetH(T& t, int i, std::int64_t x, std::int64_t y) {
    L::HistX(t)[i & 3] = Clamp16(x);
    L::HistY(t)[i & 3] = Clamp16(y);
  }
  static void SetP(T& t, std::int64_t x, std::int64_t y) {
    L::Px(t) = Clamp16(x);
    L::Py(t) = Clamp16(y);
  }
  static int Count(const T& t) { return L::HistoryCount(t) & 0x0F; }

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
  void DropPath(T& t) {
    Tr::FreeRing(a, Ref<Node>(t.path), FreeList::LowRecord);
    t.path = Ref<Node>{};
  }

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

  // The engine's own step from P to the smoothed output S.
  void ApplyOutputStep(T& t) { L::OutputStep(*this, t); }

  void StartAt(std::int32_t x, std::int32_t y, T& t) {
    L::HistoryCount(t) = 1;
    L::HistoryIndex(t) = 0;
    L::Placement(t) = 0;
    L::MeanStep(t) = 0;
    L::PreviousStep(t) = Byte(Tr::FrameInterval(st));
    SetH(t, 0, x, y);
    L::Sx(t) = L::Qx(t) = Clamp16(x);
    L::Sy(t) = L::Qy(t) = Clamp16(y);
    L::StartFilter(t);
    EmitOutputPoint(x, y, t);
  }

  // The new gain from the speed, then the step time and gain it leaves.
  void Gain(T& t, std::int32_t mean, std::int32_t tm) {
    const std::int32_t v = mean * 32 / Div(tm);
    const std::int32_t b1 = L::SlowSpeed(st), b2 = L::FastSpeed(st);
    const std::int32_t g = L::Placement(t);
    std::int32_t gn = g / 2;
    if (v > b1 && L::Misses(t) < 16 && b2 > 0) {
      const std::int32_t e = v - b1;
      if (e <= b2) gn = (g + e * tm / b2) / 2;
      else if (e < 2 * b2) gn = (g + (2 * b2 - e) * tm / b2) / 2;
    }
    if (g <= tm) {
      L::StepTime(t) = Byte(tm - g + gn);
      L::Placement(t) = Byte(gn);
      return;
    }
    const std::int32_t o = g - tm;
    const std::int32_t gm = gn + o / 2 < tm ? gn + o / 2 : tm;
    if (gm > o) {
      L::StepTime(t) = Byte(gm - o);
      L::Placement(t) = Byte(gm);
    } else {
      L::StepTime(t) = 0;
      L::Placement(t) = Byte(o);
    }
  }

  void FilterStep(T& t) {
    if (list != nullptr) DrawPendingPoint(L::Px(t), L::Py(t), *list);
    const int k = L::HistoryIndex(t), n = Count(t);
    const std::int32_t px = L::Px(t), py = L::Py(t);
    if (n >= 1 && n <= 3) {
      const std::int32_t l = Len(Hx(t, k) - px, Hy(t, k) - py);
      const std::int32_t mean = n == 1 ? l : (l + L::MeanStep(t)) / 2;
      L::MeanStep(t) = Clamp16(mean);
      L::ShortHistoryStep(*this, t, n, mean);
      SetP(t, px + (Hx(t, k) - px) / 2, py + (Hy(t, k) - py) / 2);
      L::HistoryIndex(t) = static_cast<std::uint8_t>(n);
      SetH(t, n, L::Px(t), L::Py(t));
      L::HistoryCount(t) = static_cast<std::uint8_t>((L::HistoryCount(t) & 0xF0) | (n + 1));
      ApplyOutputStep(t);
      return;
    }
    if (n != 4) return;
    const int k1 = k + 1, k2 = k + 2, k3 = k + 3;
    SetH(t, k, ((Hx(t, k) - Hx(t, k2)) / 2 + 2 * Hx(t, k3) + px) / 3,
         ((Hy(t, k) - Hy(t, k2)) / 2 + 2 * Hy(t, k3) + py) / 3);
    const std::int32_t pcx = px + (Hx(t, k) - Hx(t, k3)) / 4, pcy = py + (Hy(t, k) - Hy(t, k3)) / 4;
    auto corrected = [&](std::int32_t h1, std::int32_t h2, std::int32_t h3, std::int32_t hk, std::int32_t pc) {
      const std::int32_t m12 = (h1 + h2) / 2, m23 = (h2 + h3) / 2;
      const std::int32_t e1 = m12 + 5 * (h3 - m12) / 3, e2 = m23 + 3 * (pc - m23) / 5;
      return (hk + 2 * e1 + 2 * e2) / 5;
    };
    SetH(t, k, corrected(Hx(t, k1), Hx(t, k2), Hx(t, k3), Hx(t, k), pcx),
         corrected(Hy(t, k1), Hy(t, k2), Hy(t, k3), Hy(t, k), pcy));
    const std::int32_t l = Len(pcx - Hx(t, k), pcy - Hy(t, k));
    const std::int32_t mean = (l + L::MeanStep(t)) / 2;
    L::MeanStep(t) = Clamp16(mean);
    const std::int32_t tm = (L::PreviousStep(t) + L::StepTime(t)) / 2;
    L::FullHistoryStep(*this, t, mean, tm);
    L::PreviousStep(t) = L::StepTime(t);
    Gain(t, mean, tm);
    const std::int64_t q = L::Placement(t) + L::PreviousStep(t) / 2;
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
    L::HistoryIndex(t) = static_cast<std::uint8_t>(k1 & 3);
  }

  // A pending step much longer than the last one is cut into sub-steps.
  void CatchUp(T& t) {
    const std::int32_t t0 = L::StepTime(t), tp0 = L::PreviousStep(t);
    const std::int32_t p0x = L::Px(t), p0y = L::Py(t);
    const int k = L::HistoryIndex(t);
    const std::int32_t hkx = Hx(t, k), hky = Hy(t, k);
    const std::int32_t l0 = Len(p0x - hkx, p0y - hky);
    // Without a previous step time there is nothing to cut by.
    if (tp0 > 0 && 2 * t0 > 3 * tp0 && Count(t) >= 3 && 2 * l0 > 3 * L::MeanStep(t) && l0 > L::MergeRadius(st)) {
      const std::int64_t vx = std::int64_t{hkx - Hx(t, k + 3)} * 32 / tp0,
                         vy = std::int64_t{hky - Hy(t, k + 3)} * 32 / tp0;
      const std::int64_t ax = ((std::int64_t{p0x - hkx} * 32 / t0) - vx) * 32 / t0;
      const std::int64_t ay = ((std::int64_t{p0y - hky} * 32 / t0) - vy) * 32 / t0;
      L::StepTime(t) = Byte(tp0);
      std::int64_t at = 0, next = 0;
      for (;;) {
        next = at + Div(L::PreviousStep(t));
        const bool last = 3 * tp0 / 2 + next > t0;
        if (last) {
          L::StepTime(t) = Byte((t0 - at) / 2);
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
      L::StepTime(t) = Byte(t0 - next);
      SetP(t, p0x, p0y);
    }
    FilterStep(t);
  }

  static std::int64_t Sq(std::int64_t x, std::int64_t y) { return x * x + y * y; }

  void CheckJumpPoint(const Node& node, T& t) {
    const int k = L::HistoryIndex(t);
    const std::int32_t px = L::Px(t), py = L::Py(t), tp = L::PreviousStep(t);
    const std::int32_t d = Div(node.duration), step = Div(L::StepTime(t));
    const std::int16_t sx = Clamp16(std::int64_t{node.x - px} * tp / d),
                       sy = Clamp16(std::int64_t{node.y - py} * tp / d);
    const std::int16_t ex = Clamp16(sx - std::int64_t{px - Hx(t, k)} * tp / step);
    const std::int16_t ey = Clamp16(sy - std::int64_t{py - Hy(t, k)} * tp / step);
    const std::int64_t e2 = Sq(ex, ey);
    if (e2 >= std::int64_t{L::JumpNearSq(st)} && e2 >= 2 * Sq(sx, sy) / 3) return;
    L::HistoryCount(t) = static_cast<std::uint8_t>(L::HistoryCount(t) & 0x7F);
    SetP(t, (node.x + Hx(t, k) + px) / 3, (node.y + Hy(t, k) + py) / 3);
    CatchUp(t);
  }

  void FeedPathNode(const Node& node, T& t) {
    SetP(t, node.x, node.y);
    L::FeedNode(t, node);
    L::StepTime(t) = static_cast<std::uint8_t>(node.duration & 0xFF);
    const int k = L::HistoryIndex(t);
    const std::int64_t dx = node.x - Hx(t, k), dy = node.y - Hy(t, k);
    const std::int64_t nearSq = L::JumpNearSq(st);
    bool waits;
    if (Count(t) == 1) {
      waits = Sq(dx, dy) / 2 > nearSq;
    } else {
      const std::int64_t tp = L::PreviousStep(t), step = Div(L::StepTime(t));
      const std::int64_t pxd = Hx(t, k) - Hx(t, k + 3), pyd = Hy(t, k) - Hy(t, k + 3);
      const std::int64_t ex = pxd - dx * tp / step, ey = pyd - dy * tp / step;
      waits = Sq(ex, ey) > nearSq && Sq(ex, ey) / 4 > Sq(pxd, pyd);
    }
    if (waits) L::HistoryCount(t) = static_cast<std::uint8_t>(L::HistoryCount(t) | jump_track::kJumpWaits);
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
      if ((L::HistoryCount(t) & jump_track::kJumpWaits) != 0) {
        CheckJumpPoint(*node, t);
        if ((L::HistoryCount(t) & jump_track::kJumpWaits) != 0) {
          if (node->duration + NewerThan(*node, t).ms <= kPathWaitMs) return;
          L::HistoryCount(t) = static_cast<std::uint8_t>(L::HistoryCount(t) & 0x0F);
          const int k = L::HistoryIndex(t);
          SetP(t, (Hx(t, k) + node->x + L::Px(t)) / 3, (Hy(t, k) + node->y + L::Py(t)) / 3);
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
        if (l > L::CleanRadius(st)) break;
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
    if (L::HistoryCount(t) == jump_track::kNoHistory) {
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
      const int k = L::HistoryIndex(t);
      SetP(t, Hx(t, k), Hy(t, k));
      L::StepTime(t) = L::PreviousStep(t);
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
        if (s == jump_track::kDown) EmitPath(*t);
        else if (s >= 1) DropPath(*t);
      } else if (s == jump_track::kDown) {
        if (Newest(*t) != nullptr) {
          if (L::HistoryCount(*t) == jump_track::kNoHistory) StartOutput(*t);
          else ContinueOutput(*t);
        }
      } else if (s == jump_track::kLifted || s == jump_track::kReleased) {
        ReleaseOutput(*t);
      } else if (s >= 1) {
        DropPath(*t);
      }
      const PolygonVertex* newest = a.At(Ref<PolygonVertex>(t->output));
      std::uint32_t first = 0;
      if (s >= jump_track::kDown && newest != nullptr) {
        const PolygonVertex* b = a.At(before);
        first = b != nullptr ? b->next.Off() : newest->next.Off();
      }
      t->listOrRects = first;
    }
  }
};

}  // namespace engine
