#include "engine/c/ShadowsC.h"

#include <cstring>

#include "device/ByteOrder.h"
#include "engine/stages/BeamTracker.h"

namespace engine::c {

namespace {

using namespace shadowflag;
constexpr std::uint8_t kDark = kWeak;
constexpr std::uint8_t kLowMarker = kOpenLow | kDark;
constexpr std::uint8_t kHighMarker = kOpenHigh | kDark;
constexpr std::int32_t kNoLimit = 0x7FFF;

// A group's 16-byte entries with their beams' words and degrees.
struct Entries {
  Entries(const LongScanGroup& g, EngineState& st, const std::uint8_t* image)
      : first(static_cast<std::uint32_t>(g.firstEntry)),
        at(image + first),
        words(StateArena(st.core).Base() + Ref<std::uint32_t>(st.core.beamWordsFirst).off),
        degrees(StateArena(st.core).At(Ref<std::uint8_t>(st.core.frameData))),
        n(static_cast<std::int32_t>((static_cast<std::uint32_t>(g.lastEntry) - first) / longform::kEntry + 1)) {}
  const std::uint8_t* E(std::int32_t k) const { return at + longform::kEntry * k; }
  std::int32_t A0(std::int32_t k) const { return dev::LoadI16(E(k)); }
  std::int32_t A1(std::int32_t k) const { return dev::LoadI16(E(k) + 2); }
  std::int32_t B0(std::int32_t k) const { return dev::LoadI16(E(k) + 4); }
  std::int32_t B1(std::int32_t k) const { return dev::LoadI16(E(k) + 6); }
  std::int32_t S0(std::int32_t k) const { return E(k)[8]; }
  std::int32_t S1(std::int32_t k) const { return E(k)[9]; }
  std::int32_t T0(std::int32_t k) const { return E(k)[10]; }
  std::int32_t T1(std::int32_t k) const { return E(k)[11]; }
  std::uint32_t Beam(std::int32_t k) const { return dev::LoadU16(E(k) + longform::kIndexAt); }
  std::uint8_t* WordAt(std::int32_t k) const { return words + 4 * Beam(k); }
  std::uint32_t Word(std::int32_t k) const { return dev::LoadU32(WordAt(k)); }
  bool Blocked(std::int32_t k) const { return Word(k) >= beamword::kBlockedWord; }
  bool Unstable(std::int32_t k) const { return Word(k) >= beamword::kUnstableBlockedWord; }
  std::int32_t Deg(std::int32_t k) const { return degrees[Beam(k)]; }
  std::uint32_t Offset(std::int32_t k) const { return first + static_cast<std::uint32_t>(longform::kEntry * k); }

  const std::uint32_t first;
  const std::uint8_t* at;
  std::uint8_t* words;
  const std::uint8_t* degrees;
  const std::int32_t n;
};

// step × amount / 128 of non-negative bytes.
std::int32_t Part(std::int32_t step, std::int32_t amount) { return (step * amount) >> 7; }
std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }
void Move(Le<std::int16_t>& v, std::int32_t by) { v = Low16(I16(v) + by); }

// m = -1 turns every move of the first coordinate round (kind 10).
class Extractor {
 public:
  Extractor(LongScanGroup& g, EngineState& st, const Entries& e, std::int32_t m)
      : g_(g), a_(StateArena(st.core)), e_(e), m_(m), kind_(static_cast<std::uint8_t>(g.kind & kKind)) {}

