// The run walk of the second family's shadow stage (engines B and E): one
// pass along a group's beam list turns each run of blocked beams into a
// Shadow whose edges lie between beams, moved by the degrees at the run's
// ends, with weak placeholders at open group ends. Widening and the listing
// of the groups are each copy's own.
//
// The walk runs over a policy P whose members name what the copies do
// differently:
//   Group                 the copy's ScanGroup record
//   kWordStride           bytes from one beam word to the next
//   Pitch(g, s)           a beam step along the group
//   kBridges              one clear beam at or above the blocking level
//                         between runs joins them, and a last clear beam
//                         below it lets the Shadow before reach an open end
//   kEdgeKindsApart       a second edge moves down by the step kind before the
//                         run's last beam (and up by that beam's own); a run's
//                         start edge moves up by its first beam's kind
//   AddSolid(g)           the group counts a Shadow that is not weak
//   Record                the copy's Shadow record (its first 16 bytes as
//                         engine::Shadow's: edges, use count, flags, beam
//                         count, first entry)
//   kSplitStepNeedsLikeKind
//                         when a run follows the one clear beam after a run,
//                         the earlier run's second edge moves on by a whole
//                         step for a one-sided last beam only when the beam
//                         before that one has the same one-sided kind
#pragma once
#include <cstdint>
#include <cstring>

#include "device/ByteOrder.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/GroupWalk.h"
#include "engine/stages/ShadowExtract.h"

namespace engine::family2 {

inline constexpr std::uint32_t kBlockedWord = 0xC0000000u;
inline constexpr std::uint32_t kUnstableBlockedWord = 0xE0000000u;

// A group's beam entries with their words and degrees.
template <typename P>
struct GroupBeamsOf {
  GroupBeamsOf(const typename P::Group& g, EngineStateCore& s, const std::uint8_t* image)
      : first(static_cast<std::uint32_t>(g.firstRef)),
        entries(image + first),
        words(StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off),
        degrees(StateArena(s).At(Ref<std::uint8_t>(s.frameData))),
        n(static_cast<std::int32_t>((static_cast<std::uint32_t>(g.lastRef) - first) / 2 + 1)) {}
  std::uint16_t Entry(std::int32_t k) const { return dev::LoadU16(entries + 2 * k); }
  std::uint32_t Beam(std::int32_t k) const { return Entry(k) & scanimage::kReferenceIndexMask; }
  std::int32_t StepKind(std::int32_t k) const { return Entry(k) >> scanimage::kReferenceStepShift; }
  // Before the list's first entry there is no step.
  std::int32_t StepKindBefore(std::int32_t k) const { return k > 0 ? StepKind(k - 1) : 0; }
  std::uint8_t* WordAt(std::int32_t k) const { return words + P::kWordStride * Beam(k); }
  std::uint32_t Word(std::int32_t k) const { return dev::LoadU32(WordAt(k)); }
  bool Blocked(std::int32_t k) const { return Word(k) >= kBlockedWord; }
  bool Unstable(std::int32_t k) const { return Word(k) >= kUnstableBlockedWord; }
  std::int32_t Degree(std::int32_t k) const { return degrees[Beam(k)]; }
  std::uint32_t EntryOffset(std::int32_t k) const { return first + 2u * static_cast<std::uint32_t>(k); }
  // The first blocked beam from k on (or n), with f and g moved by `pitch`
  // over each clear beam passed as the walk moves them: f but for step kind
  // 3, g but for kind 2. Blocks of consecutive beams are tested whole, so
  // their words must lie side by side.
  std::int32_t PassClear(std::int32_t k, std::int32_t pitch, std::int32_t& f, std::int32_t& g) const {
    static_assert(P::kWordStride == 4);
    std::int32_t passed = 0, notF = 0, notG = 0;
    // Per lane, the blocks' kind-3 and kind-2 entries, counted down from 0.
    V8u16 lanes3{}, lanes2{};
    for (bool blocked = false; k < n && !blocked;) {
      if (k + kQuietBlock <= n) {
        const std::uint8_t* at = entries + 2 * k;
        const std::uint32_t beam = Beam(k);
        if (ListsConsecutive16(at, beam, scanimage::kReferenceIndexMask) &&
            !AnyWordAtLeast16(words + 4 * beam, kBlockedWord)) {
          const V8u16 a = LoadV<V8u16>(at) >> scanimage::kReferenceStepShift,
                      b = LoadV<V8u16>(at + 16) >> scanimage::kReferenceStepShift;
          lanes3 += V8u16(a == 3) + V8u16(b == 3);
          lanes2 += V8u16(a == 2) + V8u16(b == 2);
          passed += kQuietBlock;
          k += kQuietBlock;
          continue;
        }
      }
      // Beam by beam to the block's end.
      for (const std::int32_t end = k + kQuietBlock < n ? k + kQuietBlock : n; k < end; ++k) {
        blocked = Blocked(k);
        if (blocked) break;
        const std::int32_t kind = StepKind(k);
        ++passed;
        notF += kind == 3;
        notG += kind == 2;
      }
    }
    // Summed only where a block passed held a one-sided step.
    if (AnyLane(V8u16(lanes3 | lanes2)))
      for (int i = 0; i < 8; ++i) {
        notF += static_cast<std::uint16_t>(-lanes3[i]);
        notG += static_cast<std::uint16_t>(-lanes2[i]);
      }
    f += pitch * (passed - notF);
    g += pitch * (passed - notG);
    return k;
  }

