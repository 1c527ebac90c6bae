// The run extractors of the first family's shadow stage, written once over
// an engine's group and Shadow records: the plain walk with its pair rule,
// the kind-9 and kind-10 walks that merge across a grey beam, and the walk
// over a paired group's step records. Engines A and H run them over the
// core's groups; engine G over its own groups and 16-byte Shadows.
//
// The policy P names what the copies do differently:
//   State, Core(state)     the copy's state and its shared core
//   Group, Record          the copy's group and Shadow records (a Record's
//                          first 16 bytes as engine::Shadow's)
//   Level(state)           the blocking level f of the pair and merge rules
//   kKind9MergesAtLevel    kind 9 merges a grey beam at f (else, as kind 10,
//                          at f/2)
//   WidenBase(state)       how far a Shadow widens, and the width below which
//                          a kind-9 or kind-10 Shadow widens at all
//   kFillsHardGaps         a paired group's short gaps next to long runs are
//                          made hard before its steps are read
//   ClearSolid(g), AddSolid(g)
//                          the group counts the Shadows that are not weak
//   ClearWidening(g), RecordWidening(g, flags, x)
//                          the group keeps the widening of its open ends
#pragma once
#include <cstdint>
#include <cstring>

#include "device/ByteOrder.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/ClipLine.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/GroupWalk.h"
#include "engine/stages/ShadowExtract.h"

namespace engine::runshadow {

using namespace shadowflag;
// The block tests' names as the ghost passes spell them.
using engine::AnyLane;
using engine::LoadV;
using engine::V4u32;
using engine::V8u16;

enum class RunKind { Plain, Kind9, Kind10 };

// A group's Shadows as an array; null when it has none.
template <typename P>
typename P::Record* FirstRecord(EngineStateCore& s, const typename P::Group& g) {
  using Record = typename P::Record;
  return Ref<Shadow>(g.lastShadow) ? StateArena(s).At(Ref<Record>{Ref<Shadow>(g.firstShadow).off}) : nullptr;
}

// A group's references with their beam words and degrees. The pointers are
// taken once: the extractors' stores go through byte pointers, which would
// otherwise make every access reload the group's fields.
template <typename G>
struct GroupView {
  GroupView(G& group, EngineStateCore& s, const std::uint8_t* img)
      : g(group),
        firstRef(static_cast<std::uint32_t>(group.firstRef)),
        refs(img + firstRef),
        words(StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off),
        degrees(StateArena(s).At(Ref<std::uint8_t>(s.frameData))),
        n(ReferenceCount(group)) {}
  std::uint16_t Ref16(std::int32_t k) const { return dev::LoadU16(refs + 2u * static_cast<std::uint32_t>(k)); }
  std::uint32_t Beam(std::int32_t k) const { return Ref16(k) & kReferenceIndex; }
  std::uint32_t Word(std::int32_t k) const { return dev::LoadU32(words + 4 * Beam(k)); }
  bool Blocked(std::int32_t k) const { return Word(k) >= beamword::kBlockedWord; }
  bool Unstable(std::int32_t k) const { return Word(k) >= beamword::kUnstableBlockedWord; }
  std::int32_t Degree(std::int32_t k) const { return degrees[Beam(k)]; }
  std::uint32_t RefOffset(std::int32_t k) const { return firstRef + 2u * static_cast<std::uint32_t>(k); }

