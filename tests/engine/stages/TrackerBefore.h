// The beam tracker and the shadow stage as they stood before they were made
// faster, kept only so that the differential test can run both over the
// same frames. Names end in "Before" so that argument-dependent lookup never
// mixes them with the engine's own.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/stages/BeamTracker.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/stages/ShadowExtract.h"

namespace tracker_before {

using namespace engine;

// Both are defined further down but called by TrackBeamsOfBefore, so they are declared here first.
inline void MarkDipsBefore(EngineStateCore& s, const std::uint8_t* image);
inline bool PictureImplausibleBefore(EngineStateCore& s, const std::uint8_t* image);

// Compile-time limits and formulas for TrackBeamBefore and TrackBeamsOfBefore. TrackerH offers the
// same names, so either struct fits the template parameter P; a member added to one is needed in
// the other wherever shared code reads it.
struct TrackerA {
  static constexpr bool kDips = true;  // dip pass and suspect handling
  // The counter value a rising beam must reach before its level starts to move up. At a step of 20
  // that takes four frames, and the fifth moves the level.
  static constexpr std::int32_t kSettle = 80;
  static constexpr std::int32_t kLimit = 180;
  static constexpr std::int32_t kLowerLimit = 16;   // a falling beam below it becomes unstable
  static constexpr std::int32_t kStableAbove = 25;  // an unstable beam above it becomes stable
  static constexpr std::int32_t kHoldOffAfterReset = 1000;
  // The step is at least 2 because TrackBeamBefore clears the counter's lowest bit after each
  // frame when kDips is set. A step of 1 from an even counter would be wiped out again and the
  // counter would stand still. An interval of 16 gives 8, and above 40 the step stays at 20.
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i < 5 ? 2 : i <= 40 ? i / 2 : 20; }
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext& c) { return c.allCells ? v : 3 * v / 4; }
  // With v = 60 the beam is dark once its level has reached 30, and clear while the level is still
  // 29 or lower. Below 26 the value alone decides.
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return v < 26 || l >= v / 2; }
};

struct TrackerH {
  static constexpr bool kDips = false;
  static constexpr std::int32_t kSettle = 150;
  static constexpr std::int32_t kLimit = 150;
  static constexpr std::int32_t kLowerLimit = 31;
  static constexpr std::int32_t kStableAbove = 35;
  static constexpr std::int32_t kHoldOffAfterReset = 3000;
  // A step of 1 works here because the lowest counter bit is kept when kDips is false.
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i < 3 ? 1 : i <= 40 ? i / 2 : 20; }
  // The quiet count is the run of quiet beams just before this one in the frame. From the fifth on
  // the level may rise to v itself; otherwise it stops at half, so v = 100 gives a target of 50.
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext& c) { return c.quiet > 4 ? v : v / 2; }
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t) { return v < 36; }
};


// The low 14 bits of a reference are the beam's index into the word array and the frame data. The
// top two bits are a tag, and ExtractPairedShadowsBefore reads the tag value 1 as a sub-beam:
// 0x4005 is a sub-beam reference to beam 5.
inline constexpr std::uint32_t kReferenceIndex = 0x3FFF;

// The number of 16-bit references a group lists (sub-beams included).
inline std::int32_t ReferenceCountBefore(const ScanGroup& g) {
  // Both offsets are inclusive and each reference takes two bytes, so offsets 100 and 108 give
  // five references. A zero first offset, or a last one below the first, means an empty list.
  const std::uint32_t first = g.firstRef, last = g.lastRef;
  return first == 0 || last < first ? 0 : static_cast<std::int32_t>((last - first) / 2 + 1);
}

// There is no range check on k, so callers keep it from 0 up to ReferenceCountBefore(g) - 1.
inline std::uint16_t ReferenceAtBefore(const std::uint8_t* image, const ScanGroup& g, std::int32_t k) {
  return dev::LoadU16(image + static_cast<std::uint32_t>(g.firstRef) + 2u * static_cast<std::uint32_t>(k));
}

// fn(group) for every group of axis 0, then of axis 1, in list order.
template <typename Fn>
void ForEachGroupBefore(EngineStateCore& s, Fn fn) {
  EngineArena& a = StateArena(s);
  // The next link is read after fn returns, so fn has to leave the group's place in this list
  // alone.
  for (int axis = 0; axis < 2; ++axis)
    for (Ref<ScanGroup> r = s.firstGroup[axis]; r; r = a.At(r)->next) fn(*a.At(r), axis);
}


