#include "engine/BeamTracker.h"

#include "engine/GroupWalk.h"

namespace engine {

namespace {

std::uint8_t* Words(EngineStateCore& s) { return StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off; }

// A word's bytes by the little-endian layout: byte 0 the reference level,
// byte 3 the flags. One byte load each in the walks over the references.
std::uint8_t* WordAt(std::uint8_t* words, std::uint16_t ref) { return words + 4u * (ref & kReferenceIndex); }
constexpr std::uint32_t kFlagsByte = 3;
constexpr std::uint8_t Flag(std::uint32_t bit) { return static_cast<std::uint8_t>(bit >> 24); }

}  // namespace

void MarkDips(EngineStateCore& s, const std::uint8_t* image) {
  std::uint8_t* words = Words(s);
  ForEachGroup(s, [&](ScanGroup& g, int) {
    const std::int32_t n = ReferenceCount(g);
    if (n == 0) return;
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

bool PictureImplausible(EngineStateCore& s, const std::uint8_t* image) {
  std::uint8_t* words = Words(s);
  const std::uint8_t* data = StateArena(s).At(Ref<std::uint8_t>(s.frameData));
  const std::int32_t t = s.detectionLevel;
  const std::int32_t tp = t > 30 ? t / 2 : (t < 15 ? t : 15);
  // At most one count per reference, and the references lie in the image.
  std::uint32_t m = 0, p = 0, h = 0, r = 0;
  std::uint32_t run = 0;  // a run open at a group's end continues into the next group
  ForEachGroup(s, [&](ScanGroup& g, int) {
    const std::int32_t n = ReferenceCount(g);
    const std::uint8_t* refs = image + static_cast<std::uint32_t>(g.firstRef);
    // Without branches: the degree test follows the noise. Bits 5, 6
    // and 7 of the flags byte are the unstable, blocked and measured bits.
    static_assert(Flag(beamword::kUnstable) == 1u << 5 && Flag(beamword::kBlocked) == 1u << 6 &&
                  Flag(beamword::kMeasured) == 1u << 7);
    for (std::int32_t k = 0; k < n; ++k) {
      const std::uint32_t ref = dev::LoadU16(refs + 2u * static_cast<std::uint32_t>(k)) & kReferenceIndex;
      const std::uint32_t flags = words[4 * ref + kFlagsByte];
      const std::uint32_t measured = flags >> 7;
      const std::uint32_t stable = measured & ~(flags >> 5);
      const std::uint32_t blocked = stable & (flags >> 6);
      m += measured;
      p += stable & (data[ref] >= tp);
      h += blocked;
      r += stable & run & ~blocked;
      run ^= stable & (run ^ blocked);  // a stable beam sets it to its blocked bit
    }
  });
  const std::int64_t mm = m, pp = p, hh = h, rr = r + run;
  return (pp > 3 * hh && pp > mm / 10 && hh >= 4) || rr > mm / 5 || (hh > mm / 2 && rr > hh / 5);
}

void ResetBeamWords(EngineStateCore& s) {
  if (!Ref<std::uint32_t>(s.beamWordsFirst)) return;
  std::uint8_t* words = Words(s);
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  for (std::uint32_t i = 0; i < beams; ++i) {
    std::uint8_t* w = words + 4 * i;
    dev::StoreU32(w, beamword::kUnstable | (dev::LoadU32(w) & beamword::kUngrouped));
  }
}

std::int16_t VectorLength(std::int32_t dx, std::int32_t dy, const EngineStateCore& s, const std::uint8_t* image) {
  const std::int64_t a = dx < 0 ? -static_cast<std::int64_t>(dx) : dx;
  const std::int64_t b = dy < 0 ? -static_cast<std::int64_t>(dy) : dy;
  if (a == 0) return Low16(b);
  if (b == 0) return Low16(a);
  const std::int64_t big = a > b ? a : b, small = a > b ? b : a;
  const std::int64_t ratio = small * 256 / big;  // 1..256
  // Past the angle table (252 entries) the angle is 45 degrees; the reader
  // refused zero cosines and angle indexes past the cosine table.
  const std::uint8_t index =
      ratio <= 251 ? image[static_cast<std::uint32_t>(s.angleIndexTable) + static_cast<std::uint32_t>(ratio)] : 45;
  const std::int64_t cosine = dev::LoadU16(image + static_cast<std::uint32_t>(s.cosineTable) + 2u * index);
  return Low16(DivTrunc(big << 14, cosine));
}

}  // namespace engine