  G& g;
  const std::uint32_t firstRef;
  const std::uint8_t* refs;
  std::uint8_t* words;
  const std::uint8_t* degrees;
  std::int32_t n;
};

// Shadows are taken one after another from the low end, so a group's
// Shadows form an array. A refused Shadow fails the whole group.
template <typename P>
class ShadowSink {
 public:
  using Group = typename P::Group;
  using Record = typename P::Record;
  ShadowSink(Group& g, EngineStateCore& s) : g_(g), a_(StateArena(s)) {
    g_.firstShadow = Ref<Shadow>{static_cast<std::uint32_t>(a_.low)};
    g_.lastShadow = Ref<Shadow>{};
    g_.shadowCount = 0;
    P::ClearSolid(g_);
  }
  Record* Add(std::int32_t low1, std::int32_t high1, std::uint8_t flags, std::int32_t count, std::uint32_t firstBeam) {
    const std::uint32_t off = ArenaTakeLow(a_, sizeof(Record));
    if (off == 0) {
      failed_ = true;
      return &scratch_;
    }
    auto* sh = reinterpret_cast<Record*>(a_.Base() + off);
    std::memset(static_cast<void*>(sh), 0, sizeof(Record));
    sh->low1 = Low16(low1);
    sh->high1 = Low16(high1);
    sh->flags = flags;
    sh->blockedCount = static_cast<std::uint16_t>(count);
    sh->firstBeam = firstBeam;
    g_.lastShadow = Ref<Shadow>{off};
    g_.shadowCount = static_cast<std::uint16_t>(g_.shadowCount + 1);
    if ((flags & kWeak) == 0) Solid();
    return sh;
  }
  // The weak rule: no more stable blocked beams than unstable ones.
  Record* AddRun(std::int32_t low1, std::int32_t high1, std::uint8_t flags, std::int32_t count, std::uint32_t firstBeam,
                 std::int32_t stable, std::int32_t unstable) {
    return Add(low1, high1, stable <= unstable ? static_cast<std::uint8_t>(flags | kWeak) : flags, count, firstBeam);
  }
  void Solid() { P::AddSolid(g_); }
  bool Failed() const { return failed_; }