template <typename P>
BeamOutcome TrackBeamBefore(std::uint32_t w, std::int32_t v, const BeamContext& c) {
  using namespace beamword;
  // The value 0 is reserved for a beam without a measurement, so it has to leave before the level
  // logic, which would otherwise take it for a very dark beam and pull the level down.
  if (v == 0) {
    // Not measured: the levels stay, the frame's suspect mark goes.
    w &= ~(kBlocked | kMeasured);
    // Without the dip pass this bit is an ordinary part of the counter, and clearing it would
    // change the count.
    if constexpr (P::kDips) w &= ~kSuspect;
    return {w, 0, BeamClass::NotMeasured};
  }
  // The word is unpacked into level l, floor f and counter n, changed as plain integers and packed
  // again at the end. Flags are changed directly in w, and nothing is stored here: the caller
  // writes the returned word back.
  std::int32_t l = static_cast<std::int32_t>(w & kReference);
  std::int32_t f = static_cast<std::int32_t>((w & kFloor) >> 8);
  // The counter is byte 2 as a whole; the suspect bit is its lowest bit.
  std::int32_t n = static_cast<std::int32_t>((w & kCounter) >> 16);
  const std::int32_t s = c.step;
  // It captures w by reference and so sees flags set earlier in the same frame. A beam that
  // becomes unstable in the level step is therefore already classed as unstable further down.
  auto has = [&](std::uint32_t bit) { return (w & bit) != 0; };
  // The level closes a quarter of the distance each frame and at least 1, so it does reach its
  // goal: a distance of 20 moves it by 5, and a distance of 4 by 1.
  auto stepBy = [](std::int32_t diff) { return diff < 5 ? 1 : diff / 4; };
  // Held beams: the counter runs to the limit, then the hold ends.
  auto runHeld = [&] {
    // With a limit of 180 and a step of 20, nine frames fill the counter and the tenth ends the
    // hold. The falling mark goes with it, so the beam starts its next frame with a fresh
    // judgement and a zero counter.
    if (n < P::kLimit) {
      n += s;
    } else {
      n = 0;
      w &= ~(kFalling | kSuspectHold | kHold);
    }
  };
  // Counters stay below limit + 20, so a byte always holds them.
  if (!has(kUnstable)) {
    // A held stable beam does not lose level however dark it gets. It only creeps up by 1 a frame
    // until it reaches half the value.
    if (has(kHold)) {
      if (l < v / 2) ++l;
      runHeld();
    } else if (P::kDips && has(kSuspect) && l > v / 2) {
      // While a beam is under suspicion its level may creep to within 8 of the value but is not
      // lowered. The first marked frame starts the count from 0, and once the count has reached
      // the limit the next marked frame makes the beam unstable.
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
      // Dropping this flag makes a later suspicion begin its count from 0 again, so only marked
      // frames in a row add up.
      if constexpr (P::kDips) w &= ~kSuspectHold;
      if (!has(kFalling)) {
        if (l < v) {
          const std::int32_t target = P::RiseTarget(v, c);
          if (l < target) {
            // The counter is not cleared once it has reached kSettle, so after the wait the level
            // climbs in each further frame. For TrackerA without allCells, v = 100 and l = 40 give
            // a target of 75 and a step of 35 / 4 = 8, which makes the level 48.
            if (n < P::kSettle) n += s;
            else l += stepBy(target - l);
          } else {
            n = 0;
          }
        } else {
          // The first darker frame only sets the mark and restarts the counter. The level itself
          // begins to drop after kLimit has been counted, which keeps a short shadow from pulling
          // the reference down.
          if (l > v) w |= kFalling;
          n = 0;
        }
      } else if (v < l) {
        if (n < P::kLimit) n += s;
        else l -= stepBy(l - v);
        // A level this low leaves too little range to judge a shadow, so the beam changes to the
        // unstable rules, in effect from this same frame.
        if (l < P::kLowerLimit) w |= kUnstable;
      } else {
        if (l > 0) --l;  // a level is a byte: it stops at 0
        w &= ~kFalling;
        n = 0;
        if (l < P::kLowerLimit) w |= kUnstable;
      }
    }
  } else if constexpr (P::kDips) {
    if (has(kHold)) {
      runHeld();
    } else {
      const bool suspect = has(kSuspect);
      // For an unstable beam the flag simply follows this frame's suspect mark. It is what blocks
      // the return to stable below, however high the level has climbed.
      w = suspect ? (w | kSuspectHold) : (w & ~kSuspectHold);
      if (!has(kFalling)) {
        if (l < v) {
          // While the counter runs the level rises by 1 a frame, and only up to 15. After that it
          // takes an eighth of the distance, twice that for a suspect beam: v = 100 and l = 20
          // give 10, or 20 when suspect.
          if (n < P::kSettle) {
            n += s;
            if (l < 15) ++l;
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
      // On the way back to stable the floor starts again from 0 with its set mark cleared, so it
      // can climb toward a quarter of the new level instead of keeping a value from the old one.
      if (!has(kSuspectHold) && l > P::kStableAbove) {
        w &= ~(kUnstable | kFloorSet | kSuspectHold);
        f = 0;
      }
    }
  } else {
    // Without the dip pass an unstable level rises from the first brighter frame, by 1 while the
    // counter runs and by a quarter of the distance afterwards. A falling beam spends one frame on
    // leaving that state, with its level unchanged.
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
        w &= ~(kUnstable | kFloorSet);
        f = 0;
      }
    } else if (has(kHold)) {
      runHeld();
    } else {
      // An unstable level follows a darker or equal value down at once, where a stable one would
      // wait for the counter.
      l = v;
      w |= kFalling;
    }
  }

  BeamOutcome out;
  if (has(kUnstable)) {
    out.cls = BeamClass::Unstable;
    if (P::UnstableDark(v, l)) {
      w |= kBlocked | kMeasured;
      out.degree = 128;
    } else {
      w = (w & ~kBlocked) | kMeasured;
    }
  } else {
    // The floor is the value at which a beam counts as fully dark. A darker value lowers it at
    // once and sets kFloorSet, which stops the upward creep. Otherwise it is drawn to a quarter of
    // the level: with the dip pass a floor of 30 and a goal of 20 give 25, without it the floor
    // drops straight to 20.
    if (v < f) {
      f = v;
      w |= kFloorSet;
    } else {
      const std::int32_t q = l / 4;
      if constexpr (P::kDips) {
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
      w = (w & ~kBlocked) | kMeasured;
    } else if (v <= f) {
      out.cls = BeamClass::Full;
      out.degree = 128;
      w |= kBlocked | kMeasured;
    } else {
      out.cls = BeamClass::Partial;
      // l > v > f, so the divisor is positive and the degree below 128.
      const std::int32_t degree = (l - v) * 128 / (l - f);
      out.degree = static_cast<std::uint8_t>(degree);
      // The gap of 10 between the two thresholds keeps a beam near the level from flickering. With
      // a level of 50 it becomes blocked at 60 and clears only below 50; in between it keeps its
      // last state.
      if (!has(kBlocked) && degree >= c.level + 10) w |= kBlocked;
      else if (has(kBlocked) && degree < c.level) w &= ~kBlocked;
      if constexpr (P::kDips) w |= kMeasured;
      else if (has(kBlocked)) w |= kMeasured;  // engine H keeps bit 31 of a partly dark, clear beam
    }
  }
  if constexpr (P::kDips) n &= ~1;  // the suspect mark lives for one frame
  w = (w & 0xFF000000u) | (static_cast<std::uint32_t>(n & 0xFF) << 16) | (static_cast<std::uint32_t>(f & 0xFF) << 8) |
      static_cast<std::uint32_t>(l & 0xFF);
  out.word = w;
  return out;
}

template <typename ResetFn>
std::uint8_t ApplyShareRuleBefore(EngineStateCore& s, const ShareCounts& n, ResetFn reset) {
  // A hold-off of -1 turns the rule off. A positive one is reduced by the frame interval and stops
  // at 0, and the shares are judged only in frames that begin with 0.
  const std::int32_t holdOff = s.beamResetHoldOff;
  const std::int64_t o = n.others, pa = n.partial, d = n.dark;
  if (holdOff == 0 && o + pa > 0) {
    // With o = 100 and pa = 60 the share is 6000 / 220 = 27, so the words are reset. The minimum
    // of more than 50 beams keeps a handful of them from triggering it. The reset does not end the
    // function, and the dark share of the same frame is still tested.
    if (pa * 100 / (o + 2 * pa) > 15 && pa > 50) {
      reset();
      s.beamResetHoldOff = TrackerH::kHoldOffAfterReset;
    }
    if (d * 100 / (o + pa) > 60 && pa > 30) return result::kMostlyDark;
  } else if (holdOff != -1) {
    const std::int32_t left = holdOff - static_cast<std::int32_t>(s.frameInterval);
    s.beamResetHoldOff = left < 0 ? 0 : left;
  }
  return result::kNoCandidateH;
}

template <typename P, typename ResetFn>
std::uint8_t TrackBeamsOfBefore(EngineStateCore& s, std::uint32_t deviceZoneMask, const std::uint8_t* image,
                                ResetFn reset) {
  // The frame data is rewritten in place: a measured value goes in and a shadow degree from 0 to
  // 128 comes out, which the shadow stage reads from the same bytes. A second call on the same
  // frame would therefore take degrees for measurements.
  EngineArena& a = StateArena(s);
  std::uint8_t* words = a.Base() + Ref<std::uint32_t>(s.beamWordsFirst).off;
  std::uint8_t* data = a.At(Ref<std::uint8_t>(s.frameData));
  const std::uint8_t idle = P::kDips ? result::kOk : result::kNoCandidateH;
  // No frame yet, or a pattern without beams: nothing to track.
  if (data == nullptr || !Ref<std::uint32_t>(s.beamWordsFirst)) return idle;
  // This has to come before the loop. It compares the levels left by the previous frame, and the
  // suspect marks it sets are used up by TrackBeamBefore in this one.
  if constexpr (P::kDips) MarkDipsBefore(s, image);
  BeamContext c;
  c.step = P::FrameStep(s.frameInterval);
  c.level = s.detectionLevel;
  c.allCells = deviceZoneMask == status_word::kAllCellsLevel0;
  ShareCounts counts;
  // The frame holds one byte and the array one word per beam of the pattern.
  const std::uint32_t beams = static_cast<std::uint16_t>(s.frameBeams);
  for (std::uint32_t i = 0; i < beams; ++i) {
    std::uint8_t* wp = words + 4 * i;
    const std::uint32_t before = dev::LoadU32(wp);
    const std::int32_t v = data[i];
    const BeamOutcome out = TrackBeamBefore<P>(before, v, c);
    dev::StoreU32(wp, out.word);
    data[i] = out.degree;
    if constexpr (!P::kDips) {
      const bool ungrouped = (before & beamword::kUngrouped) != 0;
      // The count passes from one beam to the next through the context and feeds
      // TrackerH::RiseTarget, so the beams must be walked in index order. One beam that is not
      // quiet sets it back to 0.
      auto quiet = [&](bool adds) { c.quiet = adds ? c.quiet + 1 : 0; };
      switch (out.cls) {
        case BeamClass::NotMeasured: c.quiet = 0; break;
        case BeamClass::AtReference:
          quiet(true);
          ++counts.others;
          break;
        case BeamClass::Unstable:
          quiet(out.degree == 0 || ungrouped);
          ++counts.others, ++counts.dark;
          break;
        case BeamClass::Full:
          quiet(ungrouped);
          ++counts.others;
          if (v < 30) ++counts.dark;
          break;
        case BeamClass::Partial:
          quiet(out.degree < 51 || ungrouped);
          // Each measured beam is counted exactly once in others or partial, so their sum is the
          // number of measured beams that ApplyShareRuleBefore divides by. The dark count overlaps
          // with both.
          if (v >= 21 && out.degree >= 36 && out.degree <= 79) ++counts.partial;
          else ++counts.others;
          if (v < 30 && out.degree >= 65) ++counts.dark;
          break;
      }
    }
  }
  if constexpr (P::kDips) {
    // The same hold-off scheme as in ApplyShareRuleBefore: -1 means the check is off. After a
    // reset sets 1000, frames with an interval of 20 need 50 calls to run it down, and the next
    // call checks the picture again.
    const std::int32_t holdOff = s.beamResetHoldOff;
    if (holdOff == -1) return result::kOk;
    if (holdOff != 0) {
      const std::int32_t left = holdOff - static_cast<std::int32_t>(s.frameInterval);
      s.beamResetHoldOff = left < 0 ? 0 : left;
      return result::kOk;
    }
    // The check reads the degrees and flags of this frame, so it can only run after the loop has
    // written them all.
    if (PictureImplausibleBefore(s, image)) {
      reset();
      s.beamResetHoldOff = P::kHoldOffAfterReset;
    }
    return result::kOk;
  } else {
    return ApplyShareRuleBefore(s, counts, reset);
  }
}


namespace detail {

// A zero beamWordsFirst would yield the arena's base address and not null, so callers have to test
// that reference first.
inline std::uint8_t* WordsBefore(EngineStateCore& s) {
  return StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off;
}

inline std::uint32_t WordOfBefore(std::uint8_t* words, std::uint16_t ref) {
  return dev::LoadU32(words + 4u * (ref & kReferenceIndex));
}

}  // namespace detail
using namespace detail;

// Cuts each group's levels into segments wherever neighbours differ more than threefold, then
// marks the beams of a low segment that is shorter than the bright ones around it. Only stored
// levels count here, not the values of the current frame.
inline void MarkDipsBefore(EngineStateCore& s, const std::uint8_t* image) {
  std::uint8_t* words = WordsBefore(s);
  ForEachGroupBefore(s, [&](ScanGroup& g, int) {
    const std::int32_t n = ReferenceCountBefore(g);
    if (n == 0) return;
    auto level = [&](std::int32_t k) {
      return static_cast<std::int32_t>(WordOfBefore(words, ReferenceAtBefore(image, g, k)) & 0xFF);
    };
    auto mark = [&](std::int32_t first, std::int32_t length, std::int32_t bright) {
      for (std::int32_t k = first; k < first + length; ++k) {
        std::uint8_t* w = words + 4u * (ReferenceAtBefore(image, g, k) & kReferenceIndex);
        const std::int32_t l = static_cast<std::int32_t>(dev::LoadU32(w) & 0xFF);
        // With bright = 100 a level of 55 is marked because it lies 45 lower. A level of 65 is
        // not: it lies only 35 lower and is not below a third.
        if (l < bright && l < 80 && ((l < bright / 3 && bright - l > 25) || bright - l > 40))
          dev::StoreU32(w, dev::LoadU32(w) | beamword::kSuspect);
      }
    };
    std::int32_t segLength = 1, segFirst = 0;
    bool dip = false;
    std::int32_t dipFirst = 0, dipLength = 0;
    std::int32_t bright = 0;
    std::int32_t brightLength = -1;  // none
    std::int32_t lp = level(0);
    for (std::int32_t k = 1; k < n; ++k) {
      const std::int32_t lc = level(k);
      // A jump upward closes the low segment before k. If a dip is already open the segment is
      // added to its length, and bright keeps the highest level seen after the jumps.
      if (lp < lc && lp < lc / 3 && lp > 70) {
        if (lc > bright) bright = lc;
        if (dip) {
          dipLength += segLength;
        } else {
          dip = true;
          dipFirst = segFirst;
          dipLength = segLength;
        }
        segFirst = k, segLength = 1;
      } else if (lc < lp / 3 && lp >= 71) {
        // With a dip open, its neighbours on both sides count together: a bright run of 5 before
        // it and one of 4 after it give a span of 9, so a dip of 3 is marked. A dip that is not
        // shorter than the span stays open.
        const std::int32_t span = dip ? segLength + (brightLength < 0 ? 0 : brightLength) : segLength;
        if (dip && dipLength < span) {
          mark(dipFirst, dipLength, bright);
          dip = false;
        }
        brightLength = span;
        bright = lp;
        segFirst = k, segLength = 1;
      } else {
        ++segLength;
      }
      lp = lc;
    }
    // No further jump will close the last segment, so it is settled here: an open dip against the
    // bright beams around it, or else the last low segment against the bright run before it.
    if (dip) {
      const std::int32_t span = segLength + (brightLength < 0 ? 0 : brightLength);
      if (dipLength < span) mark(dipFirst, dipLength, bright);
    } else if (brightLength >= 0 && segLength < brightLength) {
      mark(segFirst, segLength, bright);
    }
  });
}

inline bool PictureImplausibleBefore(EngineStateCore& s, const std::uint8_t* image) {
  std::uint8_t* words = WordsBefore(s);
  const std::uint8_t* data = StateArena(s).At(Ref<std::uint8_t>(s.frameData));
  const std::int32_t t = s.detectionLevel;
  // Half the detection level, but not below 15 unless the level itself is lower: 50 gives 25, 20
  // gives 15 and 10 gives 10.
  const std::int32_t tp = t > 30 ? t / 2 : (t < 15 ? t : 15);
  // m counts measured beams, p stable ones with a degree of at least tp, h stable blocked ones,
  // and r the runs these form.
  std::int64_t m = 0, p = 0, h = 0, r = 0;
  bool run = false;  // a run open at a group's end continues into the next group
  ForEachGroupBefore(s, [&](ScanGroup& g, int) {
    const std::int32_t n = ReferenceCountBefore(g);
    for (std::int32_t k = 0; k < n; ++k) {
      const std::uint16_t ref = ReferenceAtBefore(image, g, k);
      const std::uint32_t w = WordOfBefore(words, ref);
      if ((w & beamword::kMeasured) == 0) continue;
      ++m;
      // An unstable beam counts as measured but neither opens nor ends a run, and the same holds
      // for a beam without a measurement.
      if ((w & beamword::kUnstable) != 0) continue;
      if (data[ref & kReferenceIndex] >= tp) ++p;
      if ((w & beamword::kBlocked) != 0) {
        ++h;
        run = true;
      } else if (run) {
        ++r;
        run = false;
      }
    }
  });
  if (run) ++r;
  // With m = 1000, a p of 150 against an h of 40 is implausible, since 150 exceeds both 120 and
  // 100. So are more than 200 runs, or 600 blocked beams split into more than 120 runs.
  return (p > 3 * h && p > m / 10 && h >= 4) || r > m / 5 || (h > m / 2 && r > h / 5);
}

// Each beam goes back to unstable with level, floor and counter at 0, and only its ungrouped mark
// survives. The walk covers totalBeams and not just the beams of the current frame.
inline void ResetBeamWordsBefore(EngineStateCore& s) {
  if (!Ref<std::uint32_t>(s.beamWordsFirst)) return;
  std::uint8_t* words = WordsBefore(s);
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  for (std::uint32_t i = 0; i < beams; ++i) {
    std::uint8_t* w = words + 4 * i;
    dev::StoreU32(w, beamword::kUnstable | (dev::LoadU32(w) & beamword::kUngrouped));
  }
}


// A group's Shadows as an array; null when it has none.
inline Shadow* FirstShadowBefore(EngineStateCore& s, const ScanGroup& g) {
  // The test is on lastShadow because ShadowSink sets firstShadow to the arena's low end before
  // any Shadow exists.
  return Ref<Shadow>(g.lastShadow) ? StateArena(s).At(Ref<Shadow>(g.firstShadow)) : nullptr;
}


namespace detail {

using namespace shadowflag;

// A group's references with their beam words and degrees.
struct GroupView {
  // The count is fixed here, while words and degrees are read anew on each call, so flags changed
  // by FillHardGapsBefore show up in a view made earlier. The degrees are null when there is no
  // frame, which the extractors test before using them.
  GroupView(ScanGroup& group, EngineStateCore& s, const std::uint8_t* img)
      : g(group),
        image(img),
        words(StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off),
        degrees(StateArena(s).At(Ref<std::uint8_t>(s.frameData))),
        n(ReferenceCountBefore(group)) {}
  std::uint16_t Ref16(std::int32_t k) const { return ReferenceAtBefore(image, g, k); }
  std::uint32_t Beam(std::int32_t k) const { return Ref16(k) & kReferenceIndex; }
  std::uint32_t Word(std::int32_t k) const { return dev::LoadU32(words + 4 * Beam(k)); }
  // The whole word is compared as an unsigned number, which relies on the flags in the top byte
  // outranking the counter, floor and level below them.
  bool Blocked(std::int32_t k) const { return Word(k) >= beamword::kBlockedWord; }
  bool Unstable(std::int32_t k) const { return Word(k) >= beamword::kUnstableBlockedWord; }
  std::int32_t Degree(std::int32_t k) const { return degrees[Beam(k)]; }
  // This is the reference's offset in the image, not a beam index; a Shadow keeps it as firstBeam.
  std::uint32_t RefOffset(std::int32_t k) const {
    return static_cast<std::uint32_t>(g.firstRef) + 2u * static_cast<std::uint32_t>(k);
  }

  ScanGroup& g;
  const std::uint8_t* image;
  std::uint8_t* words;
  const std::uint8_t* degrees;
  std::int32_t n;
};

// Shadows are taken one after another from the low end, so a group's
// Shadows form an array. A refused Shadow fails the whole group.
class ShadowSink {
 public:
  // The group's first Shadow will start where the low end stands now, so nothing else may take
  // from that end until the sink is finished.
  ShadowSink(ScanGroup& g, EngineStateCore& s) : g_(g), a_(StateArena(s)) {
    g_.firstShadow = Ref<Shadow>{static_cast<std::uint32_t>(a_.low)};
    g_.lastShadow = Ref<Shadow>{};
    g_.shadowCount = 0;
    g_.solidCount = 0;
  }
  Shadow* Add(std::int32_t low1, std::int32_t high1, std::uint8_t flags, std::int32_t count, std::uint32_t firstBeam) {
    // A refusal hands back the scratch Shadow, so callers can write through the result without a
    // test. They ask Failed() once at the end.
    const std::uint32_t off = ArenaTakeLow(a_, sizeof(Shadow));
    if (off == 0) {
      failed_ = true;
      return &scratch_;
    }
    auto* sh = reinterpret_cast<Shadow*>(a_.Base() + off);
    std::memset(sh, 0, sizeof(Shadow));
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
  Shadow* AddRun(std::int32_t low1, std::int32_t high1, std::uint8_t flags, std::int32_t count, std::uint32_t firstBeam,
                 std::int32_t stable, std::int32_t unstable) {
    return Add(low1, high1, stable <= unstable ? static_cast<std::uint8_t>(flags | kWeak) : flags, count, firstBeam);
  }
  // Also called on its own when a merged Shadow loses its weak mark after it was added, so that
  // solidCount stays in step with the flags.
  void Solid() { g_.solidCount = static_cast<std::uint16_t>(g_.solidCount + 1); }
  bool Failed() const { return failed_; }

 private:
  ScanGroup& g_;
  EngineArena& a_;
  Shadow scratch_{};  // takes the writes after a refusal
  bool failed_ = false;
};

inline void AddToBefore(Le<std::int16_t>& f, std::int32_t d) { f = Low16(static_cast<std::int16_t>(f) + d); }

// The kind sets the merge level, the weak flag of markers and the way of widening. The walking
// direction comes from g.kind instead.
enum class RunKind { Plain, Kind9, Kind10 };

// Widening. Plain and paired groups widen every Shadow by up to u/2 and
// record the open ends' widening; kinds 9 and 10 widen only Shadows narrower
// than u/2 and leave the group's fields alone.
inline void WidenBefore(ScanGroup& g, EngineStateCore& s, bool narrowOnly) {
  const std::int32_t m = g.kind == 10 ? -1 : 1;  // side 1 walks downwards for kind 10
  const std::int32_t halfU = static_cast<std::int16_t>(s.halfUnit);
  if (!narrowOnly) {
    g.lowWidening = 0;
    g.highWidening = 0;
  }
  Shadow* first = FirstShadowBefore(s, g);
  const std::int32_t count = static_cast<std::uint16_t>(g.shadowCount);
  if (first != nullptr) {
    // 0x7FFF stands for no neighbour on that side, so it loses against any real limit. Walking
    // down from the last Shadow lets each gap be measured once and passed on to the Shadow below
    // it.
    std::int32_t nextQuarter = 0x7FFF;
    for (std::int32_t i = count - 1; i >= 0; --i) {
      Shadow& sh = first[i];
      const std::int32_t low = static_cast<std::int16_t>(sh.low1), high = static_cast<std::int16_t>(sh.high1);
      // Quarter gaps from the edges before any widening (the Shadow before
      // this one is not widened yet).
      std::int32_t own = 0x7FFF;
      // Each neighbour may take at most a quarter of the gap, so at least half of it stays open: a
      // gap of 40 allows 10 from either side.
      if (i > 0) own = static_cast<std::int16_t>(Low16(m * (low - static_cast<std::int16_t>(first[i - 1].high1)))) >> 2;
      std::int32_t x = own < nextQuarter ? own : nextQuarter;
      if (narrowOnly) {
        const std::int32_t width = high > low ? high - low : low - high;
        if (width < halfU) {
          // With halfU = 60 and a width of 40 there is room for 10 on each side, which brings the
          // Shadow to 60 at most.
          const std::int32_t room = (halfU - width) / 2;
          if (room < x) x = room;
          AddToBefore(sh.low1, -m * x);
          AddToBefore(sh.high1, m * x);
        }
      } else {
        if (halfU < x) x = halfU;
        AddToBefore(sh.low1, -m * x);
        AddToBefore(sh.high1, m * x);
        if ((sh.flags & kOpenLow) != 0) g.lowWidening = Low16(x);
        if ((sh.flags & kOpenHigh) != 0) g.highWidening = Low16(x);
      }
      nextQuarter = own;
    }
    // Side 2 steps with side 1, mirrored where one side walks downwards.
    const std::int32_t s1 = g.start1, s2 = g.start2;
    const std::int32_t mirror = (g.kind == 9 || g.kind == 10) ? -1 : 1;
    for (std::int32_t i = 0; i < count; ++i) {
      Shadow& sh = first[i];
      // With s1 = 100 and s2 = 500 an edge at 130 on side 1 becomes 530 on side 2, or 470 when
      // mirrored. It is computed last so that it includes the widening.
      sh.low2 = Low16(s2 + mirror * (static_cast<std::int16_t>(sh.low1) - s1));
      sh.high2 = Low16(s2 + mirror * (static_cast<std::int16_t>(sh.high1) - s1));
    }
  }
}

// The plain extractor and its kind-9 and kind-10 variants.
template <RunKind V>
std::uint8_t ExtractRunsBefore(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  // Walks the references once and turns each run of blocked beams into a Shadow. A run's high edge
  // depends on the clear beam after it and on the one after that, so the Shadow waits in `pending`
  // for one more reference. Partly dark clear beams move the edges, and two of them side by side
  // can form a Shadow of their own.
  const GroupView r(g, s, image);
  const std::int32_t n = r.n;
  if (n == 0 || r.degrees == nullptr) return 0;
  // Side 1 walks downwards for kind 10; every shift is mirrored with it.
  const std::int32_t m = g.kind == 10 ? -1 : 1;
  // The pitch: a plain reference advances its side by p0 + p1 (the element
  // gap, when there is one), as the section reader places the beams.
  const std::int32_t step = static_cast<std::int32_t>(static_cast<std::uint16_t>(g.step)) +
                            static_cast<std::uint16_t>(g.extraStep);
  const std::int32_t s1 = g.start1;
  const std::int32_t f = s.secondLevel;
  const std::int32_t mergeLevel = V == RunKind::Kind9 ? f : f / 2;
  const std::uint8_t kindByte = g.kind, lowByte = g.lowEdge, highByte = g.highEdge;
  const std::uint8_t markerWeak = V == RunKind::Plain ? kWeak : 0;
  auto pos = [&](std::int32_t k) { return s1 + m * k * step; };
  // The shift of an 8-bit degree sum, truncated toward 0.
  auto sh = [&](std::int32_t sum) {
    // A sum of 128 leaves the edge on the beam position. With a step of 64, a sum of 192 moves it
    // outward by 32 and a sum of 64 inward by 32.
    const std::int32_t d = sum & 0xFF;
    return d > 128 ? step * (d - 128) / 128 : -(step * (128 - d) / 128);
  };
  auto part = [&](std::int32_t d) { return step * d / 128; };
  // Degree of reference k, with 128 standing for the beam before reference 0.
  auto deg = [&](std::int32_t k) { return k < 0 ? 128 : r.Degree(k); };

  std::int32_t c = 0, stable = 0, unstable = 0;
  for (; c < n && r.Blocked(c); ++c) r.Unstable(c) ? ++unstable : ++stable;
  // A group that is blocked throughout has no clear beam to set an edge against. It yields
  // nothing, and ExtractGroupBefore then holds its beams.
  if (c == n) return 0;

  ShadowSink out(g, s);
  Shadow* pending = nullptr;  // its high edge waits for the reference after its first clear one
  if (c > 0) {
    pending = out.AddRun(s1, pos(c), lowByte, c, r.RefOffset(0), stable, unstable);
  } else if ((lowByte & kOpenLow) != 0) {
    // The marker begins with no width. Its high edge is settled at the next reference with 128 for
    // the beam before the first one: a degree of 64 there and a step of 20 give a sum of 192 and a
    // marker 10 wide.
    pending = out.Add(s1, s1, static_cast<std::uint8_t>(lowByte | markerWeak), 0, r.RefOffset(0));
  }
  // Degrees for the pair rule: reference 0's and consumed ones count 0.
  std::int32_t e1 = 0, e2 = 0;  // of references k-1 and k-2
  bool inRun = false;
  std::int32_t runLow = 0, runFirst = 0, runLength = 0, runStable = 0, runUnstable = 0;
  Shadow* merged = nullptr;  // the pending Shadow that took a clear beam and this run
  auto closeMerged = [&] {
    merged->blockedCount = static_cast<std::uint16_t>(merged->blockedCount + runLength);
    if ((merged->flags & kWeak) != 0 && runStable > runUnstable) {
      merged->flags = static_cast<std::uint8_t>(merged->flags & ~kWeak);
      out.Solid();
    }
  };
  for (std::int32_t k = c + 1; k < n; ++k) {
    const std::int32_t dk = r.Degree(k);
    std::int32_t ek = dk;
    if (r.Blocked(k)) {
      if (!inRun) {
        inRun = true;
        runFirst = k;
        runLength = runStable = runUnstable = 0;
        if (pending != nullptr) {
          // One clear beam between two runs.
          const std::int32_t clear = r.Degree(k - 1);
          // For kinds 9 and 10 a clear beam that is dark enough does not separate the runs. The
          // Shadow takes over that beam and the new run, and closeMerged clears its weak mark if
          // the run is mostly stable.
          if (V != RunKind::Plain && clear >= mergeLevel) {
            merged = pending;
            merged->blockedCount = static_cast<std::uint16_t>(merged->blockedCount + 1);
          } else {
            // Each run gets half of the shared beam's degree. With a step of 64, a degree of 40
            // and 128 on both sides, both edges move 10 into the gap of 64 and leave 44; the full
            // degree on each side would count the beam twice.
            AddToBefore(pending->high1, m * sh(clear / 2 + deg(k - 2)));
            runLow = pos(k) - m * sh(clear / 2 + dk);
          }
          pending = nullptr;
        } else {
          runLow = pos(k) - m * sh(r.Degree(k - 1) + dk);
        }
      }
      ++runLength;
      r.Unstable(k) ? ++runUnstable : ++runStable;
    } else if (inRun) {
      inRun = false;
      if (merged != nullptr) {
        closeMerged();
        merged->high1 = Low16(pos(k));
        pending = merged;
        merged = nullptr;
      } else {
        // The high edge is provisional: it lies at the first clear beam and is shifted once the
        // next reference has been seen.
        pending = out.AddRun(runLow, pos(k), kindByte, runLength, r.RefOffset(runFirst), runStable, runUnstable);
      }
      ek = 0;  // this clear beam's degree goes to the high edge
    } else if (pending != nullptr) {
      AddToBefore(pending->high1, m * sh(r.Degree(k - 1) + deg(k - 2)));
      pending = nullptr;
      if (V != RunKind::Plain) ek = 0;
    } else {
      // Two neighbouring clear beams that are each partly dark suggest something narrow between
      // them, accepted once the following beam is nearly clear. With a step of 64 and degrees of
      // 40 and 60 the Shadow is 50 wide: 20 below the position of beam k - 1 and 30 above it.
      const std::int32_t d = (e1 + e2) & 0xFF;
      if (d > f && dk <= 9) {
        const std::int32_t high = pos(k) - m * part(128 - r.Degree(k - 1));
        const std::int32_t low = high - m * (d >= 128 ? step : part(d));
        out.Add(low, high, kindByte, 1, r.RefOffset(k - 1));
        e1 = 0;
      }
    }
    e2 = e1;
    e1 = ek;
  }

  if (inRun) {
    if (merged != nullptr) {
      closeMerged();
      merged->flags = static_cast<std::uint8_t>(merged->flags | highByte);
      merged->high1 = Low16(pos(n));
    } else {
      out.AddRun(runLow, pos(n), highByte, runLength, r.RefOffset(runFirst), runStable, runUnstable);
    }
  } else {
    const std::int32_t h = r.Degree(n - 1);
    // With a Shadow waiting, reference n - 2 is its last blocked beam or the one before the start,
    // and its real degree is needed. Otherwise e2 is used, which is 0 where another Shadow has
    // already consumed that beam.
    const std::int32_t l = pending != nullptr ? deg(n - 2) : e2;
    const std::int32_t a = (h + l) & 0xFF;
    const std::int32_t cPos = pos(n - 1) - m * (a >= 128 ? step : part(a));
    if ((highByte & kOpenHigh) != 0) {
      if constexpr (V == RunKind::Plain) {
        // When the last beam also serves the Shadow before it, only half of its degree goes to the
        // end marker. Alone it gives all: a degree of 60 and a step of 64 make a marker 30 wide.
        std::int32_t b = h;
        if (pending != nullptr) {
          AddToBefore(pending->high1, m * sh(h / 2 + l));
          b = h / 2;
        } else if (a > f) {
          out.Add(cPos, pos(n - 1) + m * part(h / 2), kindByte, 1, r.RefOffset(n - 1));
          b = h / 2;
        }
        out.Add(pos(n) - m * part(b), pos(n), static_cast<std::uint8_t>(highByte | kWeak), 0, 0);
      } else {
        if (pending != nullptr) {
          if (h < mergeLevel) {
            pending->high1 = Low16(pos(n));
            pending->flags = static_cast<std::uint8_t>(pending->flags | kOpenHigh);
            pending->blockedCount = static_cast<std::uint16_t>(pending->blockedCount + 1);
          } else {
            AddToBefore(pending->high1, m * sh(h / 2 + l));
            out.Add(pos(n) - m * part(h / 2), pos(n), highByte, 0, 0);
          }
        } else if (a > f) {
          out.Add(cPos, pos(n), highByte, 1, r.RefOffset(n - 1));
        } else {
          out.Add(pos(n) - m * part(h), pos(n), highByte, 0, 0);
        }
      }
    } else if (pending != nullptr) {
      AddToBefore(pending->high1, m * sh(a));
    } else if (a > f) {
      out.Add(cPos, pos(n), highByte, 1, r.RefOffset(n - 1));
    }
  }
  if (out.Failed()) return 0;
  WidenBefore(g, s, V != RunKind::Plain);
  return 1;
}

inline bool StepBlockedBefore(const StepRecord& r) {
  return static_cast<std::uint32_t>(r.word) >= beamword::kBlockedWord;
}

}  // namespace detail
using namespace detail;

inline std::uint8_t ExtractGroupShadowsBefore(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  return ExtractRunsBefore<RunKind::Plain>(g, s, image);
}
inline std::uint8_t ExtractShadowsKind9Before(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  return ExtractRunsBefore<RunKind::Kind9>(g, s, image);
}
inline std::uint8_t ExtractShadowsKind10Before(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  return ExtractRunsBefore<RunKind::Kind10>(g, s, image);
}

// Marks up to three clear references between two blocked runs as blocked when either run is long
// enough: a gap of 2 needs a run of 16. The flags go into the beam words themselves, so the
// tracker finds them there in the next frame too.
inline void FillHardGapsBefore(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  const GroupView r(g, s, image);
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
      // The gap cannot be judged yet, because the run that starts here may be the long one. It is
      // remembered and decided when that run ends or the list does.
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

inline std::uint8_t ExtractPairedShadowsBefore(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  // Folds the references into step records in a temporary block at the arena's top, then finds
  // runs as ExtractRunsBefore does. Steps are unevenly spaced here, so edges are interpolated
  // between the recorded positions instead of using one pitch.
  const GroupView r(g, s, image);
  if (r.n == 0 || r.degrees == nullptr) return 0;
  // The gaps are filled first because the step records copy the beam words, and a later change
  // would not reach them.
  FillHardGapsBefore(g, s, image);
  EngineArena& a = StateArena(s);
  const std::int32_t steps = static_cast<std::uint16_t>(g.beamCount);
  // The mark has to be taken before the block, since release() sets the top back to it. Each way
  // out after the block is taken has to call release().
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
  // Record 0 stands for the space before the group and counts as fully dark. With the end record
  // it lets lowEdge and highEdge read a neighbour on either side of each step.
  rec[0].position = Low16(s1);
  rec[0].degree = 128;

  // Steps: a plain reference, or the run of sub-beam references after one.
  std::int32_t count = 0;
  // The first step lies on the start itself while the cursor is already half a step ahead. With s1
  // = 0, p2 = 10, p0 = 20 and p1 = 4, plain references land at 0, 32 and 56.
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
        // Sub-beams ahead of the first measured one are left out of the mean, and that first one
        // also supplies the word. An unmeasured beam followed by degrees of 60 and 40 gives 50,
        // while references still counts all three.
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
        AddToBefore(st.position, m * (p1 / 2));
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

  // A step without a measurement between two blocked steps would split their run, so it is treated
  // as blocked. The first and last steps are left out, since their outer neighbours are only
  // sentinels.
  for (std::int32_t i = 2; i < count; ++i)
    if ((static_cast<std::uint32_t>(rec[i].word) & beamword::kMeasured) == 0 && StepBlockedBefore(rec[i - 1]) &&
        StepBlockedBefore(rec[i + 1]))
      rec[i].word = static_cast<std::uint32_t>(rec[i].word) | beamword::kBlockedWord;

  auto p = [&](std::int32_t i) { return static_cast<std::int32_t>(static_cast<std::int16_t>(rec[i].position)); };
  auto d = [&](std::int32_t i) { return static_cast<std::int32_t>(static_cast<std::uint8_t>(rec[i].degree)); };
  // With steps 24 apart, a sum of 160 moves the low edge 6 below step e and a sum of 96 moves it 6
  // above. The two cases use different neighbours, because the distance to each may differ.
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
  for (; c <= count && StepBlockedBefore(rec[c]); ++c) {
    unstable(c) ? ++unst : ++stable;
    refs += static_cast<std::uint8_t>(rec[c].references);
  }
  if (c > count) {
    release();
    return 0;
  }
  ShadowSink out(g, s);
  Shadow* pending = nullptr;  // settled at step `pendingAt`, its first clear step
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
    if (StepBlockedBefore(rec[i])) {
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
    // The weak end marker covers the dark part of the last stretch: 24 wide with a degree of 64
    // gives a marker of 12. Where a Shadow was waiting, the degree has already been halved above.
    const std::int32_t e = p(count + 1);
    out.Add(e - (e - p(count)) * d(count) / 128, e, static_cast<std::uint8_t>(g.highEdge | kWeak), 0, 0);
  } else if (pending != nullptr) {
    pending->high1 = Low16(highEdge(pendingAt));
  }
  // The records are not needed after this point. The Shadows lie at the arena's low end and are
  // not affected.
  release();
  if (out.Failed()) return 0;
  WidenBefore(g, s, false);
  return 1;
}

// Used for a group that gave no Shadows. In the next frame TrackBeamBefore finds the hold flag and
// a counter at 0, and protects the levels until the counter has run to its limit.
inline void HoldGroupBeamsBefore(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  if (static_cast<std::uint16_t>(g.beamCount) == 0) return;
  const GroupView r(g, s, image);
  for (std::int32_t k = 0; k < r.n; ++k) {
    std::uint8_t* w = r.words + 4 * r.Beam(k);
    dev::StoreU32(w, (dev::LoadU32(w) & ~beamword::kCounter) | beamword::kHold);
  }
}

inline void BeginShadowStageBefore(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  // Records the low end before the first Shadow is taken. This function must run before the groups
  // are extracted, because ExtractGroupBefore adds to the two lists cleared here.
  a.shadowMark = static_cast<std::uint32_t>(a.low);
  s.groupsProcessed[0] = Ref<ScanGroup>{};
  s.groupsProcessed[1] = Ref<ScanGroup>{};
}

inline void ExtractGroupBefore(ScanGroup& g, int axis, EngineStateCore& s, const std::uint8_t* image) {
  const std::uint32_t low = StateArena(s).low;
  std::uint8_t result = 0;
  // A non-zero flags byte selects the paired walk whatever the kind; kinds 9 and up have walks of
  // their own only on axis 0.
  if (static_cast<std::uint8_t>(g.flags) != 0) result = ExtractPairedShadowsBefore(g, s, image);
  else if (axis == 1 || g.kind <= 8) result = ExtractGroupShadowsBefore(g, s, image);
  else if (g.kind == 9) result = ExtractShadowsKind9Before(g, s, image);
  else result = ExtractShadowsKind10Before(g, s, image);
  // The rule on too many strong Shadows is newer than the walks compared.
  if (result != 0 && static_cast<std::uint16_t>(g.solidCount) > MostStrongShadows(s)) {
    // This group's Shadows were the last things taken from the low end, so setting it back frees
    // exactly those. The group then counts as having none and its beams are held.
    StateArena(s).low = low;
    g.lastShadow = Ref<Shadow>{};
    g.shadowCount = 0;
    result = 0;
  }
  if (result == 0) {
    HoldGroupBeamsBefore(g, s, image);
    return;
  }
  // The first group stays at the head; the others follow in descending
  // solid count, a later group behind every listed one with as many.
  EngineArena& a = StateArena(s);
  const Ref<ScanGroup> self = a.RefOf(&g);
  g.processedNext = Ref<ScanGroup>{};
  g.processedPrev = Ref<ScanGroup>{};
  const Ref<ScanGroup> head = s.groupsProcessed[axis];
  if (!head) {
    s.groupsProcessed[axis] = self;
    return;
  }
  ScanGroup* p = a.At(head);
  const std::uint16_t solid = g.solidCount;
  // The search starts behind the head. With counts of 2, 9 and 5 in the list, a new group of 5 is
  // placed last, and one of 7 goes between 9 and 5.
  for (ScanGroup* q = a.At(Ref<ScanGroup>(p->processedNext));
       q != nullptr && static_cast<std::uint16_t>(q->solidCount) >= solid; q = a.At(Ref<ScanGroup>(p->processedNext)))
    p = q;
  // The new group's links and the successor's back link are set before p->processedNext changes,
  // because both still need the old successor.
  g.processedNext = Ref<ScanGroup>(p->processedNext);
  g.processedPrev = a.RefOf(p);
  if (ScanGroup* after = a.At(Ref<ScanGroup>(p->processedNext))) after->processedPrev = self;
  p->processedNext = self;
}

template <typename E>
void ExtractShadowsOfBefore(typename E::State& st, const std::uint8_t* image) {
  // Runs after the beam tracker, whose degrees and flags are its input. Groups are taken in list
  // order, axis 0 first, which decides the head of each processed list and who gets arena space
  // first.
  EngineStateCore& s = st.core;
  BeginShadowStageBefore(s);
  EngineArena& a = StateArena(s);
  for (int axis = 0; axis < 2; ++axis)
    for (Ref<ScanGroup> r = s.firstGroup[axis]; r; r = a.At(r)->next) {
      ScanGroup& g = *a.At(r);
      // A skipped group is neither extracted nor held, and it does not appear in the processed
      // list.
      if (E::SkipsGroup(st, g)) continue;
      ExtractGroupBefore(g, axis, s, image);
    }
}

}  // namespace tracker_before
