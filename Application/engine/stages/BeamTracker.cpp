#include "engine/stages/BeamTracker.h"

#include "engine/stages/GroupWalk.h"

namespace engine {

namespace {

std::uint8_t* Words(EngineStateCore& s) { return StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off; }

// A word's bytes by the little-endian layout: byte 0 the reference level.
// One byte load each in the walks over the references.
std::uint8_t* WordAt(std::uint8_t* words, std::uint16_t ref) { return words + 4u * (ref & kReferenceIndex); }

}  // namespace

namespace {

// The number of references when the groups, in walking order, list the
// beams 0, 1, 2, ... without sub-beam marks (as scan patterns usually do):
// then the walk over the references is one over the arrays. -1 otherwise.
template <Lanes>
[[gnu::always_inline]] inline std::int32_t PlainOrderIn(EngineStateCore& s, const std::uint8_t* image) {
  std::int32_t next = 0, stray = 0;
  ForEachGroup(s, [&](ScanGroup& g, int) {
    const std::int32_t n = ReferenceCount(g);
    const std::uint8_t* refs = image + static_cast<std::uint32_t>(g.firstRef);
    // Signed locals, not the captured ones: so the loop vectorises.
    std::int32_t bad = 0;
    const std::int32_t first = next;
    for (std::int32_t k = 0; k < n; ++k) bad |= dev::LoadU16(refs + 2 * k) ^ (first + k);
    stray |= bad;
    next += n;
  });
  return stray == 0 ? next : -1;
}

// The bodies of MarkDips and PictureImplausible, inlined into one function
// per lane width. One instance per width, so that the group walks' lambdas
// are each called once and inlined into that width's function too.
template <Lanes>
[[gnu::always_inline]] inline void MarkDipsIn(EngineStateCore& s, const std::uint8_t* image, std::int32_t plainOrder) {
  std::uint8_t* words = Words(s);
  const bool plain = plainOrder >= 0;
  std::int32_t next = 0;  // in plain order, the group's first beam
  ForEachGroup(s, [&](ScanGroup& g, int) {
    const std::int32_t n = ReferenceCount(g);
    if (n == 0) return;
    const std::int32_t base = next;
    next += n;
    if (plain) {
      // A group without a rise or fall leaves its beams alone: found in a
      // loop that vectorises, before the walk that follows the dips.
      std::int32_t found = 0;
      for (std::int32_t k = base + 1; k < base + n; ++k) {
        const std::int32_t lp = static_cast<std::int32_t>(dev::LoadU32(words + 4 * (k - 1)) & 0xFF);
        const std::int32_t lc = static_cast<std::int32_t>(dev::LoadU32(words + 4 * k) & 0xFF);
        found |= ((3 * lp + 3 <= lc) | (3 * lc + 3 <= lp)) & (lp > 70);
      }
      if (found == 0) return;
    }
    // Taken once: the marks' stores through byte pointers would otherwise
    // make every step reload the group's first reference.
    const std::uint8_t* refs = image + static_cast<std::uint32_t>(g.firstRef);
    auto at = [&](std::int32_t k) { return dev::LoadU16(refs + 2u * static_cast<std::uint32_t>(k)); };
    auto level = [&](std::int32_t k) { return static_cast<std::int32_t>(*WordAt(words, at(k))); };
    auto mark = [&](std::int32_t first, std::int32_t length, std::int32_t bright) {
      for (std::int32_t k = first; k < first + length; ++k) {
        std::uint8_t* w = words + 4u * (at(k) & kReferenceIndex);
        const std::int32_t l = static_cast<std::int32_t>(dev::LoadU32(w) & 0xFF);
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
      // One rarely taken branch, not one on the beams' noise: for levels
      // a < b / 3 is 3a + 3 <= b, and lp < lc / 3 implies lp < lc.
      const bool rises = 3 * lp + 3 <= lc;
      const bool falls = 3 * lc + 3 <= lp;
      if (!((rises | falls) & (lp > 70))) [[likely]] {
        ++segLength;
      } else if (rises) {
        if (lc > bright) bright = lc;
        if (dip) {
          dipLength += segLength;
        } else {
          dip = true;
          dipFirst = segFirst;
          dipLength = segLength;
        }
        segFirst = k, segLength = 1;
      } else {
        const std::int32_t span = dip ? segLength + (brightLength < 0 ? 0 : brightLength) : segLength;
        if (dip && dipLength < span) {
          mark(dipFirst, dipLength, bright);
          dip = false;
        }
        brightLength = span;
        bright = lp;
        segFirst = k, segLength = 1;
      }
      lp = lc;
    }
    if (dip) {
      const std::int32_t span = segLength + (brightLength < 0 ? 0 : brightLength);
      if (dipLength < span) mark(dipFirst, dipLength, bright);
    } else if (brightLength >= 0 && segLength < brightLength) {
      mark(segFirst, segLength, bright);
    }
  });
}

template <Lanes>
[[gnu::always_inline]] inline bool PictureImplausibleIn(EngineStateCore& s, const std::uint8_t* image,
                                                        std::int32_t plain) {
  std::uint8_t* words = Words(s);
  const std::uint8_t* data = StateArena(s).At(Ref<std::uint8_t>(s.frameData));
  const std::int32_t t = s.detectionLevel;
  const std::int32_t tp = t > 30 ? t / 2 : (t < 15 ? t : 15);
  // At most one count per reference, and the references lie in the image.
  std::uint32_t m = 0, p = 0, h = 0, r = 0;
  std::uint32_t run = 0;  // a run open at a group's end continues into the next group
  // Without branches: the degree test follows the noise. Bits 29, 30 and 31
  // of a word are the unstable, blocked and measured bits.
  static_assert(beamword::kUnstable == 1u << 29 && beamword::kBlocked == 1u << 30 && beamword::kMeasured == 1u << 31);
  // The runs as a two-state machine on the top three bits and the open run,
  // its steps packed into two 16-bit tables: a stable beam sets the run to
  // its blocked bit, and a stable clear beam closes an open run.
  constexpr auto table = [](bool closes) {
    std::uint32_t bits = 0;
    for (std::uint32_t code = 0; code < 8; ++code)
      for (std::uint32_t open = 0; open < 2; ++open) {
        const bool stable = (code & 4) != 0 && (code & 1) == 0, blocked = stable && (code & 2) != 0;
        const bool set = closes ? stable && open && !blocked : stable ? blocked : open != 0;
        bits |= static_cast<std::uint32_t>(set) << (2 * code + open);
      }
    return bits;
  };
  constexpr std::uint32_t kNextRun = table(false), kCloses = table(true);
  auto runs = [&](std::uint32_t w) {
    const std::uint32_t at = (w >> 29 << 1) | run;
    r += (kCloses >> at) & 1;
    run = (kNextRun >> at) & 1;
  };
  if (plain >= 0) {
    // The counts in a loop that vectorises (on locals), the runs in order.
    std::uint32_t lm = 0, lp = 0, lh = 0;
    for (std::int32_t i = 0; i < plain; ++i) {
      const std::uint32_t w = dev::LoadU32(words + 4 * i);
      const std::uint32_t measured = w >> 31;
      const std::uint32_t stable = measured & ~(w >> 29);
      lm += measured;
      lp += stable & (data[i] >= tp);
      lh += stable & (w >> 30);
    }
    m = lm, p = lp, h = lh;
    // Each run, closed or open at the end, holds a stable blocked beam: the
    // runs count at most h, so they decide nothing when the counts alone
    // decide or when h is at most m / 5 (then also h <= m / 2).
    const bool counted = (p > 3 * h && p > m / 10 && h >= 4) || h <= m / 5;
    if (!counted)
      for (std::int32_t i = 0; i < plain; ++i) runs(dev::LoadU32(words + 4 * i));
  } else {
    ForEachGroup(s, [&](ScanGroup& g, int) {
      const std::int32_t n = ReferenceCount(g);
      const std::uint8_t* refs = image + static_cast<std::uint32_t>(g.firstRef);
      for (std::int32_t k = 0; k < n; ++k) {
        const std::uint32_t beam = dev::LoadU16(refs + 2u * static_cast<std::uint32_t>(k)) & kReferenceIndex;
        const std::uint32_t w = dev::LoadU32(words + 4 * beam);
        const std::uint32_t measured = w >> 31;
        const std::uint32_t stable = measured & ~(w >> 29);
        m += measured;
        p += stable & (data[beam] >= tp);
        h += stable & (w >> 30);
        runs(w);
      }
    });
  }
  const std::int64_t mm = m, pp = p, hh = h, rr = r + run;
  return (pp > 3 * hh && pp > mm / 10 && hh >= 4) || rr > mm / 5 || (hh > mm / 2 && rr > hh / 5);
}

std::int32_t MarkDipsNarrow(EngineStateCore& s, const std::uint8_t* image) {
  const std::int32_t plain = PlainOrderIn<Lanes::Narrow>(s, image);
  MarkDipsIn<Lanes::Narrow>(s, image, plain);
  return plain;
}
bool PictureImplausibleNarrow(EngineStateCore& s, const std::uint8_t* image, std::int32_t plain) {
  return PictureImplausibleIn<Lanes::Narrow>(s, image, plain);
}
#if PELMORIX_WIDE_LANES
[[gnu::target("avx2")]] std::int32_t MarkDipsWide(EngineStateCore& s, const std::uint8_t* image) {
  const std::int32_t plain = PlainOrderIn<Lanes::Wide>(s, image);
  MarkDipsIn<Lanes::Wide>(s, image, plain);
  return plain;
}
[[gnu::target("avx2")]] bool PictureImplausibleWide(EngineStateCore& s, const std::uint8_t* image, std::int32_t plain) {
  return PictureImplausibleIn<Lanes::Wide>(s, image, plain);
}
#endif

}  // namespace

std::int32_t MarkDips(EngineStateCore& s, const std::uint8_t* image, Lanes lanes) {
#if PELMORIX_WIDE_LANES
  if (lanes == Lanes::Wide) return MarkDipsWide(s, image);
#endif
  (void)lanes;
  return MarkDipsNarrow(s, image);
}

bool PictureImplausible(EngineStateCore& s, const std::uint8_t* image, std::int32_t plain, Lanes lanes) {
#if PELMORIX_WIDE_LANES
  if (lanes == Lanes::Wide) return PictureImplausibleWide(s, image, plain);
#endif
  (void)lanes;
  return PictureImplausibleNarrow(s, image, plain);
}

namespace {

// Plain loops over the word array, one instance per lane width, so that the
// vectoriser gives each its own.
template <Lanes>
[[gnu::always_inline]] inline LevelBand ReferenceBandIn(EngineStateCore& s) {
  const std::uint8_t* words = Words(s);
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  std::int32_t low = 255, high = 0;
  for (std::uint32_t i = 0; i < beams; ++i) {
    const std::int32_t l = static_cast<std::int32_t>(dev::LoadU32(words + 4 * i) & beamword::kReference);
    low = l < low ? l : low;
    high = l > high ? l : high;
  }
  return {low, high};
}

template <Lanes>
[[gnu::always_inline]] inline bool AnyBeamBlockedIn(EngineStateCore& s) {
  const std::uint8_t* words = Words(s);
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  std::uint32_t top = 0;
  for (std::uint32_t i = 0; i < beams; ++i) {
    const std::uint32_t w = dev::LoadU32(words + 4 * i);
    top = w > top ? w : top;
  }
  return top >= beamword::kBlockedWord;
}

LevelBand ReferenceBandNarrow(EngineStateCore& s) { return ReferenceBandIn<Lanes::Narrow>(s); }
bool AnyBeamBlockedNarrow(EngineStateCore& s) { return AnyBeamBlockedIn<Lanes::Narrow>(s); }
#if PELMORIX_WIDE_LANES
[[gnu::target("avx2")]] LevelBand ReferenceBandWide(EngineStateCore& s) { return ReferenceBandIn<Lanes::Wide>(s); }
[[gnu::target("avx2")]] bool AnyBeamBlockedWide(EngineStateCore& s) { return AnyBeamBlockedIn<Lanes::Wide>(s); }
#endif

}  // namespace

LevelBand ReferenceBand(EngineStateCore& s, Lanes lanes) {
  if (!Ref<std::uint32_t>(s.beamWordsFirst)) return {};
#if PELMORIX_WIDE_LANES
  if (lanes == Lanes::Wide) return ReferenceBandWide(s);
#endif
  (void)lanes;
  return ReferenceBandNarrow(s);
}

bool AnyBeamBlocked(EngineStateCore& s, Lanes lanes) {
  if (!Ref<std::uint32_t>(s.beamWordsFirst)) return false;
#if PELMORIX_WIDE_LANES
  if (lanes == Lanes::Wide) return AnyBeamBlockedWide(s);
#endif
  (void)lanes;
  return AnyBeamBlockedNarrow(s);
}

void ResetBeamWords(EngineStateCore& s, std::uint32_t stride) {
  if (!Ref<std::uint32_t>(s.beamWordsFirst)) return;
  std::uint8_t* words = Words(s);
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  for (std::uint32_t i = 0; i < beams; ++i) {
    std::uint8_t* w = words + stride * i;
    dev::StoreU32(w, beamword::kUnstable | (dev::LoadU32(w) & beamword::kUngrouped));
  }
}

bool LanesAvailable(Lanes lanes) {
#if PELMORIX_WIDE_LANES
  // Reads the processor model the runtime filled in before main: no state of ours.
  if (lanes == Lanes::Wide) return __builtin_cpu_supports("avx2");
#else
  if (lanes == Lanes::Wide) return false;
#endif
  return true;
}

Lanes BestLanes() { return LanesAvailable(Lanes::Wide) ? Lanes::Wide : Lanes::Narrow; }

template <typename P>
std::int16_t VectorLengthOf(std::int32_t dx, std::int32_t dy, const EngineStateCore& s, const std::uint8_t* image) {
  const std::int64_t a = dx < 0 ? -static_cast<std::int64_t>(dx) : dx;
  const std::int64_t b = dy < 0 ? -static_cast<std::int64_t>(dy) : dy;
  if (a == 0 && b == 0) return 0;
  if constexpr (!P::kZeroLegThroughTable) {
    if (a == 0) return Low16(b);
    if (b == 0) return Low16(a);
  }
  const std::int64_t big = a > b ? a : b, small = a > b ? b : a;
  const std::int64_t ratio = small * 256 / big;  // 0..256
  // Past the angle table (252 entries) the angle is 45 degrees; the reader
  // refused zero cosines and angle indexes past the cosine table.
  const std::uint8_t index =
      ratio <= 251 ? image[static_cast<std::uint32_t>(s.angleIndexTable) + static_cast<std::uint32_t>(ratio)] : 45;
  const std::int64_t cosine = dev::LoadU16(image + static_cast<std::uint32_t>(s.cosineTable) + 2u * index);
  return Low16(DivTrunc(big << 14, cosine));
}
template std::int16_t VectorLengthOf<VectorLengthFirst>(std::int32_t, std::int32_t, const EngineStateCore&,
                                                        const std::uint8_t*);
template std::int16_t VectorLengthOf<VectorLengthSecond>(std::int32_t, std::int32_t, const EngineStateCore&,
                                                         const std::uint8_t*);

std::uint16_t ComputeAngle(std::int32_t dx, std::int32_t dy, const std::uint8_t* angleTable) {
  if (dx == 0) return dy > 0 ? 90 : dy < 0 ? 270 : kNoDirection;
  if (dy == 0) return dx > 0 ? 0 : 180;
  const std::int64_t a = dx < 0 ? -static_cast<std::int64_t>(dx) : dx;
  const std::int64_t b = dy < 0 ? -static_cast<std::int64_t>(dy) : dy;
  // Quadrant 0..3 counter-clockwise from (+, +).
  const int q = dx > 0 ? (dy > 0 ? 0 : 3) : (dy > 0 ? 1 : 2);
  const std::int64_t r = a > b ? b * 256 / a : a * 256 / b;
  if (a == b || r > 251) return static_cast<std::uint16_t>(45 + 90 * q);
  const std::int32_t t = angleTable[r];
  // Whether t counts from the quadrant's x-axis side (flat vector) or its y side.
  const bool flat = a > b;
  switch (q) {
    case 0: return static_cast<std::uint16_t>(flat ? t : 90 - t);
    case 1: return static_cast<std::uint16_t>(flat ? 180 - t : 90 + t);
    case 2: return static_cast<std::uint16_t>(flat ? 180 + t : 270 - t);
    default: return static_cast<std::uint16_t>(flat ? 360 - t : 270 + t);
  }
}

}  // namespace engine
