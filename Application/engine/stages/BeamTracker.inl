// Templates of BeamTracker.h.
#pragma once

#include <bit>

#include "engine/kernel/EngineTypes.h"

namespace engine {

// Inlined into the per-beam loop: out of line, the call and the returned
// record cost about a fifth of the update.
template <BeamRules P>
[[gnu::always_inline]] inline BeamOutcome TrackBeam(std::uint32_t w, std::int32_t v, const BeamContext& c) {
  using namespace beamword;
  if (P::kZeroIsNotMeasured && v == 0) {
    // Not measured: the levels stay, the frame's suspect mark goes.
    w &= ~(kBlocked | kMeasured);
    if constexpr (P::kClearsCounterBit0) w &= ~kSuspect;
    return {w, 0, BeamClass::NotMeasured};
  }
  std::int32_t l = static_cast<std::int32_t>(w & kReference);
  std::int32_t f = static_cast<std::int32_t>((w & kFloor) >> 8);
  // The counter is byte 2 as a whole; the suspect bit is its lowest bit.
  std::int32_t n = static_cast<std::int32_t>((w & kCounter) >> 16);
  const std::int32_t s = c.step;
  auto has = [&](std::uint32_t bit) { return (w & bit) != 0; };
  auto stepBy = [](std::int32_t diff) { return diff < 5 ? 1 : diff / 4; };
  // Held beams: the counter runs to the limit, then the hold ends.
  auto runHeld = [&] {
    if (n < P::kLimit) {
      n += s;
    } else {
      n = 0;
      w &= ~(kFalling | kSuspectHold | kHold);
    }
  };
  // Counters stay below limit + 20, so a byte always holds them.
  if (!has(kUnstable)) {
    if (has(kHold)) {
      if (l < v / 2) ++l;
      runHeld();
    } else if (P::kDips && has(kSuspect) && l > v / 2) {
      if (l + 8 < v) ++l;
      if (!has(kSuspectHold)) {
        w |= kSuspectHold;
        n = 0;
      } else if (n < P::kLimit) {
        n += s;
      } else {
        w |= kUnstable;
      }
    } else {
      if constexpr (P::kDips) w &= ~kSuspectHold;
      if (!has(kFalling)) {
        if (l < v) {
          const std::int32_t target = P::RiseTarget(v, c);
          if (l < target) {
            if (n < P::kSettle) n += s;
            else l += stepBy(target - l);
          } else {
            n = 0;
          }
        } else {
          if (l > v) w |= kFalling;
          n = 0;
        }
      } else if (v < l) {
        if (n < P::kLimit) n += s;
        else l -= stepBy(l - v);
        if (l < P::kLowerLimit) w |= kUnstable;
      } else {
        if (l > 0) --l;  // a level is a byte: it stops at 0
        w &= ~kFalling;
        n = 0;
        if (l < P::kLowerLimit) w |= kUnstable;
      }
    }
  } else if constexpr (P::kUnstableRisesByEighths) {
    if (has(kHold)) {
      runHeld();
    } else {
      const bool suspect = has(kSuspect);
      w = suspect ? (w | kSuspectHold) : (w & ~kSuspectHold);
      if (!has(kFalling)) {
        if (l < v) {
          if (n < P::kSettle) {
            n += s;
            if (l < P::kUnstableCreepBelow) ++l;
          } else {
            std::int32_t inc = (v - l) / 8;
            if (suspect) inc *= 2;
            l += inc == 0 ? 1 : inc;
          }
        } else {
          if (v < l) w |= kFalling;
          n = 0;
        }
      } else if (v < l) {
        if (n < P::kLimit) n += s;
        else --l;
      } else {
        if (l > 0) --l;
        w &= ~kFalling;
        n = 0;
      }
      if (!has(kSuspectHold) && l > P::kStableAbove) {
        w &= ~(kUnstable | kFloorSet | kSuspectHold | P::kStableAlsoClears);
        if constexpr (!P::kStableKeepsFloor) f = 0;
        if constexpr (P::kStableClearsCounter) n = 0;
      }
    }
  } else {
    if (l < v) {
      if (has(kHold)) {
        ++l;
        runHeld();
      } else if (has(kFalling)) {
        w &= ~kFalling;
        n = 0;
      } else if (n < P::kSettle) {
        n += s;
        ++l;
      } else {
        l += v - l > 4 ? (v - l) / 4 : 1;
      }
      if (l > P::kStableAbove) {
        w &= ~(kUnstable | kFloorSet | P::kStableAlsoClears);
        f = 0;
      }
    } else if (has(kHold)) {
      if constexpr (P::kHeldUnstableTakesReading) l = v;
      runHeld();
    } else {
      l = v;
      w |= kFalling;
    }
  }

  BeamOutcome out;
  constexpr std::uint32_t kLitKeeps = P::kShadowedOnlyWhenBlocked ? 0 : kMeasured;
  if (has(kUnstable)) {
    out.cls = BeamClass::Unstable;
    if (P::UnstableDark(v, l)) {
      w |= kBlocked | kMeasured;
      out.degree = 128;
    } else {
      w = (w & ~kBlocked) | kLitKeeps;
    }
  } else {
    if (v < f) {
      f = v;
      w |= kFloorSet;
    } else {
      const std::int32_t q = l / 4;
      if constexpr (P::kFloorAverages) {
        if (f < q) {
          if (!has(kFloorSet)) ++f;
        } else {
          f = (f + q) / 2;
        }
      } else {
        if (f < q && !has(kFloorSet)) ++f;
        else if (f > q) f = q;
      }
    }
    if (v >= l) {
      out.cls = BeamClass::AtReference;
      w = (w & ~kBlocked) | kLitKeeps;
    } else if (v <= f) {
      out.cls = BeamClass::Full;
      out.degree = 128;
      w |= kBlocked | kMeasured;
    } else {
      out.cls = BeamClass::Partial;
      // l > v > f, so the divisor is positive and the degree below 128.
      const std::int32_t degree = (l - v) * 128 / (l - f);
      out.degree = static_cast<std::uint8_t>(degree);
      if (!has(kBlocked) && degree >= c.level + P::kBlockHysteresis) w |= kBlocked;
      else if (has(kBlocked) && degree < c.level) w &= ~kBlocked;
      if constexpr ((P::kDips || P::kPartialMeasured) && !P::kShadowedOnlyWhenBlocked) w |= kMeasured;
      else if (has(kBlocked)) w |= kMeasured;  // engine H keeps bit 31 of a partly dark, clear beam
    }
  }
  if constexpr (P::kClearsCounterBit0) n &= ~1;  // the suspect mark lives for one frame
  w = (w & 0xFF000000u) | (static_cast<std::uint32_t>(n & 0xFF) << 16) | (static_cast<std::uint32_t>(f & 0xFF) << 8) |
      static_cast<std::uint32_t>(l & 0xFF);
  out.word = w;
  return out;
}

template <typename P, typename ResetFn>
std::uint8_t ApplyShareRule(EngineStateCore& s, const ShareCounts& n, ResetFn reset) {
  const std::int32_t holdOff = s.beamResetHoldOff;
  const std::int64_t o = n.others, pa = n.partial, d = n.dark;
  if (holdOff == 0 && o + pa > 0) {
    if (pa * 100 / (o + 2 * pa) > 15 && pa > 50) {
      reset();
      s.beamResetHoldOff = P::kHoldOffAfterReset;
    }
    if (d * 100 / (o + pa) > 60 && pa > 30) return result::kMostlyDark;
  } else if (holdOff != -1) {
    if constexpr (P::kRefiresInHoldOff) {
      if (o + pa > 0 && (pa * 100 / (o + 2 * pa) > P::kRefireShare || pa > P::kRefirePartial)) {
        reset();
        s.beamResetHoldOff = P::kHoldOffAfterReset;
        return result::kNoCandidateH;
      }
    }
    const std::int32_t left = holdOff - static_cast<std::int32_t>(s.frameInterval);
    s.beamResetHoldOff = left < 0 ? 0 : left;
  }
  return result::kNoCandidateH;
}

namespace tracker_detail {

inline constexpr std::uint32_t kChunk = 128;
inline constexpr std::uint8_t kSlow = 1;       // TrackBeam redoes the beam
inline constexpr std::uint8_t kSensitive = 2;  // engine H: the word depends on the quiet count
inline constexpr std::uint8_t kAdds = 4;       // engine H: the beam adds to the quiet count
inline constexpr std::uint8_t kBreak = 8;      // engine H: some beam of the chunk ends the quiet count

// The rise target the lanes compute for a frame: the reading, or three
// quarters of it. Read off the policy's RiseTarget over every reading, so
// that the lanes take only a policy whose target has one of these forms.
enum class Target : std::uint8_t { Reading, ThreeQuarters, Other };
template <typename P>
consteval Target TargetForm(bool allCells) {
  BeamContext c;
  c.allCells = allCells;
  c.quiet = 5;
  bool reading = true, threeQuarters = true;
  for (std::int32_t v = 0; v < 256; ++v) {
    reading = reading && P::RiseTarget(v, c) == v;
    threeQuarters = threeQuarters && P::RiseTarget(v, c) == 3 * v / 4;
  }
  return reading ? Target::Reading : threeQuarters ? Target::ThreeQuarters : Target::Other;
}
// The target at a quiet count (engine H's rule reads it).
template <typename P>
consteval std::int32_t TargetAt(std::int32_t v, bool allCells, std::int32_t quiet) {
  BeamContext c;
  c.allCells = allCells;
  c.quiet = quiet;
  return P::RiseTarget(v, c);
}
// The lanes take the quiet count above 4 and redo the rising beams that see
// it lower: so the target may take one value for every count of 4 or less
// and one for every count above, no more.
template <typename P>
consteval bool QuietSplitsAt4() {
  for (bool allCells : {false, true})
    for (std::int32_t v = 0; v < 256; ++v) {
      for (std::int32_t q = 1; q <= 4; ++q)
        if (TargetAt<P>(v, allCells, q) != TargetAt<P>(v, allCells, 0)) return false;
      for (std::int32_t q : {6, 100, 1 << 20})
        if (TargetAt<P>(v, allCells, q) != TargetAt<P>(v, allCells, 5)) return false;
    }
  return true;
}
template <typename P>
consteval bool TargetFollowsQuiet() {
  for (bool allCells : {false, true})
    for (std::int32_t v = 0; v < 256; ++v)
      if (TargetAt<P>(v, allCells, 0) != TargetAt<P>(v, allCells, 5)) return true;
  return false;
}
template <typename P>
inline constexpr bool kLanesFit =
    TargetForm<P>(true) != Target::Other&& TargetForm<P>(false) != Target::Other&& QuietSplitsAt4<P>();

// Every lane value is 16 bits wide, the word in its two halves: eight lanes
// to an SSE2 register. Mixed with bytes the vectoriser would take sixteen
// lanes at a time and run out of registers.
struct Chunk {
  std::int16_t v[kChunk];
  std::uint16_t low[kChunk], high[kChunk];  // reference and floor; counter and flags
  std::int16_t degree[kChunk];
  std::int16_t flags[kChunk];
};

// TrackBeam's commonest cases without a branch, so that the loop vectorises:
// a measured, stable beam, held or not (with the dip rules: and not a
// suspect to hold). Beams outside it, and falling ones that drop below the
// lower limit, are flagged kSlow for TrackBeam. A target that follows the
// quiet count (engine H's) is taken at a count above 4: that changes the
// word of a rising beam only (kSensitive), never its class or degree, so the
// share counts are taken here. Returns kSlow when a lane was left and (a
// target that follows the quiet count) kBreak when a lane ends the count.
template <typename P>
[[gnu::always_inline]] inline std::int32_t TrackLanes(const std::uint8_t* words, const std::uint8_t* data,
                                                      std::uint32_t count, const BeamContext& c, Chunk& out,
                                                      ShareCounts& counts) {
  using namespace beamword;
  // Values fit 16 bits ((l - v) * 128 is within +-32640). Conditions are
  // masks (0 or -1) and choices are made with them: the vectoriser takes no
  // select between truth values, and a division under a condition would
  // stay a branch.
  using S = std::int16_t;
  auto mask = [](bool b) { return static_cast<S>(-static_cast<S>(b)); };
  auto pick = [](S m, S a, S b) { return static_cast<S>((a & m) | (b & ~m)); };
  // A flag of the word's upper half as a mask: shifted to the sign and spread.
  auto bit = [](std::uint16_t high, std::uint32_t b) {
    return static_cast<S>(static_cast<S>(high << (std::countl_zero(b))) >> 15);
  };
  static_assert(kLanesFit<P>, "the lanes compute no other rise target");
  constexpr bool kQuiet = TargetFollowsQuiet<P>();
  constexpr bool kShare = !P::kPlausibilityReset;
  const S s = static_cast<S>(c.step), level = static_cast<S>(c.level);
  // The frame's rise target: v, or 3v/4.
  constexpr bool kAllQuarters = TargetForm<P>(true) == Target::ThreeQuarters;
  constexpr bool kPartQuarters = TargetForm<P>(false) == Target::ThreeQuarters;
  const S threeQuarters = mask(c.allCells ? kAllQuarters : kPartQuarters);
  // 16-bit sums (a chunk counts at most kChunk beams), so that the
  // vectoriser need not widen the lanes to add them up.
  [[maybe_unused]] std::int16_t others = 0, partial = 0, dark = 0;
  std::int32_t seen = 0;
  [[maybe_unused]] std::int32_t everyAdds = kAdds;
  for (std::uint32_t i = 0; i < count; ++i) {
    out.v[i] = data[i];
    out.low[i] = dev::LoadU16(words + 4 * i);
    out.high[i] = dev::LoadU16(words + 4 * i + 2);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint16_t lo = out.low[i], hi = out.high[i];
    const S v = out.v[i];
    const S l = static_cast<S>(lo & 0xFF);
    const S f = static_cast<S>(lo >> 8);
    S n = static_cast<S>(hi & 0xFF);
    // Held beams (a held suspect as well) take the lanes' hold step.
    const S held = bit(hi, kHold);
    S slow = bit(hi, kUnstable);
    if constexpr (P::kZeroIsNotMeasured) slow = static_cast<S>(slow | mask(v == 0));
    if constexpr (P::kDips) slow = static_cast<S>(slow | (bit(hi, kSuspect) & mask(l > (v >> 1)) & ~held));
    const S falling = bit(hi, kFalling);
    const S target = pick(threeQuarters, static_cast<S>(((v << 1) + v) >> 2), v);
    [[maybe_unused]] const S lt = mask(l < v);
    const S gt = mask(v < l);
    // Not falling: rising towards the target (never above v) once settled.
    const S rise = mask(l < target);
    const S settling = mask(n < P::kSettle);
    const S up = static_cast<S>(target - l);
    // stepBy(d) for d > 0 is (d >> 2) + (d < 4): no choice needed.
    const S lNot = static_cast<S>(l + (((up >> 2) - mask(up < 4)) & rise & ~settling));
    const S nNot = pick(rise, static_cast<S>(n + (s & settling)), 0);
    // Falling: after the limit the level follows downwards.
    const S waiting = mask(n < P::kLimit);
    const S down = static_cast<S>(l - v);
    const S lFall = pick(gt, static_cast<S>(l - (((down >> 2) - mask(down < 4)) & ~waiting)),
                         static_cast<S>(l + mask(l > 0)));
    const S nFall = pick(gt, static_cast<S>(n + (s & waiting)), 0);
    // Held: the level rises towards v / 2 by one; the counter runs to the
    // limit, where the hold ends.
    const S lHeld = static_cast<S>(l + (1 & mask(l < (v >> 1))));
    const S nHeld = pick(waiting, static_cast<S>(n + s), 0);
    const S lv = pick(held, lHeld, pick(falling, lFall, lNot));
    n = pick(held, nHeld, pick(falling, nFall, nNot));
    slow = static_cast<S>(slow | (falling & ~held & mask(lFall < P::kLowerLimit)));
    // The floor.
    const S floorSet = bit(hi, kFloorSet);
    const S q = static_cast<S>(lv >> 2);
    const S fLow = mask(f < q);
    S fUp;
    if constexpr (P::kFloorAverages)
      fUp = pick(fLow, static_cast<S>(f + (1 & ~floorSet)), static_cast<S>((f + q) >> 1));
    else fUp = pick(static_cast<S>(fLow & ~floorSet), static_cast<S>(f + 1), pick(mask(f > q), q, f));
    const S below = mask(v < f);
    const S fv = pick(below, v, fUp);
    // The class and degree. 0 < l - f < 256: the single-precision quotient
    // truncates to the integer one.
    const S atRef = mask(v >= lv);
    const S full = static_cast<S>(~atRef & mask(v <= fv));
    const S part = static_cast<S>(~atRef & ~full);
    const S span = static_cast<S>(lv - fv);
    const S partDegree = static_cast<S>(static_cast<float>(static_cast<S>((lv - v) << 7)) /
                                        static_cast<float>(pick(part, span, 1)));
    const S degree = static_cast<S>((partDegree & part) | (128 & full));
    const S wasBlocked = bit(hi, kBlocked);
    const S blocked = static_cast<S>(full | (part & mask(degree >= level + (P::kBlockHysteresis & ~wasBlocked))));
    constexpr auto F = [](std::uint32_t b) { return static_cast<std::uint16_t>(b >> 16); };
    std::uint16_t top = static_cast<std::uint16_t>(hi & F(kUngrouped));
    // The dip rules drop the suspect hold of a beam that is not held.
    if constexpr (!P::kDips) top = static_cast<std::uint16_t>(top | (hi & ~held & F(kSuspectHold)));
    // The measured bit: set with the blocked bit, kept, and (as TrackBeam
    // says) set by a clear beam and by a partial one.
    constexpr bool kLitMeasured = !P::kShadowedOnlyWhenBlocked;
    constexpr bool kPartMeasured = kLitMeasured && (P::kDips || P::kPartialMeasured);
    if constexpr (kLitMeasured && kPartMeasured) {
      top = static_cast<std::uint16_t>(top | F(kMeasured));
    } else {
      S measured = static_cast<S>(blocked | bit(hi, kMeasured));
      if constexpr (kLitMeasured) measured = static_cast<S>(measured | atRef);
      top = static_cast<std::uint16_t>(top | (measured & F(kMeasured)));
    }
    if constexpr (P::kClearsCounterBit0) n = static_cast<S>(n & ~1);
    top = static_cast<std::uint16_t>(top | (gt & ~held & F(kFalling)) | ((floorSet | below) & F(kFloorSet)) |
                                     (blocked & F(kBlocked)));
    // A hold that goes on keeps its falling, suspect-hold and hold bits.
    top = static_cast<std::uint16_t>(top | (hi & held & waiting & F(kFalling | kSuspectHold | kHold)));
    out.low[i] = static_cast<std::uint16_t>((lv & 0xFF) | ((fv & 0xFF) << 8));
    out.high[i] = static_cast<std::uint16_t>(top | (n & 0xFF));
    out.degree[i] = degree;
    S flags = static_cast<S>(slow & kSlow);
    if constexpr (kShare) {
      const S counted = static_cast<S>(part & mask(v >= 21) & mask(degree >= 36) & mask(degree <= 79));
      partial = static_cast<S>(partial + (1 & ~slow & counted));
      others = static_cast<S>(others + (1 & ~slow & ~counted));
      dark = static_cast<S>(dark + (1 & ~slow & mask(v < 30) & (full | (part & mask(degree >= 65)))));
    }
    if constexpr (kQuiet) {
      const S ungrouped = bit(hi, kUngrouped);
      const S adds = static_cast<S>(atRef | (full & ungrouped) | (part & (mask(degree < 51) | ungrouped)));
      flags = static_cast<S>(flags | (~held & ~falling & lt & kSensitive) | (adds & kAdds));
      everyAdds &= flags;
    }
    out.flags[i] = flags;
    seen |= flags;
  }
  if constexpr (kShare) counts.others += others, counts.partial += partial, counts.dark += dark;
  // kAdds in every lane, or a lane that ends the quiet count.
  if constexpr (kQuiet) seen |= everyAdds != 0 ? 0 : kBreak;
  return seen & (kSlow | kBreak);
}

// Engine H, a chunk without a beam left but with beams that end the quiet
// count: a beam sees the count at 4 or less when one of the five before it
// ends the count (or the count carried in is small enough). Those rising
// beams are found in a loop that vectorises and redone by `redo`. Returns
// the count after the chunk.
template <typename Redo>
[[gnu::always_inline]] inline std::int32_t QuietAfterBreaks(const Chunk& chunk, std::uint32_t count, std::int32_t quiet,
                                                            Redo redo) {
  // ends[j + 5]: lane j ends the count; lanes -5..-1 stand for the count
  // carried in, as if the beam -(quiet + 1) had ended it.
  std::int16_t ends[kChunk + 5];
  for (std::int32_t j = -5; j < 0; ++j) ends[j + 5] = static_cast<std::int16_t>(quiet <= 4 && j == -(quiet + 1));
  for (std::uint32_t i = 0; i < count; ++i) ends[i + 5] = static_cast<std::int16_t>((chunk.flags[i] & kAdds) == 0);
  std::int16_t redone[kChunk];
  std::int16_t any = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int16_t near = static_cast<std::int16_t>(ends[i] | ends[i + 1] | ends[i + 2] | ends[i + 3] |
                                                        ends[i + 4]);
    redone[i] = static_cast<std::int16_t>(near & ((chunk.flags[i] & kSensitive) != 0));
    any = static_cast<std::int16_t>(any | redone[i]);
  }
  if (any != 0)
    for (std::uint32_t i = 0; i < count; ++i)
      if (redone[i] != 0) redo(i);
  std::uint32_t last = count;  // the last lane that ends the count (one does)
  while (ends[last + 4] == 0) --last;
  return static_cast<std::int32_t>(count - last);
}

inline void SetWord(Chunk& chunk, std::uint32_t i, std::uint32_t word) {
  chunk.low[i] = static_cast<std::uint16_t>(word);
  chunk.high[i] = static_cast<std::uint16_t>(word >> 16);
}

// Engine H's share counts and quiet count after one beam that TrackBeam did.
inline void ShareStep(const BeamOutcome& out, std::int32_t v, bool ungrouped, std::int32_t& quiet,
                      ShareCounts& counts) {
  auto adds = [&](bool a) { quiet = a ? quiet + 1 : 0; };
  switch (out.cls) {
    case BeamClass::NotMeasured: quiet = 0; break;
    case BeamClass::AtReference:
      adds(true);
      ++counts.others;
      break;
    case BeamClass::Unstable:
      adds(out.degree == 0 || ungrouped);
      ++counts.others, ++counts.dark;
      break;
    case BeamClass::Full:
      adds(ungrouped);
      ++counts.others;
      if (v < 30) ++counts.dark;
      break;
    case BeamClass::Partial:
      adds(out.degree < 51 || ungrouped);
      if (v >= 21 && out.degree >= 36 && out.degree <= 79) ++counts.partial;
      else ++counts.others;
      if (v < 30 && out.degree >= 65) ++counts.dark;
      break;
  }
}

}  // namespace tracker_detail