  const std::uint32_t first;
  const std::uint8_t* entries;
  std::uint8_t* words;
  const std::uint8_t* degrees;
  const std::int32_t n;
};

inline void MoveEdge(Le<std::int16_t>& edge, std::int32_t by) { edge = Low16(static_cast<std::int16_t>(edge) + by); }

// Shadows are taken one after another from the low end: a group's Shadows
// form an array.
template <typename P>
class RunWalk {
 public:
  using Group = typename P::Group;
  using Shadow = typename P::Record;

  RunWalk(Group& g, EngineStateCore& s, const GroupBeamsOf<P>& b)
      : g_(g), a_(StateArena(s)), b_(b), p_(P::Pitch(g, s)), level_(s.detectionLevel) {}

  // From the low edges (f0, g0) of the first beam; false when every beam is
  // blocked or a Shadow found no room.
  bool Run(std::int32_t f0, std::int32_t g0) {
    using namespace shadowflag;
    const std::int32_t n = b_.n;
    std::int32_t f = f0, gg = g0;
    auto advance = [&](std::int32_t k) {
      const std::int32_t kind = b_.StepKind(k);
      if (kind != 3) f += p_;
      if (kind != 2) gg += p_;
    };
    std::int32_t c = 0, stable = 0, unstable = 0;
    for (; c < n && b_.Blocked(c); ++c) {
      b_.Unstable(c) ? ++unstable : ++stable;
      advance(c);
    }
    g_.shadowCount = 0;
    g_.firstShadow = Ref<engine::Shadow>{static_cast<std::uint32_t>(a_.low)};
    g_.lastShadow = Ref<engine::Shadow>{};
    if (c == n) return false;
    const std::uint8_t lowByte = g_.lowEdge, highByte = g_.highEdge, kindByte = g_.kind;
    if (c > 0) {
      if (!Open(Add(f0, g0, f, gg, lowByte, c, b_.EntryOffset(0), stable > unstable), b_.Degree(c - 1), b_.Degree(c),
                c - 1))
        return false;
    } else if ((lowByte & kOpenLow) != 0) {
      if (!Open(Add(f0, g0, f0, g0, static_cast<std::uint8_t>(lowByte | kWeak), 0, b_.EntryOffset(0), false), 128,
                b_.Degree(0), -1))
        return false;
    }
    advance(c);
    for (std::int32_t k = c + 1; k < n; ++k) {
      // Degrees read where a rule takes them: most beams take none.
      auto dk = [&] { return b_.Degree(k); };
      auto before = [&] { return b_.Degree(k - 1); };
      if (!b_.Blocked(k)) {
        if (run_.pending) {
          Shadow* sh = open_;
          if (run_.continuesOpen) {
            Lengthen(*sh, run_);
          } else {
            sh = Add(run_.edge1, run_.edge2, f, gg, kindByte, run_.length, run_.firstEntry, run_.Solid());
            if (sh == nullptr) return false;
          }
          run_ = PendingRun{};
          sh->high1 = Low16(f);
          sh->high2 = Low16(gg);
          Open(sh, before(), dk(), k - 1);
        } else if (open_ != nullptr) {
          CloseOpen(G_ + H_);
        }
        // Nothing pending or open: the free beams after it only advance.
        if (!run_.pending && open_ == nullptr) {
          if constexpr (P::kWordStride == 4) {
            advance(k);
            k = b_.PassClear(k + 1, p_, f, gg) - 1;
            continue;
          }
          for (; k + 1 < n && !b_.Blocked(k + 1); ++k) advance(k);
        }
      } else if (run_.pending) {
        Count(k);
      } else if (open_ != nullptr) {
        if (!Bridges()) {
          // The one clear beam between two runs: its degree shared by both edges.
          CloseOpen(G_ + H_ / 2, true);
          StartRun(k, f, gg, H_ / 2 + dk());
        } else {
          open_->blockedCount = static_cast<std::uint16_t>(open_->blockedCount + 1);
          run_ = PendingRun{};
          run_.pending = true;
          run_.continuesOpen = true;
          Count(k);
        }
      } else {
        StartRun(k, f, gg, before() + dk());
      }
      advance(k);
    }
    // f and gg are the group's end positions.
    if (run_.pending) {
      Shadow* sh = open_;
      if (run_.continuesOpen) {
        Lengthen(*sh, run_);
        sh->flags = static_cast<std::uint8_t>(sh->flags | highByte);
      } else {
        sh = Add(run_.edge1, run_.edge2, f, gg, highByte, run_.length, run_.firstEntry, run_.Solid());
        if (sh == nullptr) return false;
      }
      sh->high1 = Low16(f);
      sh->high2 = Low16(gg);
    } else if ((highByte & kOpenHigh) != 0) {
      std::int32_t q = 0;
      if (open_ != nullptr && P::kBridges && H_ < level_) {
        // A last clear beam below the level: the pending Shadow reaches the open end.
        open_->flags = static_cast<std::uint8_t>(open_->flags | kOpenHigh);
        open_->blockedCount = static_cast<std::uint16_t>(open_->blockedCount + 1);
        open_->high1 = Low16(f);
        open_->high2 = Low16(gg);
        return true;
      }
      if (open_ != nullptr) {
        CloseOpen(G_ + H_ / 2);
        q = p_ * (H_ / 2) / 128;
      } else {
        q = p_ * b_.Degree(n - 1) / 128;
      }
      if (Add(f - q, gg - q, f, gg, static_cast<std::uint8_t>(highByte | kWeak), 0, 0, false) == nullptr) return false;
    } else if (open_ != nullptr) {
      CloseOpen(G_ + H_);
    }
    return true;
  }

