#include "engine/b/ShadowsB.h"

#include <cstring>

#include "device/ByteOrder.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/b/BeamTrackerB.h"

namespace engine::b {

namespace {

using namespace shadowflag;

constexpr std::uint32_t kBlockedWord = beam_flag::kHasBeenBlocked | beam_flag::kBlocked;
constexpr std::uint32_t kUnstableBlockedWord = kBlockedWord | beam_flag::kUnstable;
constexpr int kMaxFilledGap = 3;
constexpr std::int32_t kNoLimit = 0x7FFF;

// A group's beam entries with their words and degrees.
struct GroupBeams {
  GroupBeams(const ScanGroup& g, EngineState& st, const std::uint8_t* image)
      : first(static_cast<std::uint32_t>(g.firstRef)),
        entries(image + first),
        words(StateArena(st.core).Base() + Ref<std::uint32_t>(st.core.beamWordsFirst).off),
        degrees(StateArena(st.core).At(Ref<std::uint8_t>(st.core.frameData))),
        n(static_cast<std::int32_t>((static_cast<std::uint32_t>(g.lastRef) - first) / 2 + 1)) {}
  std::uint16_t Entry(std::int32_t k) const { return dev::LoadU16(entries + 2 * k); }
  std::uint32_t Beam(std::int32_t k) const { return Entry(k) & scanimage::kReferenceIndexMask; }
  std::int32_t StepKind(std::int32_t k) const { return Entry(k) >> scanimage::kReferenceStepShift; }
  std::uint8_t* WordAt(std::int32_t k) const { return words + sizeof(WideBeamWord) * Beam(k); }
  std::uint32_t Word(std::int32_t k) const { return dev::LoadU32(WordAt(k)); }
  bool Blocked(std::int32_t k) const { return Word(k) >= kBlockedWord; }
  bool Unstable(std::int32_t k) const { return Word(k) >= kUnstableBlockedWord; }
  std::int32_t Degree(std::int32_t k) const { return degrees[Beam(k)]; }
  std::uint32_t EntryOffset(std::int32_t k) const { return first + 2u * static_cast<std::uint32_t>(k); }

  const std::uint32_t first;
  const std::uint8_t* entries;
  std::uint8_t* words;
  const std::uint8_t* degrees;
  const std::int32_t n;
};

std::int16_t I16(const Le<std::int16_t>& v) { return v; }
void Move(Le<std::int16_t>& edge, std::int32_t by) { edge = Low16(I16(edge) + by); }

struct PendingRun {
  bool pending = false;
  bool continuesOpen = false;  // bridged: the run lengthens the open Shadow
  std::int32_t edge1 = 0, edge2 = 0;
  std::int32_t length = 0, stable = 0, unstable = 0;
  std::uint32_t firstEntry = 0;
  bool Solid() const { return stable > unstable; }
};

// Shadows are taken one after another from the low end: a group's Shadows
// form an array.
class Extractor {
 public:
  Extractor(ScanGroup& g, EngineState& st, const GroupBeams& b)
      : g_(g), a_(StateArena(st.core)), b_(b), p_(static_cast<std::uint16_t>(g.pitch)), l2_(st.core.detectionLevel) {}

