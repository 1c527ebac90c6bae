// Engine A's ghost stage: its rules over the shared stage, and the scan level
// it asks of the device at the stage's end.
#include "engine/a/PoliciesA.h"
#include "engine/stages/GhostsOf.h"

namespace engine {

// Both bounds are inclusive, so a centre exactly on the active edge is still listed.
bool GhostPolicyA::ListsSingleAxis(const EngineStateCore& s, int axis, std::int32_t centre) {
  const EngineStateA& st = StateOfA(s);
  const std::int32_t lo = axis == 1 ? st.activeLeft : st.activeTop, hi = axis == 1 ? st.activeRight : st.activeBottom;
  return centre >= lo && centre <= hi;
}

void GhostPolicyA::OnResolveEnd(EngineStateCore& s) { UpdateScanLevel(StateOfA(s)); }

// Picks a level from the number of touch candidates and their lowest exclusive count, then lets
// track speed and box position override a pick below the highest group level.
void UpdateScanLevel(EngineStateA& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::uint32_t l0 = st.requestedScanLevel, highest = st.highestGroupLevel;
  if (s.scanLevelSwitch == 0) {
    st.requestedScanLevel = kLevelAll;
    return;
  }
  // The old request also stands in the frame that ends the hold-off: 5 left at an interval of 8
  // gives -3, stored as 0, and the next call chooses anew.
  if (st.levelHoldOff > 0) {
    const std::int32_t left = static_cast<std::int32_t>(st.levelHoldOff) - s.frameInterval;
    st.levelHoldOff = static_cast<std::uint16_t>(left < 0 ? 0 : left);
    return;
  }
  std::int32_t n = 0, m = 255;
  for (const TouchCandidate* t = a.At(Ref<TouchCandidate>(s.touchCandidates)); t != nullptr;
       t = a.At(Ref<TouchCandidate>(t->next))) {
    ++n;
    m = Min(m, t->exclusive);
  }
  std::uint32_t req;
  if (n == 0) {
    // While no candidate appears, successive calls alternate between kLevelAll and 0.
    st.requestedScanLevel = l0 == kLevelAll ? 0u : kLevelAll;
    return;
  }
  // Two candidates with exclusive counts 6 and 4 give m = 4 and keep the old request; with 6 and 2
  // they ask for kLevelAll.
  if (n == 1) {
    req = 0;
  } else if (m < 3 || n >= 5) {
    req = kLevelAll;
  } else if (m <= 4) {
    req = l0;
  } else {
    // The levels are unsigned, so one below kLevelStep is kept as it is rather than wrapping
    // round.
    const std::uint32_t device = st.deviceScanLevel, l = device < highest ? device : highest;
    req = l >= kLevelStep ? l - kLevelStep : l;
  }
  st.requestedScanLevel = req;
  if (req >= highest) return;
  if (Ref<Track>(s.tracks)) {
    // The bound depends on whether the previous request was already below the highest level. With
    // no tracks at all the speed check is skipped.
    const std::int32_t threshold = l0 < highest ? st.sixtyUnitPerD : st.hundredTwentyUnitPerD;
    const bool fast = AnyTrack(s, [&](const TrackHead& t) {
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(t.speed)) > threshold;
    });
    if (!fast) {
      st.requestedScanLevel = kLevelAll;
      return;
    }
  }
  if (req != 0) return;
  for (const TouchCandidate* t = a.At(Ref<TouchCandidate>(s.touchCandidates)); t != nullptr;
       t = a.At(Ref<TouchCandidate>(t->next))) {
    const Box b = LoadBox(a.At(Ref<Polygon>(t->polygon)));
    if (b.minX < st.innerXMin || b.maxX > st.innerXMax || b.minY < st.innerYMin || b.maxY > st.innerYMax) {
      st.requestedScanLevel = kLevelStep;
      return;
    }
  }
}

ENGINE_GHOST_POLICY(GhostPolicyA)

}  // namespace engine