 private:
  struct PendingRun {
    bool pending = false;
    bool continuesOpen = false;  // bridged: the run lengthens the open Shadow
    std::int32_t edge1 = 0, edge2 = 0;
    std::int32_t length = 0, stable = 0, unstable = 0;
    std::uint32_t firstEntry = 0;
    bool Solid() const { return stable > unstable; }
  };

  bool Bridges() const { return P::kBridges && H_ >= level_; }

  Shadow* Add(std::int32_t l1, std::int32_t l2, std::int32_t h1, std::int32_t h2, std::uint8_t flags,
              std::int32_t count, std::uint32_t entry, bool solid) {
    const std::uint32_t off = ArenaTakeLow(a_, sizeof(Shadow));
    if (off == 0) return nullptr;
    auto* sh = reinterpret_cast<Shadow*>(a_.Base() + off);
    std::memset(static_cast<void*>(sh), 0, sizeof(Shadow));
    sh->low1 = Low16(l1);
    sh->low2 = Low16(l2);
    sh->high1 = Low16(h1);
    sh->high2 = Low16(h2);
    sh->flags = solid ? flags : static_cast<std::uint8_t>(flags | shadowflag::kWeak);
    sh->blockedCount = static_cast<std::uint16_t>(count);
    sh->firstBeam = entry;
    g_.lastShadow = Ref<engine::Shadow>{off};
    g_.shadowCount = static_cast<std::uint16_t>(g_.shadowCount + 1);
    if (solid) P::AddSolid(g_);
    return sh;
  }
  // The pending Shadow, its run's last blocked beam at `last` (-1: a
  // placeholder, no beam).
  bool Open(Shadow* sh, std::int32_t G, std::int32_t H, std::int32_t last) {
    open_ = sh;
    G_ = G;
    H_ = H;
    K2_ = last < 0 ? 0 : b_.StepKind(last);
    K1_ = !P::kEdgeKindsApart ? K2_ : last < 0 ? 0 : b_.StepKindBefore(last);
    return sh != nullptr;
  }
  void Lengthen(Shadow& sh, const PendingRun& r) {
    sh.blockedCount = static_cast<std::uint16_t>(sh.blockedCount + r.length);
    if (r.Solid() && (sh.flags & shadowflag::kWeak) != 0) {
      sh.flags = static_cast<std::uint8_t>(sh.flags & ~shadowflag::kWeak);
      P::AddSolid(g_);
    }
  }
  // The open Shadow's second edge, now the low edge of the first clear beam,
  // moved by the degrees on both sides of it.
  void CloseOpen(std::int32_t sum, bool runFollows = false) {
    Shadow& sh = *open_;
    open_ = nullptr;
    if (sum <= 128) {
      const std::int32_t k = (128 - sum) * p_ / 128;
      if (K1_ != 3) MoveEdge(sh.high1, -k);
      if (K1_ != 2) MoveEdge(sh.high2, -k);
      if (P::kSplitStepNeedsLikeKind && runFollows && K1_ != K2_) return;
      if (K2_ == 2) MoveEdge(sh.high2, p_);
      if (K2_ == 3) MoveEdge(sh.high1, p_);
    } else {
      const std::int32_t k = (sum - 128) * p_ / 128;
      MoveEdge(sh.high1, K2_ == 3 ? p_ : k);
      MoveEdge(sh.high2, K2_ == 2 ? p_ : k);
    }
  }
  // A run starting at beam k whose low edge is (f, g).
  void StartRun(std::int32_t k, std::int32_t f, std::int32_t g, std::int32_t sum) {
    const bool up = sum <= 128;
    const std::int32_t shift = up ? (128 - sum) * p_ / 128 : -((sum - 128) * p_ / 128);
    const std::int32_t kind = up && P::kEdgeKindsApart ? b_.StepKind(k) : b_.StepKind(k - 1);
    run_ = PendingRun{};
    run_.pending = true;
    run_.edge1 = kind == 3 ? f : f + shift;
    run_.edge2 = kind == 2 ? g : g + shift;
    run_.firstEntry = b_.EntryOffset(k);
    Count(k);
  }
  void Count(std::int32_t k) {
    ++run_.length;
    b_.Unstable(k) ? ++run_.unstable : ++run_.stable;
  }

