// The third family's shadow walk over long-form groups (engines C and D):
// each blocked run becomes a Shadow whose edges are placed between entries
// by the degrees of the beams at the run's ends (each entry carries its own
// interpolation steps), with zero-width markers at open group ends, then
// widened side by side.
//
// The walk runs over a policy P whose members name what the copies do
// differently:
//   Group                    the copy's group record
//   State                    the copy's engine state
//   ClearCounts(g), AddSolid(g)
//                            what the group counts of its non-weak Shadows
//   WideningBase(st, width)  the widening a Shadow of that width on a side
//                            starts from, before the gap limits
//   kTakesEmpty              a group with no Shadow at all is still taken
// The group's edge bytes carry 0x40 (low) and 0x80 (high) for an open end,
// with or without the kind.
#pragma once
#include <cstdint>
#include <cstring>

#include "device/ByteOrder.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/ShadowExtract.h"

namespace engine::longshadow {

// A group's 16-byte entries with their beams' words and degrees.
template <typename G>
struct EntriesOf {
  EntriesOf(const G& g, EngineStateCore& s, const std::uint8_t* image)
      : first(static_cast<std::uint32_t>(g.firstEntry)),
        at(image + first),
        words(StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off),
        degrees(StateArena(s).At(Ref<std::uint8_t>(s.frameData))),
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
  // The first blocked entry from k on (n when none). Four words to a test:
  // a clear stretch is the bulk of an idle group.
  std::int32_t FirstBlockedFrom(std::int32_t k) const {
    for (; k + 4 <= n; k += 4) {
      const std::uint32_t w0 = Word(k), w1 = Word(k + 1), w2 = Word(k + 2), w3 = Word(k + 3);
      const std::uint32_t a = w0 > w1 ? w0 : w1, b = w2 > w3 ? w2 : w3;
      if ((a > b ? a : b) >= beamword::kBlockedWord) break;
    }
    while (k < n && !Blocked(k)) ++k;
    return k;
  }
  std::int32_t Deg(std::int32_t k) const { return degrees[Beam(k)]; }
  std::uint32_t Offset(std::int32_t k) const { return first + static_cast<std::uint32_t>(longform::kEntry * k); }

  const std::uint32_t first;
  const std::uint8_t* at;
  std::uint8_t* words;
  const std::uint8_t* degrees;
  const std::int32_t n;
};

// step × amount / 128 of non-negative bytes.
inline std::int32_t Part(std::int32_t step, std::int32_t amount) { return (step * amount) >> 7; }
inline std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }
inline void Move(Le<std::int16_t>& v, std::int32_t by) { v = Low16(I16(v) + by); }

// m = -1 turns every move of the first coordinate round (kind 10).
template <typename P>
class Extractor {
 public:
  using Group = typename P::Group;
  // `clear`: the caller's own pass over the group found no beam blocked.
  Extractor(Group& g, EngineStateCore& s, const EntriesOf<Group>& e, std::int32_t m, bool clear = false)
      : g_(g),
        a_(StateArena(s)),
        e_(e),
        m_(m),
        kind_(static_cast<std::uint8_t>(g.kind & shadowflag::kKind)),
        clear_(clear) {}

  // False when every beam is blocked or a Shadow found no room.
  bool Run() {
    using namespace shadowflag;
    const std::int32_t n = e_.n;
    std::int32_t c = 0, stable = 0, unstable = 0;
    for (; c < n && e_.Blocked(c); ++c) e_.Unstable(c) ? ++unstable : ++stable;
    if (c == n) return false;
    g_.firstShadow = Ref<Shadow>{static_cast<std::uint32_t>(a_.low)};
    g_.lastShadow = Ref<Shadow>{};
    g_.shadowCount = 0;
    P::ClearCounts(g_);
    const std::uint8_t lowOpen = g_.lowOpen, highOpen = g_.highOpen;
    if (c > 0) {
      Shadow* sh = AddRun(e_.A0(0), e_.A1(0), e_.B0(c - 1), e_.B1(c - 1), static_cast<std::uint8_t>(kind_ | lowOpen),
                          stable, unstable, e_.Offset(0));
      if (sh == nullptr) return false;
      Pend(sh, c - 1, e_.Deg(c - 1), e_.Deg(c));
    } else if ((lowOpen & kOpenLow) != 0) {
      Shadow* sh = Add(e_.A0(0), e_.A1(0), e_.A0(0), e_.A1(0), static_cast<std::uint8_t>(kind_ | kOpenLow | kWeak), 0,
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
        // With nothing pending, the free beams after it change nothing: an
        // idle group costs one tight walk.
        if (pending_ == nullptr) {
          if (clear_) k = n - 1;  // the words need not be read again
          else k = e_.FirstBlockedFrom(k + 1) - 1;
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
    } else if ((highOpen & kOpenHigh) == 0) {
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
              static_cast<std::uint8_t>(kind_ | kOpenHigh | kWeak), 0, 0) == nullptr)
        return false;
    }
    return P::kTakesEmpty || g_.shadowCount != 0u;
  }