  bool Run() {
    const std::int32_t n = e_.n;
    std::int32_t c = 0, stable = 0, unstable = 0;
    for (; c < n && e_.Blocked(c); ++c) e_.Unstable(c) ? ++unstable : ++stable;
    if (c == n) return false;
    g_.firstShadow = Ref<Shadow>{static_cast<std::uint32_t>(a_.low)};
    g_.lastShadow = Ref<Shadow>{};
    g_.shadowCount = 0;
    g_.solidCount = 0;
    const std::uint8_t lowOpen = g_.lowOpen, highOpen = g_.highOpen;
    if (c > 0) {
      Shadow* sh = AddRun(e_.A0(0), e_.A1(0), e_.B0(c - 1), e_.B1(c - 1), static_cast<std::uint8_t>(kind_ | lowOpen),
                          stable, unstable, e_.Offset(0));
      if (sh == nullptr) return false;
      Pend(sh, c - 1, e_.Deg(c - 1), e_.Deg(c));
    } else if (lowOpen != 0) {
      Shadow* sh = Add(e_.A0(0), e_.A1(0), e_.A0(0), e_.A1(0), static_cast<std::uint8_t>(kind_ | kLowMarker), 0,
                       e_.Offset(0));
      if (sh == nullptr) return false;
      Pend(sh, -1, 128, e_.Deg(0));
    }
    bool inRun = false;
    std::int32_t runFirst = 0, low0 = 0, low1 = 0;
    stable = unstable = 0;
    for (std::int32_t k = c + 1; k < n; ++k) {
      if (!e_.Blocked(k)) {
        if (inRun) {
          inRun = false;
          Shadow* sh = AddRun(low0, low1, e_.B0(k - 1), e_.B1(k - 1), kind_, stable, unstable, e_.Offset(runFirst));
          if (sh == nullptr) return false;
          Pend(sh, k - 1, e_.Deg(k - 1), e_.Deg(k));
        } else if (pending_ != nullptr) {
          Finish(E_ + F_);
        }
        continue;
      }
      if (inRun) {
        e_.Unstable(k) ? ++unstable : ++stable;
        continue;
      }
      inRun = true;
      runFirst = k;
      stable = unstable = 0;
      e_.Unstable(k) ? ++unstable : ++stable;
      const std::int32_t p = k - 1;
      std::int32_t sum = 0;
      // Entry k's t1 with nothing pending, its s1 after a shared free beam:
      // the two forms differ on purpose.
      std::int32_t step1 = e_.T1(k);
      if (pending_ != nullptr) {
        F_ = e_.Deg(p) / 2;
        Finish(E_ + F_);
        sum = F_ + e_.Deg(k);
        step1 = e_.S1(k);
      } else {
        sum = e_.Deg(p) + e_.Deg(k);
      }
      if (sum < 128) {
        low0 = e_.A0(k) + m_ * Part(e_.S0(k), 128 - sum);
        low1 = e_.A1(k) + Part(step1, 128 - sum);
      } else {
        low0 = e_.A0(k) - m_ * Part(e_.T0(p), sum - 128);
        low1 = e_.A1(k) - Part(e_.T1(p), sum - 128);
      }
    }
    if (inRun) {
      if (AddRun(low0, low1, e_.B0(n - 1), e_.B1(n - 1), static_cast<std::uint8_t>(kind_ | highOpen), stable, unstable,
                 e_.Offset(runFirst)) == nullptr)
        return false;
    } else if (highOpen == 0) {
      if (pending_ != nullptr) Finish(E_ + F_);
    } else {
      std::int32_t v = n - 1, amount = e_.Deg(n - 1);
      if (pending_ != nullptr) {
        F_ = F_ / 2;
        v = pendingLast_;
        amount = F_;
        Finish(E_ + F_);
      }
      if (Add(e_.B0(v) - m_ * Part(e_.T0(v), amount), e_.B1(v) - Part(e_.T1(v), amount), e_.B0(v), e_.B1(v),
              static_cast<std::uint8_t>(kind_ | kHighMarker), 0, 0) == nullptr)
        return false;
    }
    return g_.shadowCount != 0u;
  }