  Group& g_;
  EngineArena& a_;
  const GroupBeamsOf<P>& b_;
  const std::int32_t p_;
  const std::int32_t level_;
  PendingRun run_;
  Shadow* open_ = nullptr;
  std::int32_t G_ = 0, H_ = 0, K1_ = 0, K2_ = 0;
};

// The widening of the second family's 76-byte groups (engines E and F): every
// Shadow widened by v, a narrow one (below m) by half its shortfall more, each
// side limited by a quarter of the gap to the nearest earlier Shadow that ends
// before it begins and by the limit carried from the Shadows after it; from
// the last Shadow back to the first. An open Shadow's widening of each side is
// kept in the group. Sh is the copy's Shadow record.
template <typename Sh, typename G>
void WidenShadowsOf(G& g, Sh* first, std::int32_t count, std::int32_t v, std::int32_t m) {
  constexpr std::int32_t kNoLimit = 0x7FFF;
  g.lowWidening1 = 0;
  g.highWidening1 = 0;
  g.lowWidening2 = 0;
  g.highWidening2 = 0;
  if (first == nullptr) return;
  auto i16 = [](const Le<std::int16_t>& e) { return static_cast<std::int32_t>(static_cast<std::int16_t>(e)); };
  std::int32_t above[2] = {kNoLimit, kNoLimit};
  for (std::int32_t i = count - 1; i >= 0; --i) {
    Sh& n = first[i];
    for (int side = 0; side < 2; ++side) {
      auto low = [&](Sh& sh) -> Le<std::int16_t>& { return side == 0 ? sh.low1 : sh.low2; };
      auto high = [&](Sh& sh) -> Le<std::int16_t>& { return side == 0 ? sh.high1 : sh.high2; };
      const std::int32_t lo = i16(low(n)), hi = i16(high(n));
      // The nearest earlier Shadow that ends below this one begins.
      std::int32_t below = kNoLimit;
      std::int32_t found = -1;
      for (std::int32_t j = i - 1; j >= 0; --j) {
        const std::int32_t end = i16(high(first[j]));
        if (end < lo) {
          below = (lo - end) >> 2;
          found = j;
          break;
        }
      }
      std::int32_t w = hi - lo < m ? v + ((m - (hi - lo)) >> 1) : v;
      if (below < w) w = below;
      if (above[side] < w) w = above[side];
      MoveEdge(low(n), -w);
      MoveEdge(high(n), w);
      const std::uint8_t flags = n.flags;
      if (flags >= shadowflag::kOpenLow) {
        const bool lowEnd = flags < shadowflag::kOpenHigh;
        Le<std::int16_t>& end = side == 0 ? (lowEnd ? g.lowWidening1 : g.highWidening1)
                                          : (lowEnd ? g.lowWidening2 : g.highWidening2);
        end = Low16(w);
      }
      // The gap below limits the Shadow just before from above; past an
      // overlapping one the carried limit stays.
      if (found >= 0 && found == i - 1) above[side] = below;
    }
  }
}

}  // namespace engine::family2
