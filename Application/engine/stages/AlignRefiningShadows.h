// Before a refining group cuts the Candidates, each of its Shadows is moved
// toward the Candidates it overlaps, so that a Shadow a little off still
// cuts rather than trims. Each Shadow's record holds how far the nearest
// overlapping Candidate reaches past it below (low gap) and above (high
// gap); unset gaps are P::kUnset.
//
// Over a policy P whose members name what the copies do differently:
//   Record             the copy's refinement record (lowGap, highGap,
//                      shadow, previous: the records run back from the last)
//   kMovesOpen         a Shadow open at one end is moved too
//   ClusterLimit(st)   neighbours at most this far apart form a cluster
#pragma once
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/Record.h"
#include "engine/stages/ShadowExtract.h"

namespace engine {

inline constexpr std::int32_t kAlignGapUnset = 0x7FFF;

// Side-1 distance from p's far edge to q's near edge (q after p).
inline std::int32_t ShadowDistance(const Shadow& p, const Shadow& q) {
  return static_cast<std::int16_t>(q.low1) - static_cast<std::int32_t>(static_cast<std::int16_t>(p.high1));
}

inline void MoveShadow(Shadow& sh, std::int32_t by) {
  sh.low1 = Low16(static_cast<std::int16_t>(sh.low1) + by);
  sh.low2 = Low16(static_cast<std::int16_t>(sh.low2) + by);
  sh.high1 = Low16(static_cast<std::int16_t>(sh.high1) + by);
  sh.high2 = Low16(static_cast<std::int16_t>(sh.high2) + by);
}

// Within a cluster a Shadow's set gaps are held to half the smaller
// distance to its neighbours, and it moves only when one gap is unset (by
// the other, toward it). Alone, it moves by the smaller gap when that is
// below half the other. Distances are taken before anything moves.
template <typename P>
void AlignRefiningShadowsOf(typename P::Record* last, EngineArena& a, std::int32_t clusterLimit) {
  using Record = typename P::Record;
  bool hasNext = false;
  std::int32_t nextLow = 0;  // the next Shadow's near edge before it moved
  for (Record* r = last; r != nullptr; r = a.At(Ref<Record>(r->previous))) {
    Shadow& sh = *a.At(Ref<Shadow>(r->shadow));
    const Record* before = a.At(Ref<Record>(r->previous));
    const std::int32_t toPrev = before != nullptr ? ShadowDistance(*a.At(Ref<Shadow>(before->shadow)), sh)
                                                  : kAlignGapUnset;
    const std::int32_t toNext = hasNext ? nextLow - static_cast<std::int32_t>(static_cast<std::int16_t>(sh.high1))
                                        : kAlignGapUnset;
    hasNext = true;
    nextLow = static_cast<std::int16_t>(sh.low1);
    std::int32_t low = static_cast<std::int16_t>(r->lowGap), high = static_cast<std::int16_t>(r->highGap);
    const bool closed = (sh.flags & (shadowflag::kOpenLow | shadowflag::kOpenHigh)) == 0;
    if (!P::kMovesOpen && !closed) continue;
    std::int32_t by = 0;
    if (toPrev <= clusterLimit || toNext <= clusterLimit) {
      const std::int32_t nearest = toPrev < toNext ? toPrev : toNext;
      const std::int32_t half = nearest > 0 ? nearest / 2 : 0;  // overlapping neighbours leave no room
      if (low != kAlignGapUnset && low > half) low = half;
      if (high != kAlignGapUnset && high > half) high = half;
      r->lowGap = Low16(low);
      r->highGap = Low16(high);
      if (low == kAlignGapUnset && high != kAlignGapUnset && high > 0) by = high;
      else if (high == kAlignGapUnset && low != kAlignGapUnset && low > 0) by = -low;
    } else if (low != kAlignGapUnset && low > 0 && low < high / 2) {
      by = -low;
    } else if (high != kAlignGapUnset && high > 0 && high < low / 2) {
      by = high;
    }
    if (by != 0) MoveShadow(sh, by);
  }
}

}  // namespace engine