 private:
  Shadow* Add(std::int32_t l0, std::int32_t l1, std::int32_t h0, std::int32_t h1, std::uint8_t flags,
              std::int32_t count, std::uint32_t entry) {
    const std::uint32_t off = ArenaTakeLow(a_, sizeof(Shadow));
    if (off == 0) return nullptr;
    auto* sh = reinterpret_cast<Shadow*>(a_.Base() + off);
    std::memset(sh, 0, sizeof(Shadow));
    sh->low1 = Low16(l0);
    sh->low2 = Low16(l1);
    sh->high1 = Low16(h0);
    sh->high2 = Low16(h1);
    sh->flags = flags;
    sh->blockedCount = static_cast<std::uint16_t>(count);
    sh->firstBeam = entry;
    g_.lastShadow = Ref<Shadow>{off};
    g_.shadowCount = static_cast<std::uint16_t>(g_.shadowCount + 1);
    if ((flags & kDark) == 0) g_.solidCount = static_cast<std::uint16_t>(g_.solidCount + 1);
    return sh;
  }
  // Dark when at least as many unstable as stable beams.
  Shadow* AddRun(std::int32_t l0, std::int32_t l1, std::int32_t h0, std::int32_t h1, std::uint8_t flags,
                 std::int32_t stable, std::int32_t unstable, std::uint32_t entry) {
    if (unstable >= stable) flags = static_cast<std::uint8_t>(flags | kDark);
    return Add(l0, l1, h0, h1, flags, stable + unstable, entry);
  }
  void Pend(Shadow* sh, std::int32_t last, std::int32_t e, std::int32_t f) {
    pending_ = sh;
    pendingLast_ = last;
    E_ = e;
    F_ = f;
  }
  // The pending high edge: back into its last blocked entry, or on into the
  // entry after it.
  void Finish(std::int32_t sum) {
    Shadow& sh = *pending_;
    pending_ = nullptr;
    const std::int32_t v = pendingLast_, c = v + 1;
    if (sum < 128) {
      Move(sh.high1, -m_ * Part(e_.T0(v), 128 - sum));
      Move(sh.high2, -Part(e_.T1(v), 128 - sum));
    } else {
      Move(sh.high1, m_ * Part(e_.S0(c), sum - 128));
      Move(sh.high2, Part(e_.S1(c), sum - 128));
    }
  }

  LongScanGroup& g_;
  EngineArena& a_;
  const Entries& e_;
  const std::int32_t m_;
  const std::uint8_t kind_;
  Shadow* pending_ = nullptr;
  std::int32_t pendingLast_ = 0, E_ = 0, F_ = 0;
};

// Per coordinate, from the last Shadow down: at most u/2, a quarter of the gap
// to the nearest Shadow that ends below it, and the allowance carried down.
void Widen(LongScanGroup& g, EngineState& st, std::int32_t m) {
  g.lowWidening1 = 0;
  g.highWidening1 = 0;
  g.lowWidening2 = 0;
  g.highWidening2 = 0;
  const std::uint32_t off = Ref<Shadow>(g.firstShadow).off;
  if (!Ref<Shadow>(g.lastShadow) || off == 0) return;
  Shadow* first = StateArena(st.core).At(Ref<Shadow>{off});
  const std::int32_t count = static_cast<std::uint16_t>(g.shadowCount);
  const std::int32_t w0 = static_cast<std::int16_t>(st.wideningLimit);
  for (int side = 0; side < 2; ++side) {
    const std::int32_t dir = side == 0 ? m : 1;
    auto low = [&](Shadow& sh) -> Le<std::int16_t>& { return side == 0 ? sh.low1 : sh.low2; };
    auto high = [&](Shadow& sh) -> Le<std::int16_t>& { return side == 0 ? sh.high1 : sh.high2; };
    Le<std::int16_t>& lowWidening = side == 0 ? g.lowWidening1 : g.lowWidening2;
    Le<std::int16_t>& highWidening = side == 0 ? g.highWidening1 : g.highWidening2;
    std::int32_t allowance = kNoLimit;
    for (std::int32_t j = count - 1; j >= 0; --j) {
      Shadow& sh = first[j];
      std::int32_t w = w0 < allowance ? w0 : allowance;
      if (j > 0) {
        const std::int32_t l = dir * I16(low(sh));
        std::int32_t h = j - 1;
        while (h >= 0 && dir * I16(high(first[h])) >= l) --h;
        const std::int32_t gap = h >= 0 ? (l - dir * I16(high(first[h]))) / 4 : kNoLimit;
        if (gap < w) w = gap;
        if (h == j - 1) allowance = gap;
      }
      Move(low(sh), -dir * w);
      Move(high(sh), dir * w);
      const std::uint8_t flags = sh.flags;
      if ((flags & kOpenHigh) != 0) highWidening = Low16(w);
      else if ((flags & kOpenLow) != 0) lowWidening = Low16(w);
    }
  }
}

std::uint8_t Extract(LongScanGroup& g, EngineState& st, const std::uint8_t* image, std::int32_t m) {
  const EngineStateCore& s = st.core;
  if (!Ref<std::uint32_t>(s.beamWordsFirst) || !Ref<std::uint8_t>(s.frameData) || g.firstEntry == 0u) return 0;
  FillShortGaps(g, st, image);
  const Entries e(g, st, image);
  Extractor x(g, st, e, m);
  if (!x.Run()) return 0;
  Widen(g, st, m);
  return 1;
}

}  // namespace