 private:
  Shadow* Add(std::int32_t l0, std::int32_t l1, std::int32_t h0, std::int32_t h1, std::uint8_t flags,
              std::int32_t count, std::uint32_t entry) {
    const std::uint32_t off = ArenaTakeLow(a_, sizeof(Shadow));
    if (off == 0) return nullptr;
    auto* sh = reinterpret_cast<Shadow*>(a_.Base() + off);
    std::memset(static_cast<void*>(sh), 0, sizeof(Shadow));
    sh->low1 = Low16(l0);
    sh->low2 = Low16(l1);
    sh->high1 = Low16(h0);
    sh->high2 = Low16(h1);
    sh->flags = flags;
    sh->blockedCount = static_cast<std::uint16_t>(count);
    sh->firstBeam = entry;
    g_.lastShadow = Ref<Shadow>{off};
    g_.shadowCount = static_cast<std::uint16_t>(g_.shadowCount + 1);
    if ((flags & shadowflag::kWeak) == 0) P::AddSolid(g_);
    return sh;
  }
  // Weak when at least as many unstable as stable beams.
  Shadow* AddRun(std::int32_t l0, std::int32_t l1, std::int32_t h0, std::int32_t h1, std::uint8_t flags,
                 std::int32_t stable, std::int32_t unstable, std::uint32_t entry) {
    if (unstable >= stable) flags = static_cast<std::uint8_t>(flags | shadowflag::kWeak);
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

  Group& g_;
  EngineArena& a_;
  const EntriesOf<Group>& e_;
  const std::int32_t m_;
  const std::uint8_t kind_;
  const bool clear_;
  Shadow* pending_ = nullptr;
  std::int32_t pendingLast_ = 0, E_ = 0, F_ = 0;
};

// Per side, from the last Shadow down: the policy's base, a quarter of the
// gap to the nearest Shadow that ends below it, and the allowance carried
// down; an open Shadow's widening is kept for its end.
template <typename P>
void Widen(typename P::Group& g, typename P::State& st, EngineStateCore& s, std::int32_t m) {
  constexpr std::int32_t kNoLimit = 0x7FFF;
  g.lowWidening1 = 0;
  g.highWidening1 = 0;
  g.lowWidening2 = 0;
  g.highWidening2 = 0;
  const std::uint32_t off = Ref<Shadow>(g.firstShadow).off;
  if (!Ref<Shadow>(g.lastShadow) || off == 0) return;
  Shadow* first = StateArena(s).At(Ref<Shadow>{off});
  const std::int32_t count = static_cast<std::uint16_t>(g.shadowCount);
  for (int side = 0; side < 2; ++side) {
    const std::int32_t dir = side == 0 ? m : 1;
    auto low = [&](Shadow& sh) -> Le<std::int16_t>& { return side == 0 ? sh.low1 : sh.low2; };
    auto high = [&](Shadow& sh) -> Le<std::int16_t>& { return side == 0 ? sh.high1 : sh.high2; };
    Le<std::int16_t>& lowWidening = side == 0 ? g.lowWidening1 : g.lowWidening2;
    Le<std::int16_t>& highWidening = side == 0 ? g.highWidening1 : g.highWidening2;
    std::int32_t allowance = kNoLimit;
    for (std::int32_t j = count - 1; j >= 0; --j) {
      Shadow& sh = first[j];
      const std::int32_t base = P::WideningBase(st, dir * (I16(high(sh)) - I16(low(sh))));
      std::int32_t w = base < allowance ? base : allowance;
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
      if ((flags & shadowflag::kOpenHigh) != 0) highWidening = Low16(w);
      else if ((flags & shadowflag::kOpenLow) != 0) lowWidening = Low16(w);
    }
  }
}

// 1 when the group was taken, else 0 (no beam words or degrees yet, every
// beam blocked, no room; with !P::kTakesEmpty also no Shadow). `clear`: no
// beam of the group is blocked, as a pass of the caller's just found.
template <typename P>
std::uint8_t Extract(typename P::Group& g, typename P::State& st, EngineStateCore& s, const std::uint8_t* image,
                     std::int32_t m, bool clear = false) {
  if (!Ref<std::uint32_t>(s.beamWordsFirst) || !Ref<std::uint8_t>(s.frameData) || g.firstEntry == 0u) return 0;
  const EntriesOf<typename P::Group> e(g, s, image);
  Extractor<P> x(g, s, e, m, clear);
  if (!x.Run()) return 0;
  Widen<P>(g, st, s, m);
  return 1;
}

// The group's quad for one Shadow (axis 0 moves x, axis 1 moves y); an open
// end reaches past the active rectangle by the group's widening.
template <typename G>
void MakeShadowQuadOf(int axis, ShadowQuad& q, const Shadow& sh, const G& g, const EngineStateCore& s) {
  using namespace shadowflag;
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

// The beams of every used Shadow of the groups chained from `g`, with up to
// three beams on either side inside the group, get the hold bit and their
// counters cleared; a used zero-width marker holds the group's first three
// beams, or its last three at the high end.
template <typename G>
void HoldUsedShadowBeams(G* g, EngineStateCore& s, const std::uint8_t* image) {
  EngineArena& a = StateArena(s);
  const std::uint32_t words = Ref<std::uint32_t>(s.beamWordsFirst).off;
  if (image == nullptr || words == 0) return;
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  for (; g != nullptr; g = a.At(Ref<G>(g->shadowedNext))) {
    const std::uint32_t first = g->firstEntry, last = g->lastEntry;
    if (last < first) continue;
    const std::int32_t n = static_cast<std::int32_t>((last - first) / longform::kEntry + 1);
    auto mark = [&](std::int32_t k) {
      const std::uint32_t beam = dev::LoadU16(image + first + static_cast<std::uint32_t>(longform::kEntry * k) +
                                              longform::kIndexAt);
      if (beam >= beams) return;
      std::uint8_t* w = a.Base() + words + 4 * beam;
      dev::StoreU32(w, (dev::LoadU32(w) & ~beamword::kCounter) | beamword::kHold);
    };
    const Shadow* shadows = a.At(Ref<Shadow>(g->firstShadow));
    const std::int32_t count = static_cast<std::uint16_t>(g->shadowCount);
    for (std::int32_t i = 0; shadows != nullptr && i < count; ++i) {
      const Shadow& sh = shadows[i];
      if (sh.useCount == 0) continue;
      const std::uint32_t at = sh.firstBeam;
      if (at == 0 || static_cast<std::uint16_t>(sh.blockedCount) == 0) {
        // A zero-width marker: the group's first three beams, or its last three for an end.
        const bool end = (static_cast<std::uint8_t>(sh.flags) & shadowflag::kOpenHigh) != 0;
        for (std::int32_t j = 0; j < 3 && j < n; ++j) mark(end ? n - 1 - j : j);
        continue;
      }
      if (at < first) continue;
      const std::int32_t k0 = static_cast<std::int32_t>((at - first) / longform::kEntry);
      const std::int32_t run = static_cast<std::uint16_t>(sh.blockedCount) & 0x7FFF;
      for (std::int32_t k = k0 < 3 ? 0 : k0 - 3; k < k0 + run + 3 && k < n; ++k) mark(k);
    }
  }
}

}  // namespace engine::longshadow