namespace tracker_detail {

// The stage's walk over the beams in chunks. Inlined into one function per
// instruction set, so the vectoriser gives each its own lane width; one
// instance per width, so that its lambda's callee is inlined there too.
template <typename P, Lanes>
[[gnu::always_inline]] inline void TrackChunks(std::uint8_t* words, std::uint8_t* data, std::uint32_t beams,
                                               BeamContext c, ShareCounts& counts) {
  constexpr bool kQuiet = TargetFollowsQuiet<P>();
  constexpr bool kShare = !P::kPlausibilityReset;
  std::int32_t quiet = c.quiet;
  tracker_detail::Chunk chunk;
  for (std::uint32_t first = 0; first < beams; first += tracker_detail::kChunk) {
    const std::uint32_t count = beams - first < tracker_detail::kChunk ? beams - first : tracker_detail::kChunk;
    std::uint8_t* w = words + 4 * first;
    std::uint8_t* d = data + first;
    const std::int32_t seen = tracker_detail::TrackLanes<P>(w, d, count, c, chunk, counts);
    std::uint32_t from = 0;
    if (seen == 0) {
      // No beam left and (a target that follows the quiet count) every beam
      // adds to the count: only the first ones can see it at 4 or less.
      if constexpr (!kQuiet) {
        from = count;
      } else {
        for (; from < count && quiet <= 4; ++from, ++quiet)
          if (chunk.flags[from] & tracker_detail::kSensitive) {
            c.quiet = quiet;
            SetWord(chunk, from, TrackBeam<P>(dev::LoadU32(w + 4 * from), chunk.v[from], c).word);
          }
        quiet += static_cast<std::int32_t>(count - from);
        from = count;
      }
    } else if constexpr (kQuiet) {
      if (seen == tracker_detail::kBreak) {
        from = count;
        // w by value: with its address taken, every store through it might
        // change it, and the stores at the chunk's end would not vectorise.
        quiet = tracker_detail::QuietAfterBreaks(chunk, count, quiet, [&chunk, &c, w](std::uint32_t i) {
          c.quiet = 0;  // any count of 4 or less: the rise target is v / 2
          SetWord(chunk, i, TrackBeam<P>(dev::LoadU32(w + 4 * i), chunk.v[i], c).word);
        });
      }
    }
    // In beam order: the beams the lanes left, and the quiet count.
    for (std::uint32_t i = from; i < count; ++i) {
      const std::int32_t flags = chunk.flags[i];
      if (flags & tracker_detail::kSlow) {
        const std::uint32_t before = dev::LoadU32(w + 4 * i);
        c.quiet = quiet;
        const BeamOutcome out = TrackBeam<P>(before, chunk.v[i], c);
        SetWord(chunk, i, out.word);
        chunk.degree[i] = out.degree;
        if constexpr (kShare)
          tracker_detail::ShareStep(out, chunk.v[i], (before & beamword::kUngrouped) != 0, quiet, counts);
      } else if constexpr (kQuiet) {
        if (quiet <= 4 && (flags & tracker_detail::kSensitive)) {
          c.quiet = quiet;
          SetWord(chunk, i, TrackBeam<P>(dev::LoadU32(w + 4 * i), chunk.v[i], c).word);
        }
        quiet = flags & tracker_detail::kAdds ? quiet + 1 : 0;
      }
    }
    // One 32-bit store a beam: two 16-bit ones do not vectorise.
    for (std::uint32_t i = 0; i < count; ++i)
      dev::StoreU32(w + 4 * i, chunk.low[i] | static_cast<std::uint32_t>(chunk.high[i]) << 16);
    for (std::uint32_t i = 0; i < count; ++i) d[i] = static_cast<std::uint8_t>(chunk.degree[i]);
  }
}

template <typename P>
void TrackChunksNarrow(std::uint8_t* words, std::uint8_t* data, std::uint32_t beams, const BeamContext& c,
                       ShareCounts& counts) {
  TrackChunks<P, Lanes::Narrow>(words, data, beams, c, counts);
}

#if PELMORIX_WIDE_LANES
template <typename P>
[[gnu::target("avx2")]] void TrackChunksWide(std::uint8_t* words, std::uint8_t* data, std::uint32_t beams,
                                             const BeamContext& c, ShareCounts& counts) {
  TrackChunks<P, Lanes::Wide>(words, data, beams, c, counts);
}
#endif

}  // namespace tracker_detail

