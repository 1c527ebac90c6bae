// Templates of BeamTracker.h.
#pragma once

#include "engine/EngineTypes.h"

namespace engine {

// Inlined into the per-beam loop: out of line, the call and the returned
// record cost about a fifth of the update.
template <typename P>
[[gnu::always_inline]] inline BeamOutcome TrackBeam(std::uint32_t w, std::int32_t v, const BeamContext& c) {
  using namespace beamword;
  if (v == 0) {
    // Not measured: the levels stay, the frame's suspect mark goes.
    w &= ~(kBlocked | kMeasured);
    if constexpr (P::kDips) w &= ~kSuspect;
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
  } else if constexpr (P::kDips) {
    if (has(kHold)) {
      runHeld();
    } else {
      const bool suspect = has(kSuspect);
      w = suspect ? (w | kSuspectHold) : (w & ~kSuspectHold);
      if (!has(kFalling)) {
        if (l < v) {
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
      if (!has(kSuspectHold) && l > P::kStableAbove) {
        w &= ~(kUnstable | kFloorSet | kSuspectHold);
        f = 0;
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
        w &= ~(kUnstable | kFloorSet);
        f = 0;
      }
    } else if (has(kHold)) {
      runHeld();
    } else {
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
std::uint8_t ApplyShareRule(EngineStateCore& s, const ShareCounts& n, ResetFn reset) {
  const std::int32_t holdOff = s.beamResetHoldOff;
  const std::int64_t o = n.others, pa = n.partial, d = n.dark;
  if (holdOff == 0 && o + pa > 0) {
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
std::uint8_t TrackBeamsOf(EngineStateCore& s, std::uint32_t deviceZoneMask, const std::uint8_t* image, ResetFn reset) {
  EngineArena& a = StateArena(s);
  std::uint8_t* words = a.Base() + Ref<std::uint32_t>(s.beamWordsFirst).off;
  std::uint8_t* data = a.At(Ref<std::uint8_t>(s.frameData));
  const std::uint8_t idle = P::kDips ? result::kOk : result::kNoCandidateH;
  // No frame yet, or a pattern without beams: nothing to track.
  if (data == nullptr || !Ref<std::uint32_t>(s.beamWordsFirst)) return idle;
  if constexpr (P::kDips) MarkDips(s, image);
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
    const BeamOutcome out = TrackBeam<P>(before, v, c);
    dev::StoreU32(wp, out.word);
    data[i] = out.degree;
    if constexpr (!P::kDips) {
      const bool ungrouped = (before & beamword::kUngrouped) != 0;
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
          if (v >= 21 && out.degree >= 36 && out.degree <= 79) ++counts.partial;
          else ++counts.others;
          if (v < 30 && out.degree >= 65) ++counts.dark;
          break;
      }
    }
  }
  if constexpr (P::kDips) {
    const std::int32_t holdOff = s.beamResetHoldOff;
    if (holdOff == -1) return result::kOk;
    if (holdOff != 0) {
      const std::int32_t left = holdOff - static_cast<std::int32_t>(s.frameInterval);
      s.beamResetHoldOff = left < 0 ? 0 : left;
      return result::kOk;
    }
    if (PictureImplausible(s, image)) {
      reset();
      s.beamResetHoldOff = P::kHoldOffAfterReset;
    }
    return result::kOk;
  } else {
    return ApplyShareRule(s, counts, reset);
  }
}

}  // namespace engine