void FillShortGaps(LongScanGroup& g, EngineState& st, const std::uint8_t* image) {
  const Entries e(g, st, image);
  auto fill = [&](std::int32_t from, std::int32_t count) {
    for (std::int32_t k = from; k < from + count; ++k) dev::StoreU32(e.WordAt(k), e.Word(k) | beamword::kBlocked);
  };
  auto fits = [](std::int32_t gap, std::int32_t run) { return 2 * gap + 1 <= run; };
  std::int32_t before = 0;  // the run before the gap, 0 before the first run
  std::int32_t run = 0, free = 0, gapStart = 0, gap = 0;
  for (std::int32_t k = 0; k <= e.n; ++k) {
    const bool blocked = k < e.n && e.Blocked(k);
    if (blocked) {
      if (run == 0) {
        // A run begins: the free stretch before it is the gap it may close.
        gap = before > 0 && free >= 1 && free <= 2 ? free : 0;
        gapStart = k - free;
        free = 0;
      }
      ++run;
      continue;
    }
    if (run > 0) {
      // The run after the gap has ended (at a free beam or the group's end).
      if (gap > 0 && (fits(gap, before) || fits(gap, run))) fill(gapStart, gap);
      before = run;
      run = 0;
      gap = 0;
    }
    if (k < e.n) ++free;
  }
  if (g.highOpen != 0 && run == 0 && free >= 1 && free <= 2 && fits(free, before)) fill(e.n - free, free);
}

std::uint8_t ExtractGroupShadows(LongScanGroup& g, EngineState& s, const std::uint8_t* image) {
  return Extract(g, s, image, 1);
}

std::uint8_t ExtractKind10Shadows(LongScanGroup& g, EngineState& s, const std::uint8_t* image) {
  return Extract(g, s, image, -1);
}

void ExtractShadowsC(EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  BeginShadowStage(s);
  EngineArena& a = StateArena(s);
  for (int axis = 0; axis < 2; ++axis) {
    LongScanGroup* head = nullptr;
    for (auto* g = a.At(Ref<LongScanGroup>{s.firstGroup[axis].Off()}); g != nullptr; g = a.At(Ref<LongScanGroup>(g->next))) {
      const std::uint8_t got = axis == 0 && g->kind == 10 ? ExtractKind10Shadows(*g, st, image)
                                                          : ExtractGroupShadows(*g, st, image);
      if (got == 0) continue;
      const Ref<LongScanGroup> self = a.RefOf(g);
      g->shadowedNext = Ref<LongScanGroup>{};
      g->shadowedPrev = Ref<LongScanGroup>{};
      if (head == nullptr) {
        head = g;
        s.groupsProcessed[axis] = Ref<ScanGroup>{self.off};
        continue;
      }
      // After the head, before the first listed group with fewer non-dark Shadows.
      const std::uint16_t solid = g->solidCount;
      LongScanGroup* at = head;
      for (LongScanGroup* q = a.At(Ref<LongScanGroup>(at->shadowedNext));
           q != nullptr && static_cast<std::uint16_t>(q->solidCount) >= solid; q = a.At(Ref<LongScanGroup>(at->shadowedNext)))
        at = q;
      g->shadowedNext = Ref<LongScanGroup>(at->shadowedNext);
      g->shadowedPrev = a.RefOf(at);
      if (LongScanGroup* after = a.At(Ref<LongScanGroup>(at->shadowedNext))) after->shadowedPrev = self;
      at->shadowedNext = self;
    }
  }
}

