#include "engine/BeamTracker.h"

#include "engine/GroupWalk.h"

namespace engine {

namespace {

std::uint8_t* Words(EngineStateCore& s) { return StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off; }

std::uint32_t WordOf(std::uint8_t* words, std::uint16_t ref) { return dev::LoadU32(words + 4u * (ref & kReferenceIndex)); }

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
    auto level = [&](std::int32_t k) { return static_cast<std::int32_t>(WordOf(words, at(k)) & 0xFF); };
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
      // One branch each, and rarely taken: lp < lc / 3 implies lp < lc, and
      // testing that first would branch on the beams' noise.
      const bool rises = (lp < lc / 3) & (lp > 70);
      const bool falls = (lc < lp / 3) & (lp >= 71);
      if (rises) {
        if (lc > bright) bright = lc;
        if (dip) {
          dipLength += segLength;
        } else {
          dip = true;
          dipFirst = segFirst;
          dipLength = segLength;
        }
        segFirst = k, segLength = 1;
      } else if (falls) {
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
  std::int64_t m = 0, p = 0, h = 0, r = 0;
  bool run = false;  // a run open at a group's end continues into the next group
  ForEachGroup(s, [&](ScanGroup& g, int) {
    const std::int32_t n = ReferenceCount(g);
    const std::uint8_t* refs = image + static_cast<std::uint32_t>(g.firstRef);
    // Without branches: the degree test follows the noise.
    for (std::int32_t k = 0; k < n; ++k) {
      const std::uint16_t ref = dev::LoadU16(refs + 2u * static_cast<std::uint32_t>(k));
      const std::uint32_t w = WordOf(words, ref);
      const bool measured = (w & beamword::kMeasured) != 0;
      const bool stable = measured & ((w & beamword::kUnstable) == 0);
      const bool blocked = stable & ((w & beamword::kBlocked) != 0);
      m += measured;
      p += stable & (data[ref & kReferenceIndex] >= tp);
      h += blocked;
      r += stable & !blocked & run;
      run = stable ? blocked : run;
    }
  });
  if (run) ++r;
  return (p > 3 * h && p > m / 10 && h >= 4) || r > m / 5 || (h > m / 2 && r > h / 5);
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