template <BeamRules P, typename ResetFn>
std::uint8_t TrackBeamsWith(EngineStateCore& s, std::uint32_t deviceZoneMask, const std::uint8_t* image, ResetFn reset,
                            Lanes lanes) {
  EngineArena& a = StateArena(s);
  std::uint8_t* words = a.Base() + Ref<std::uint32_t>(s.beamWordsFirst).off;
  std::uint8_t* data = a.At(Ref<std::uint8_t>(s.frameData));
  const std::uint8_t idle = P::kPlausibilityReset ? result::kOk : result::kNoCandidateH;
  // No frame yet, or a pattern without beams: nothing to track.
  if (data == nullptr || !Ref<std::uint32_t>(s.beamWordsFirst)) return idle;
  // The groups' order taken once: the groups and the image stay as they are through the frame.
  [[maybe_unused]] std::int32_t plain = -1;
  // A copy with its own group form brings its own dip pass.
  if constexpr (P::kGroupDipPass) P::MarkGroupDips(s, image, lanes);
  else if constexpr (P::kDips) plain = MarkDips(s, image, lanes);
  BeamContext c;
  c.step = P::FrameStep(s.frameInterval);
  c.level = s.detectionLevel;
  c.allCells = P::FullScan(deviceZoneMask);
  ShareCounts counts;
  // The frame holds one byte and the array one word per beam of the pattern.
  const std::uint32_t beams = static_cast<std::uint16_t>(s.frameBeams);
  if constexpr (!P::kLanes) {
    // One beam after another.
    (void)lanes;
    std::int32_t quiet = c.quiet;
    for (std::uint32_t i = 0; i < beams; ++i) {
      const std::uint32_t before = dev::LoadU32(words + 4 * i);
      c.quiet = quiet;
      const BeamOutcome out = TrackBeam<P>(before, data[i], c);
      dev::StoreU32(words + 4 * i, out.word);
      tracker_detail::ShareStep(out, data[i], (before & beamword::kUngrouped) != 0, quiet, counts);
      data[i] = out.degree;
    }
  } else {
#if PELMORIX_WIDE_LANES
    if (lanes == Lanes::Wide) tracker_detail::TrackChunksWide<P>(words, data, beams, c, counts);
    else tracker_detail::TrackChunksNarrow<P>(words, data, beams, c, counts);
#else
    (void)lanes;
    tracker_detail::TrackChunksNarrow<P>(words, data, beams, c, counts);
#endif
  }
  if constexpr (P::kPlausibilityReset) {
    const std::int32_t holdOff = s.beamResetHoldOff;
    if (holdOff == -1) return idle;
    if (holdOff != 0) {
      const std::int32_t left = holdOff - static_cast<std::int32_t>(s.frameInterval);
      s.beamResetHoldOff = left < 0 ? 0 : left;
      return idle;
    }
    if (PictureImplausible(s, image, plain, lanes)) {
      reset();
      s.beamResetHoldOff = P::kHoldOffAfterReset;
    }
    return idle;
  } else {
    return ApplyShareRule<P>(s, counts, reset);
  }
}

template <BeamRules P, typename ResetFn>
std::uint8_t TrackBeamsOf(EngineStateCore& s, std::uint32_t deviceZoneMask, const std::uint8_t* image, ResetFn reset) {
  return TrackBeamsWith<P>(s, deviceZoneMask, image, reset, BestLanes());
}

}  // namespace engine