void MakeShadowQuad(int axis, ShadowQuad& q, const Shadow& sh, const LongScanGroup& g, const EngineState& st) {
  const EngineStateCore& s = st.core;
  if (&q != &g.outlineRecord) q = g.outlineRecord;
  std::int32_t p1 = I16(sh.low1), p0 = I16(sh.low2), p2 = I16(sh.high1), p3 = I16(sh.high2);
  const std::uint8_t flags = sh.flags, kind = g.kind;
  const std::int32_t lo = axis == 0 ? s.rowXMin : s.rowYMin, hi = axis == 0 ? s.rowXMax : s.rowYMax;
  if (kind == 7 || kind == 10) {
    // The corner kinds: side 1 and side 2 lie on side lines of different
    // orientation (kind 7: P1, P2 on the first horizontal one, P0, P3 on the
    // first vertical one; kind 10 the other way round).
    const bool firstMovesX = kind == 7;
    // An open end runs to the active rectangle past the group's widening:
    // kind 7 rises away from its corner on both lines, kind 10's first
    // coordinate falls from y2.
    const std::int32_t firstLow = kind == 7 ? s.rowXMin - I16(g.lowWidening1) : s.rowYMax + I16(g.lowWidening1);
    const std::int32_t firstHigh = kind == 7 ? s.rowXMax + I16(g.highWidening1) : s.rowYMin - I16(g.highWidening1);
    const std::int32_t secondLow = kind == 7 ? s.rowYMin - I16(g.lowWidening2) : s.rowXMin - I16(g.lowWidening2);
    const std::int32_t secondHigh = kind == 7 ? s.rowYMax + I16(g.highWidening2) : s.rowXMax + I16(g.highWidening2);
    if ((flags & kOpenHigh) != 0) {
      p2 = firstHigh;
      p3 = secondHigh;
    } else if ((flags & kOpenLow) != 0) {
      p1 = firstLow;
      p0 = secondLow;
    }
    (firstMovesX ? q.p1x : q.p1y) = Low16(p1);
    (firstMovesX ? q.p2x : q.p2y) = Low16(p2);
    (firstMovesX ? q.p0y : q.p0x) = Low16(p0);
    (firstMovesX ? q.p3y : q.p3x) = Low16(p3);
    q.dx1 = Low16(I16(q.p0x) - I16(q.p1x));
    q.dy1 = Low16(I16(q.p0y) - I16(q.p1y));
    q.dx2 = Low16(I16(q.p3x) - I16(q.p2x));
    q.dy2 = Low16(I16(q.p3y) - I16(q.p2y));
    // The x-oriented tests read the strip's x extent.
    q.min = Low16(I16(q.p1x) < I16(q.p0x) ? I16(q.p1x) : I16(q.p0x));
    q.max = Low16(I16(q.p2x) > I16(q.p3x) ? I16(q.p2x) : I16(q.p3x));
    return;
  }
  if ((flags & kOpenHigh) != 0) {
    p2 = hi + I16(g.highWidening1);
    p3 = hi + I16(g.highWidening2);
  } else if ((flags & kOpenLow) != 0) {
    p1 = lo - I16(g.lowWidening1);
    p0 = lo - I16(g.lowWidening2);
  }
  if (axis == 0) {
    q.p0x = Low16(p0), q.p1x = Low16(p1), q.p2x = Low16(p2), q.p3x = Low16(p3);
    q.dx1 = Low16(p0 - p1), q.dx2 = Low16(p3 - p2);
  } else {
    q.p0y = Low16(p0), q.p1y = Low16(p1), q.p2y = Low16(p2), q.p3y = Low16(p3);
    q.dy1 = Low16(p0 - p1), q.dy2 = Low16(p3 - p2);
  }
  q.min = Low16(p1 < p0 ? p1 : p0);
  q.max = Low16(p2 > p3 ? p2 : p3);
}

}  // namespace engine::c