 private:
  Group& g_;
  EngineArena& a_;
  Record scratch_{};  // takes the writes after a refusal
  bool failed_ = false;
};

// The quiet blocks of a clear stretch: consecutive beams, none blocked, where
// the pair rule cannot fire (e1, e2: the degrees before the block, as the
// walk would have left them). Returns the reference at which the
// beam-by-beam walk resumes: the first of a block that is not consecutive or
// where the rule may fire, or in a block with a blocked beam the first lane
// that is blocked or where the rule may fire, e1 and e2 moved over the lanes
// before it.
template <typename G>
std::int32_t SkipQuietBlocks(const GroupView<G>& r, std::int32_t k, std::int32_t f, std::int32_t& e1,
                             std::int32_t& e2) {
  // The sums are bytes: a level outside 0..254 is left to the walk.
  if (f < 0 || f > 254) return k;
  const V16u8 level = V16u8{} + static_cast<std::uint8_t>(f), nine = V16u8{} + std::uint8_t{9};
  // Lanes 0 and 1 take their earlier degrees from e1 and e2, not the vector.
  const V16u8 fromTwo = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (; k + kQuietBlock <= r.n; k += kQuietBlock) {
    const std::uint32_t first = r.Beam(k);
    if (first < 2) break;
    if (!ListsConsecutive16(r.refs + 2u * static_cast<std::uint32_t>(k), first, 0xFFFF)) break;
    const std::uint8_t* w = r.words + 4 * first;
    const std::uint8_t* d = r.degrees + first;
    const bool blocked = AnyWordAtLeast16(w, beamword::kBlockedWord);
    const V16u8 now = LoadV<V16u8>(d);
    const V16u8 sums = LoadV<V16u8>(d - 1) + LoadV<V16u8>(d - 2);
    const V16u8 fires = V16u8(sums > level) & V16u8(now <= nine) & fromTwo;
    auto fires0 = [&] { return (((e1 + e2) & 0xFF) > f) & (d[0] <= 9); };
    auto fires1 = [&] { return (((d[0] + e1) & 0xFF) > f) & (d[1] <= 9); };
    if (blocked) {
      // Runs begin here: the walk resumes at the first lane it has to look at.
      std::int32_t j = 0;
      while (dev::LoadU32(w + 4 * j) < beamword::kBlockedWord) ++j;
      std::uint64_t h[2];
      std::memcpy(h, &fires, sizeof h);
      std::int32_t fire = h[0] != 0 ? __builtin_ctzll(h[0]) / 8 : h[1] != 0 ? 8 + __builtin_ctzll(h[1]) / 8 : j;
      if (fires1()) fire = 1;
      if (fires0()) fire = 0;
      if (fire < j) j = fire;
      if (j == 1) {
        e2 = e1;
        e1 = d[0];
      } else if (j > 1) {
        e2 = d[j - 2];
        e1 = d[j - 1];
      }
      return k + j;
    }
    // A pair the rule may take: the walk takes the whole block.
    if (AnyLane(fires) || fires0() || fires1()) break;
    e2 = d[kQuietBlock - 2];
    e1 = d[kQuietBlock - 1];
  }
  return k;
}

inline void AddTo(Le<std::int16_t>& f, std::int32_t d) { f = Low16(static_cast<std::int16_t>(f) + d); }


// Widening by up to the policy's amount w. Plain and paired groups widen
// every Shadow and record the open ends' widening; kinds 9 and 10 widen only
// Shadows narrower than w and leave the group's fields alone.
template <typename P>
void Widen(typename P::Group& g, typename P::State& st, bool narrowOnly) {
  using Record = typename P::Record;
  const std::int32_t m = g.kind == 10 ? -1 : 1;  // side 1 walks downwards for kind 10
  const std::int32_t halfU = P::WidenBase(st);
  if (!narrowOnly) P::ClearWidening(g);
  Record* first = FirstRecord<P>(P::Core(st), g);
  const std::int32_t count = static_cast<std::uint16_t>(g.shadowCount);
  if (first != nullptr) {
    std::int32_t nextQuarter = 0x7FFF;
    for (std::int32_t i = count - 1; i >= 0; --i) {
      Record& sh = first[i];
      const std::int32_t low = static_cast<std::int16_t>(sh.low1), high = static_cast<std::int16_t>(sh.high1);
      // Quarter gaps from the edges before any widening (the Shadow before
      // this one is not widened yet).
      std::int32_t own = 0x7FFF;
      if (i > 0) own = static_cast<std::int16_t>(Low16(m * (low - static_cast<std::int16_t>(first[i - 1].high1)))) >> 2;
      std::int32_t x = own < nextQuarter ? own : nextQuarter;
      if (narrowOnly) {
        const std::int32_t width = high > low ? high - low : low - high;
        if (width < halfU) {
          const std::int32_t room = (halfU - width) / 2;
          if (room < x) x = room;
          AddTo(sh.low1, -m * x);
          AddTo(sh.high1, m * x);
        }
      } else {
        if (halfU < x) x = halfU;
        AddTo(sh.low1, -m * x);
        AddTo(sh.high1, m * x);
        P::RecordWidening(g, sh.flags, x);
      }
      nextQuarter = own;
    }
    // Side 2 steps with side 1, mirrored where one side walks downwards.
    const std::int32_t s1 = g.start1, s2 = g.start2;
    const std::int32_t mirror = (g.kind == 9 || g.kind == 10) ? -1 : 1;
    for (std::int32_t i = 0; i < count; ++i) {
      Record& sh = first[i];
      sh.low2 = Low16(s2 + mirror * (static_cast<std::int16_t>(sh.low1) - s1));
      sh.high2 = Low16(s2 + mirror * (static_cast<std::int16_t>(sh.high1) - s1));
    }
  }
}

// Where a reference's beam lies on side 1 and how far a degree sum shifts an edge.
struct RunPitch {
  std::int32_t m;     // -1 where side 1 walks downwards (kind 10): every shift is mirrored with it
  std::int32_t step;  // how far a plain reference advances its side
  std::int32_t s1;
  std::int32_t Pos(std::int32_t k) const { return s1 + m * k * step; }
  // The shift of an 8-bit degree sum, truncated toward 0.
  std::int32_t Shift(std::int32_t sum) const {
    const std::int32_t d = sum & 0xFF;
    return d > 128 ? step * (d - 128) / 128 : -(step * (128 - d) / 128);
  }
  std::int32_t Part(std::int32_t d) const { return step * d / 128; }
};

// The pitch is p0 + p1 (the element gap, when there is one), as the section
// reader places the beams.
template <typename G>
RunPitch PitchOf(const G& g) {
  return {g.kind == 10 ? -1 : 1,
          static_cast<std::int32_t>(static_cast<std::uint16_t>(g.step)) + static_cast<std::uint16_t>(g.extraStep),
          g.start1};
}

// Degree of reference k, with 128 standing for the beam before reference 0.
template <typename G>
std::int32_t DegreeBefore0(const GroupView<G>& r, std::int32_t k) {
  return k < 0 ? 128 : r.Degree(k);
}

// The leading run: the blocked references from reference 0 on, counted
// stable and unstable; returns the first clear reference.
template <typename G>
std::int32_t LeadingRun(const GroupView<G>& r, std::int32_t& stable, std::int32_t& unstable) {
  std::int32_t c = 0;
  for (; c < r.n && r.Blocked(c); ++c) r.Unstable(c) ? ++unstable : ++stable;
  return c;
}

// The group's first Shadow: the leading run's, or a marker at an open low
// end; its high edge is pending.
template <typename P, RunKind V, typename G>
typename P::Record* OpenLowEnd(ShadowSink<P>& out, const GroupView<G>& r, RunPitch at, std::int32_t c,
                               std::int32_t stable, std::int32_t unstable, std::uint8_t lowByte) {
  const std::uint8_t markerWeak = V == RunKind::Plain ? kWeak : 0;
  if (c > 0) return out.AddRun(at.s1, at.Pos(c), lowByte, c, r.RefOffset(0), stable, unstable);
  if ((lowByte & kOpenLow) != 0)
    return out.Add(at.s1, at.s1, static_cast<std::uint8_t>(lowByte | markerWeak), 0, r.RefOffset(0));
  return nullptr;
}

// The commonest stretch, clear beams outside runs with nothing pending, in a
// loop of its own: only the pair rule applies there. The blocks are tried
// again a block after the walk resumed. Returns the first blocked reference (or n).
template <typename P, typename G>
std::int32_t WalkClearStretch(ShadowSink<P>& out, const GroupView<G>& r, RunPitch at, std::int32_t k, std::int32_t f,
                              std::uint8_t kindByte, std::int32_t& e1Out, std::int32_t& e2Out) {
  // Locals, so that the Shadows' byte stores do not make the loop reload them.
  std::int32_t e1 = e1Out, e2 = e2Out;
  const std::int32_t n = r.n;
  for (std::int32_t quietFrom = k; k < n; ++k) {
    if (k == quietFrom) {
      k = SkipQuietBlocks(r, k, f, e1, e2);
      quietFrom = k + kQuietBlock;
      if (k == n) break;
    }
    const std::uint32_t beam = r.Beam(k);
    if (dev::LoadU32(r.words + 4 * beam) >= beamword::kBlockedWord) break;
    const std::int32_t dk = r.degrees[beam];
    // One branch, rarely taken.
    const std::int32_t d = (e1 + e2) & 0xFF;
    if ((d > f) & (dk <= 9)) [[unlikely]] {
      const std::int32_t high = at.Pos(k) - at.m * at.Part(128 - r.Degree(k - 1));
      const std::int32_t low = high - at.m * (d >= 128 ? at.step : at.Part(d));
      out.Add(low, high, kindByte, 1, r.RefOffset(k - 1));
      e1 = 0;
    }
    e2 = e1;
    e1 = dk;
  }
  e1Out = e1;
  e2Out = e2;
  return k;
}

// A run in progress: its low edge, first reference and beam counts.
struct BlockedRun {
  std::int32_t low = 0, first = 0, length = 0, stable = 0, unstable = 0;
};

// The pending Shadow that took a clear beam takes the run's beams too; the
// run alone may make it solid.
template <typename P>
void CloseMerged(typename P::Record& merged, BlockedRun run, ShadowSink<P>& out) {
  merged.blockedCount = static_cast<std::uint16_t>(merged.blockedCount + run.length);
  if ((merged.flags & kWeak) != 0 && run.stable > run.unstable) {
    merged.flags = static_cast<std::uint8_t>(merged.flags & ~kWeak);
    out.Solid();
  }
}

// A run reaching the group's high end ends its Shadow there.
template <typename P, typename G>
void EndWithRun(ShadowSink<P>& out, const GroupView<G>& r, RunPitch at, std::uint8_t highByte,
                typename P::Record* merged, BlockedRun run) {
  if (merged != nullptr) {
    CloseMerged(*merged, run, out);
    merged->flags = static_cast<std::uint8_t>(merged->flags | highByte);
    merged->high1 = Low16(at.Pos(r.n));
  } else {
    out.AddRun(run.low, at.Pos(r.n), highByte, run.length, r.RefOffset(run.first), run.stable, run.unstable);
  }
}

// The group's high end after a clear reference: the pending high edge
// settled, a last pair Shadow, and at an open end its marker. e2: the degree
// of reference n-2 as the pair rule left it.
template <typename P, RunKind V, typename G>
void EndClear(ShadowSink<P>& out, const GroupView<G>& r, RunPitch at, std::int32_t f, std::int32_t mergeLevel,
              std::uint8_t kindByte, std::uint8_t highByte, typename P::Record* pending, std::int32_t e2) {
  const std::int32_t n = r.n, m = at.m;
  const std::int32_t h = r.Degree(n - 1);
  const std::int32_t l = pending != nullptr ? DegreeBefore0(r, n - 2) : e2;
  const std::int32_t a = (h + l) & 0xFF;
  const std::int32_t cPos = at.Pos(n - 1) - m * (a >= 128 ? at.step : at.Part(a));
  if ((highByte & kOpenHigh) != 0) {
    if constexpr (V == RunKind::Plain) {
      std::int32_t b = h;
      if (pending != nullptr) {
        AddTo(pending->high1, m * at.Shift(h / 2 + l));
        b = h / 2;
      } else if (a > f) {
        out.Add(cPos, at.Pos(n - 1) + m * at.Part(h / 2), kindByte, 1, r.RefOffset(n - 1));
        b = h / 2;
      }
      out.Add(at.Pos(n) - m * at.Part(b), at.Pos(n), static_cast<std::uint8_t>(highByte | kWeak), 0, 0);
    } else {
      if (pending != nullptr) {
        if (h < mergeLevel) {
          pending->high1 = Low16(at.Pos(n));
          pending->flags = static_cast<std::uint8_t>(pending->flags | kOpenHigh);
          pending->blockedCount = static_cast<std::uint16_t>(pending->blockedCount + 1);
        } else {
          AddTo(pending->high1, m * at.Shift(h / 2 + l));
          out.Add(at.Pos(n) - m * at.Part(h / 2), at.Pos(n), highByte, 0, 0);
        }
      } else if (a > f) {
        out.Add(cPos, at.Pos(n), highByte, 1, r.RefOffset(n - 1));
      } else {
        out.Add(at.Pos(n) - m * at.Part(h), at.Pos(n), highByte, 0, 0);
      }
    }
  } else if (pending != nullptr) {
    AddTo(pending->high1, m * at.Shift(a));
  } else if (a > f) {
    out.Add(cPos, at.Pos(n), highByte, 1, r.RefOffset(n - 1));
  }
}

// The plain extractor and its kind-9 and kind-10 variants.
template <typename P, RunKind V>
std::uint8_t ExtractRunsOf(typename P::Group& g, typename P::State& st, const std::uint8_t* image) {
  using Record = typename P::Record;
  EngineStateCore& s = P::Core(st);
  const GroupView<typename P::Group> r(g, s, image);
  const std::int32_t n = r.n;
  if (n == 0 || r.degrees == nullptr) return 0;
  const RunPitch at = PitchOf(g);
  const std::int32_t m = at.m;
  const std::int32_t f = P::Level(st);
  const std::int32_t mergeLevel = V == RunKind::Kind9 && P::kKind9MergesAtLevel ? f : f / 2;
  const std::uint8_t kindByte = g.kind, lowByte = g.lowEdge, highByte = g.highEdge;

  std::int32_t stable = 0, unstable = 0;
  const std::int32_t c = LeadingRun(r, stable, unstable);
  if (c == n) return 0;

  ShadowSink<P> out(g, s);
  // Its high edge waits for the reference after its first clear one.
  Record* pending = OpenLowEnd<P, V>(out, r, at, c, stable, unstable, lowByte);
  // Degrees for the pair rule: reference 0's and consumed ones count 0.
  std::int32_t e1 = 0, e2 = 0;  // of references k-1 and k-2
  bool inRun = false;
  BlockedRun run;
  Record* merged = nullptr;  // the pending Shadow that took a clear beam and this run
  for (std::int32_t k = c + 1; k < n; ++k) {
    if (!inRun && pending == nullptr) {
      k = WalkClearStretch(out, r, at, k, f, kindByte, e1, e2);
      if (k == n) break;
    }
    // Reference k read once: the Shadows' stores go through byte pointers,
    // after which every Degree(k) and Blocked(k) would read it again.
    const std::uint32_t beam = r.Beam(k);
    const std::uint32_t word = dev::LoadU32(r.words + 4 * beam);
    const std::int32_t dk = r.degrees[beam];
    std::int32_t ek = dk;
    if (word >= beamword::kBlockedWord) {
      if (!inRun) {
        inRun = true;
        run.first = k;
        run.length = run.stable = run.unstable = 0;
        if (pending != nullptr) {
          // One clear beam between two runs.
          const std::int32_t clear = r.Degree(k - 1);
          if (V != RunKind::Plain && clear >= mergeLevel) {
            merged = pending;
            merged->blockedCount = static_cast<std::uint16_t>(merged->blockedCount + 1);
          } else {
            AddTo(pending->high1, m * at.Shift(clear / 2 + DegreeBefore0(r, k - 2)));
            run.low = at.Pos(k) - m * at.Shift(clear / 2 + dk);
          }
          pending = nullptr;
        } else {
          run.low = at.Pos(k) - m * at.Shift(r.Degree(k - 1) + dk);
        }
      }
      ++run.length;
      word >= beamword::kUnstableBlockedWord ? ++run.unstable : ++run.stable;
    } else if (inRun) {
      inRun = false;
      if (merged != nullptr) {
        CloseMerged(*merged, run, out);
        merged->high1 = Low16(at.Pos(k));
        pending = merged;
        merged = nullptr;
      } else {
        pending = out.AddRun(run.low, at.Pos(k), kindByte, run.length, r.RefOffset(run.first), run.stable,
                             run.unstable);
      }
      ek = 0;  // this clear beam's degree goes to the high edge
    } else {
      // The beam after a run's first clear one settles its high edge.
      AddTo(pending->high1, m * at.Shift(r.Degree(k - 1) + DegreeBefore0(r, k - 2)));
      pending = nullptr;
      if (V != RunKind::Plain) ek = 0;
    }
    e2 = e1;
    e1 = ek;
  }

  if (inRun) EndWithRun(out, r, at, highByte, merged, run);
  else EndClear<P, V>(out, r, at, f, mergeLevel, kindByte, highByte, pending, e2);
  if (out.Failed()) return 0;
  Widen<P>(g, st, V != RunKind::Plain);
  return 1;
}

inline bool StepBlocked(const StepRecord& r) { return static_cast<std::uint32_t>(r.word) >= beamword::kBlockedWord; }


template <typename G>
void FillHardGapsOf(G& g, EngineStateCore& s, const std::uint8_t* image) {
  const GroupView<G> r(g, s, image);
  auto mark = [&](std::int32_t first, std::int32_t length) {
    for (std::int32_t k = first; k < first + length; ++k) {
      std::uint8_t* w = r.words + 4 * r.Beam(k);
      dev::StoreU32(w, dev::LoadU32(w) | beamword::kBlocked);
    }
  };
  auto longEnough = [](std::int32_t run, std::int32_t gap) { return run >= 4 * gap + 8; };
  std::int32_t run = 0, gap = 0;  // the current run, or the run before the current gap
  bool remembered = false;
  std::int32_t gapFirst = 0, gapLength = 0, runBefore = 0;
  for (std::int32_t k = 0; k < r.n; ++k) {
    if (r.Blocked(k)) {
      if (gap > 0) {
        remembered = run > 0 && gap <= 3;
        gapFirst = k - gap, gapLength = gap, runBefore = run;
        run = gap = 0;
      }
      ++run;
    } else {
      if (gap == 0 && run > 0 && remembered) {
        if (longEnough(run, gapLength) || longEnough(runBefore, gapLength)) mark(gapFirst, gapLength);
        remembered = false;
      }
      ++gap;
    }
  }
  if (gap == 0 && run > 0 && remembered) {
    // The run after the gap reaches the end of the list.
    if (longEnough(run, gapLength) || longEnough(runBefore, gapLength)) mark(gapFirst, gapLength);
  } else if (gap > 0 && gap <= 3 && run > 0 && longEnough(run, gap) && (g.highEdge & kOpenHigh) != 0) {
    mark(r.n - gap, gap);
  }
}

template <typename P>
std::uint8_t ExtractPairedOf(typename P::Group& g, typename P::State& state, const std::uint8_t* image) {
  using Record = typename P::Record;
  EngineStateCore& s = P::Core(state);
  const GroupView<typename P::Group> r(g, s, image);
  if (r.n == 0 || r.degrees == nullptr) return 0;
  if constexpr (P::kFillsHardGaps) FillHardGapsOf(g, s, image);
  EngineArena& a = StateArena(s);
  const std::int32_t steps = static_cast<std::uint16_t>(g.beamCount);
  a.groupMark = static_cast<std::uint32_t>(a.top);
  const std::uint32_t off = ArenaTakeTop(a, static_cast<std::uint32_t>(steps + 2) * sizeof(StepRecord));
  if (off == 0) return 0;
  auto* rec = reinterpret_cast<StepRecord*>(a.Base() + off);
  auto release = [&] {
    a.top = static_cast<std::uint32_t>(a.groupMark);
    // Edge lists cached for polygons in the released block would dangle.
    ClearEdgeCache(StateClip(s));
  };
  const std::int32_t m = g.kind == 10 ? -1 : 1;
  const std::int32_t p0 = static_cast<std::uint16_t>(g.step), p1 = static_cast<std::uint16_t>(g.extraStep);
  const std::int32_t p2 = static_cast<std::int16_t>(g.halfStep);
  const std::int32_t s1 = g.start1;
  std::memset(rec, 0, static_cast<std::size_t>(steps + 2) * sizeof(StepRecord));
  rec[0].position = Low16(s1);
  rec[0].degree = 128;

  // Steps: a plain reference, or the run of sub-beam references after one.
  std::int32_t count = 0;
  std::int32_t cursor = s1 + m * p2, at = s1;
  bool afterPlain = false;  // the first step counts as following a sub-beam step
  for (std::int32_t k = 0; k < r.n && count < steps;) {
    StepRecord& st = rec[++count];
    st.position = Low16(at);
    st.firstRef = r.RefOffset(k);
    if ((r.Ref16(k) >> 14) == 1) {
      std::int32_t j = k, sum = 0, summed = 0;
      std::uint32_t word = 0;
      for (; j < r.n && (r.Ref16(j) >> 14) == 1; ++j) {
        if (summed == 0 && (r.Word(j) & beamword::kMeasured) == 0) continue;
        if (summed == 0) word = r.Word(j);
        sum += r.Degree(j);
        ++summed;
      }
      st.word = word;
      st.degree = static_cast<std::uint8_t>(summed == 0 ? 0 : sum / summed);
      st.references = static_cast<std::uint8_t>(j - k);
      k = j;
      cursor += m * p1;
      afterPlain = false;
    } else {
      st.word = r.Word(k);
      st.degree = static_cast<std::uint8_t>(r.Degree(k));
      st.references = 1;
      if (afterPlain) {
        AddTo(st.position, m * (p1 / 2));
        cursor += m * p1;
      }
      cursor += m * p0;
      afterPlain = true;
      ++k;
    }
    at = cursor;
  }
  // The reader counted one step per position; a shorter walk ends there.
  StepRecord& end = rec[count + 1];
  end.word = 0;
  end.degree = 128;
  end.position = Low16(cursor + m * p2);

  for (std::int32_t i = 2; i < count; ++i)
    if ((static_cast<std::uint32_t>(rec[i].word) & beamword::kMeasured) == 0 && StepBlocked(rec[i - 1]) &&
        StepBlocked(rec[i + 1]))
      rec[i].word = static_cast<std::uint32_t>(rec[i].word) | beamword::kBlockedWord;

  auto p = [&](std::int32_t i) { return static_cast<std::int32_t>(static_cast<std::int16_t>(rec[i].position)); };
  auto d = [&](std::int32_t i) { return static_cast<std::int32_t>(static_cast<std::uint8_t>(rec[i].degree)); };
  auto lowEdge = [&](std::int32_t e) {
    const std::int32_t sum = d(e) + d(e - 1);
    return sum < 129 ? p(e) + (p(e + 1) - p(e)) * (128 - sum) / 128 : p(e) - (sum - 128) * (p(e) - p(e - 1)) / 128;
  };
  auto highEdge = [&](std::int32_t h) {
    const std::int32_t sum = d(h) + d(h - 1);
    return sum < 129 ? p(h) - (p(h) - p(h - 1)) * (128 - sum) / 128 : p(h) + (sum - 128) * (p(h + 1) - p(h)) / 128;
  };
  auto unstable = [&](std::int32_t i) {
    return static_cast<std::uint32_t>(rec[i].word) >= beamword::kUnstableBlockedWord;
  };

  std::int32_t c = 1, stable = 0, unst = 0, refs = 0;
  for (; c <= count && StepBlocked(rec[c]); ++c) {
    unstable(c) ? ++unst : ++stable;
    refs += static_cast<std::uint8_t>(rec[c].references);
  }
  if (c > count) {
    release();
    return 0;
  }
  ShadowSink<P> out(g, s);
  Record* pending = nullptr;  // settled at step `pendingAt`, its first clear step
  std::int32_t pendingAt = 0;
  if (c > 1) {
    pending = out.AddRun(s1, p(c), g.lowEdge, refs, static_cast<std::uint32_t>(rec[1].firstRef), stable, unst);
    pendingAt = c;
  } else if ((g.lowEdge & kOpenLow) != 0) {
    // The marker's high edge is settled at step 1 against the start sentinel.
    pending = out.Add(s1, s1, static_cast<std::uint8_t>(g.lowEdge | kWeak), 0, g.firstRef);
    pendingAt = 1;
  }
  bool inRun = false;
  std::int32_t runLow = 0, runFirst = 0;
  for (std::int32_t i = c + 1; i <= count; ++i) {
    if (StepBlocked(rec[i])) {
      if (!inRun) {
        inRun = true;
        runFirst = i;
        stable = unst = refs = 0;
        if (pending != nullptr) {
          // The single clear step between two runs is shared by both.
          rec[i - 1].degree = static_cast<std::uint8_t>(d(i - 1) / 2);
          pending->high1 = Low16(highEdge(pendingAt));
          pending = nullptr;
        }
        runLow = lowEdge(i);
      }
      unstable(i) ? ++unst : ++stable;
      refs += static_cast<std::uint8_t>(rec[i].references);
    } else if (inRun) {
      inRun = false;
      pending = out.AddRun(runLow, p(i), g.kind, refs, static_cast<std::uint32_t>(rec[runFirst].firstRef), stable,
                           unst);
      pendingAt = i;
    } else if (pending != nullptr) {
      pending->high1 = Low16(highEdge(pendingAt));
      pending = nullptr;
    }
  }
  if (inRun) {
    out.AddRun(runLow, p(count + 1), g.highEdge, refs, static_cast<std::uint32_t>(rec[runFirst].firstRef), stable,
               unst);
  } else if ((g.highEdge & kOpenHigh) != 0) {
    if (pending != nullptr) {
      rec[count].degree = static_cast<std::uint8_t>(d(count) / 2);
      pending->high1 = Low16(highEdge(pendingAt));
    }
    const std::int32_t e = p(count + 1);
    out.Add(e - (e - p(count)) * d(count) / 128, e, static_cast<std::uint8_t>(g.highEdge | kWeak), 0, 0);
  } else if (pending != nullptr) {
    pending->high1 = Low16(highEdge(pendingAt));
  }
  release();
  if (out.Failed()) return 0;
  Widen<P>(g, state, false);
  return 1;
}


}  // namespace engine::runshadow