  bool Run(std::int32_t f0, std::int32_t g0) {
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
    g_.solidCount = 0;
    g_.firstShadow = Ref<Shadow>{static_cast<std::uint32_t>(a_.low)};
    g_.lastShadow = Ref<Shadow>{};
    if (c == n) return false;
    const std::uint8_t lowByte = g_.lowEdge, highByte = g_.highEdge, kindByte = g_.kind;
    if (c > 0) {
      if (!Open(Add(f0, g0, f, gg, lowByte, c, b_.EntryOffset(0), stable > unstable), b_.Degree(c - 1), b_.Degree(c),
                b_.StepKind(c - 1)))
        return false;
    } else if ((lowByte & kOpenLow) != 0) {
      if (!Open(Add(f0, g0, f0, g0, static_cast<std::uint8_t>(lowByte | kWeak), 0, b_.EntryOffset(0), false), 128,
                b_.Degree(0), 0))
        return false;
    }
    advance(c);
    for (std::int32_t k = c + 1; k < n; ++k) {
      const std::int32_t dk = b_.Degree(k), before = b_.Degree(k - 1);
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
          Open(sh, before, dk, b_.StepKind(k - 1));
        } else if (open_ != nullptr) {
          CloseOpen(G_ + H_);
        }
      } else if (run_.pending) {
        Count(k);
      } else if (open_ != nullptr) {
        if (H_ < l2_) {
          CloseOpen(G_ + H_ / 2);
          StartRun(k, f, gg, H_ / 2 + dk);
        } else {
          open_->blockedCount = static_cast<std::uint16_t>(open_->blockedCount + 1);
          run_ = PendingRun{};
          run_.pending = true;
          run_.continuesOpen = true;
          Count(k);
        }
      } else {
        StartRun(k, f, gg, before + dk);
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
      if (open_ != nullptr && H_ < l2_) {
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
  Shadow* Add(std::int32_t l1, std::int32_t l2, std::int32_t h1, std::int32_t h2, std::uint8_t flags, std::int32_t count,
              std::uint32_t entry, bool solid) {
    const std::uint32_t off = ArenaTakeLow(a_, sizeof(Shadow));
    if (off == 0) return nullptr;
    auto* sh = reinterpret_cast<Shadow*>(a_.Base() + off);
    std::memset(sh, 0, sizeof(Shadow));
    sh->low1 = Low16(l1);
    sh->low2 = Low16(l2);
    sh->high1 = Low16(h1);
    sh->high2 = Low16(h2);
    sh->flags = solid ? flags : static_cast<std::uint8_t>(flags | kWeak);
    sh->blockedCount = static_cast<std::uint16_t>(count);
    sh->firstBeam = entry;
    g_.lastShadow = Ref<Shadow>{off};
    g_.shadowCount = static_cast<std::uint16_t>(g_.shadowCount + 1);
    if (solid) g_.solidCount = static_cast<std::uint16_t>(g_.solidCount + 1);
    return sh;
  }
  bool Open(Shadow* sh, std::int32_t G, std::int32_t H, std::int32_t E) {
    open_ = sh;
    G_ = G;
    H_ = H;
    E_ = E;
    return sh != nullptr;
  }
  void Lengthen(Shadow& sh, const PendingRun& r) {
    sh.blockedCount = static_cast<std::uint16_t>(sh.blockedCount + r.length);
    if (r.Solid() && (sh.flags & kWeak) != 0) {
      sh.flags = static_cast<std::uint8_t>(sh.flags & ~kWeak);
      g_.solidCount = static_cast<std::uint16_t>(g_.solidCount + 1);
    }
  }
  // The open Shadow's second edge, now the low edge of the first clear beam,
  // moved by the degrees on both sides of it.
  void CloseOpen(std::int32_t sum) {
    Shadow& sh = *open_;
    open_ = nullptr;
    if (sum <= 128) {
      const std::int32_t k = (128 - sum) * p_ / 128;
      if (E_ == 2) {
        Move(sh.high1, -k);
        Move(sh.high2, p_);
      } else if (E_ == 3) {
        Move(sh.high1, p_);
        Move(sh.high2, -k);
      } else {
        Move(sh.high1, -k);
        Move(sh.high2, -k);
      }
    } else {
      const std::int32_t k = (sum - 128) * p_ / 128;
      Move(sh.high1, E_ == 3 ? p_ : k);
      Move(sh.high2, E_ == 2 ? p_ : k);
    }
  }
  // A run starting at beam k whose low edge is (f, g).
  void StartRun(std::int32_t k, std::int32_t f, std::int32_t g, std::int32_t sum) {
    const std::int32_t shift = sum <= 128 ? (128 - sum) * p_ / 128 : -((sum - 128) * p_ / 128);
    const std::int32_t before = b_.StepKind(k - 1);
    run_ = PendingRun{};
    run_.pending = true;
    run_.edge1 = before == 3 ? f : f + shift;
    run_.edge2 = before == 2 ? g : g + shift;
    run_.firstEntry = b_.EntryOffset(k);
    Count(k);
  }
  void Count(std::int32_t k) {
    ++run_.length;
    b_.Unstable(k) ? ++run_.unstable : ++run_.stable;
  }

  ScanGroup& g_;
  EngineArena& a_;
  const GroupBeams& b_;
  const std::int32_t p_;
  const std::int32_t l2_;
  PendingRun run_;
  Shadow* open_ = nullptr;
  std::int32_t G_ = 0, H_ = 0, E_ = 0;
};

// Narrow Shadows up to 2u, each side limited by a quarter of the gap to its
// neighbours, from the last Shadow back to the first.
void Widen(ScanGroup& g, EngineState& st) {
  g.lowWidening = 0;
  g.highWidening = 0;
  Shadow* first = FirstShadowOf(st, g);
  if (first == nullptr) return;
  const std::int32_t twoU = static_cast<std::int16_t>(st.core.twoUnit);
  std::int32_t after[2] = {kNoLimit, kNoLimit};
  for (std::int32_t i = static_cast<std::uint16_t>(g.shadowCount) - 1; i >= 0; --i) {
    Shadow& sh = first[i];
    Le<std::int16_t>* low[2] = {&sh.low1, &sh.low2};
    Le<std::int16_t>* high[2] = {&sh.high1, &sh.high2};
    for (int side = 0; side < 2; ++side) {
      const std::int32_t lo = I16(*low[side]), hi = I16(*high[side]);
      std::int32_t before = kNoLimit;
      if (i > 0) {
        const std::int32_t gap = lo - (side == 0 ? I16(first[i - 1].high1) : I16(first[i - 1].high2));
        if (gap > 0) before = gap >> 2;
      }
      std::int32_t w = 0;
      if (hi - lo < twoU) {
        w = (twoU - (hi - lo)) / 2;
        if (before < w) w = before;
        if (after[side] < w) w = after[side];
        Move(*low[side], -w);
        Move(*high[side], w);
      }
      after[side] = before;
      const std::uint8_t flags = sh.flags;
      if (flags >= kOpenLow) {
        Le<std::int16_t>& end = (flags & kOpenHigh) != 0 ? g.highWidening : g.lowWidening;
        if (side == 0 || w > I16(end)) end = Low16(w);
      }
    }
  }
}

}  // namespace

std::int32_t FirstBoundary(std::int32_t start, const EngineStateCore& s) {
  return start - static_cast<std::int32_t>(static_cast<std::uint8_t>(s.gap)) / 2;
}

void FillShadowGaps(ScanGroup& g, EngineState& st, const std::uint8_t* image) {
  const GroupBeams b(g, st, image);
  std::int32_t runBefore = 0;  // the completed run before the current clear stretch
  std::int32_t run = 0;        // the current blocked run
  std::int32_t clear = 0, clearStart = 0;
  // A gap waiting for the run after it to end.
  std::int32_t gap = 0, gapStart = 0, gapBefore = 0;
  auto fill = [&](std::int32_t from, std::int32_t count) {
    for (std::int32_t k = from; k < from + count; ++k) {
      std::uint8_t* w = b.WordAt(k);
      dev::StoreU32(w, dev::LoadU32(w) | beam_flag::kBlocked);
    }
  };
  auto fillable = [](std::int32_t n) { return n >= 1 && n <= kMaxFilledGap; };
  for (std::int32_t k = 0; k < b.n; ++k) {
    if (b.Blocked(k)) {
      if (run == 0) {
        gap = runBefore > 0 && fillable(clear) ? clear : 0;
        gapStart = clearStart;
        gapBefore = runBefore;
        clear = 0;
      }
      ++run;
    } else {
      if (run > 0) {
        if (gap > 0 && (2 * gap + 1 <= run || 2 * gap + 1 <= gapBefore)) fill(gapStart, gap);
        gap = 0;
        runBefore = run;
        run = 0;
        clearStart = k;
      }
      ++clear;
    }
  }
  if ((g.highEdge & kOpenHigh) == 0) return;
  if (run > 0) {
    if (gap > 0 && 2 * gap + 1 <= gapBefore) fill(gapStart, gap);
  } else if (runBefore > 0 && fillable(clear) && 2 * clear + 1 <= runBefore) {
    fill(clearStart, clear);
  }
}

bool ExtractGroupShadows(ScanGroup& g, EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  if (!Ref<std::uint32_t>(s.beamWordsFirst) || !Ref<std::uint8_t>(s.frameData)) return false;
  FillShadowGaps(g, st, image);
  const GroupBeams b(g, st, image);
  Extractor x(g, st, b);
  if (!x.Run(FirstBoundary(g.start1, s), FirstBoundary(g.start2, s))) return false;
  Widen(g, st);
  return true;
}

void ExtractShadowsB(EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  a.shadowMark = static_cast<std::uint32_t>(a.low);
  for (int axis = 0; axis < 2; ++axis) {
    s.groupsProcessed[axis] = Ref<engine::ScanGroup>{};
    ScanGroup* head = nullptr;
    for (Ref<ScanGroup> r = FirstGroup(st, axis); r; r = a.At(r)->next) {
      ScanGroup& g = *a.At(r);
      g.shadowedNext = Ref<ScanGroup>{};
      if (!ExtractGroupShadows(g, st, image)) continue;
      if (head == nullptr) {
        head = &g;
        s.groupsProcessed[axis] = Ref<engine::ScanGroup>{r.off};
        continue;
      }
      // Behind the head: before the first group of a smaller solid count.
      const std::uint16_t solid = g.solidCount;
      ScanGroup* at = head;
      for (ScanGroup* next = a.At(Ref<ScanGroup>(at->shadowedNext));
           next != nullptr && static_cast<std::uint16_t>(next->solidCount) >= solid;
           next = a.At(Ref<ScanGroup>(at->shadowedNext)))
        at = next;
      g.shadowedNext = Ref<ScanGroup>(at->shadowedNext);
      at->shadowedNext = r;
    }
  }
}

}  // namespace engine::b
