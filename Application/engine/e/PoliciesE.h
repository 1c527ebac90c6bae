// What engine E brings to the shared stages: per stage, the policy whose
// members name its rules.
#pragma once
#include <cstdint>

#include "engine/stages/BeamTracker.h"
#include "engine/stages/TrackRecord.h"
#include "engine/e/StateE.h"

namespace engine::e {

// Engine A's unstable rise and floor without its dip pass; settled after a
// reference above 10; blocked 10 degrees above the blocking level and kept
// down to it; a beam reset that fires again while its hold-off runs.
struct TrackerE {
  static constexpr bool kDips = false;
  static constexpr bool kLanes = false;
  static constexpr bool kUnstableRisesByEighths = true;
  static constexpr std::int32_t kUnstableCreepBelow = 5;
  static constexpr bool kFloorAverages = true;
  static constexpr bool kClearsCounterBit0 = true;
  static constexpr std::int32_t kSettle = 80;
  static constexpr std::int32_t kLimit = 180;
  static constexpr std::int32_t kLowerLimit = 6;  // a reference of 5 or less is unstable
  static constexpr std::int32_t kStableAbove = 10;
  static constexpr std::int32_t kHoldOffAfterReset = 3000;
  static constexpr std::int32_t kRefireShare = 5;
  static constexpr std::int32_t kRefirePartial = 30;
  static constexpr std::int32_t kBlockHysteresis = 10;
  static constexpr bool kPartialMeasured = true;
  static constexpr bool kHeldUnstableTakesReading = false;
  static constexpr std::uint32_t kStableAlsoClears = 0;
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i > 40 ? 20 : i <= 4 ? 2 : i / 2; }
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext&) { return v; }
  // Clear only when the reading is above 10 and twice the reference.
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return v <= 10 || v / 2 <= l; }
};

// What the tracker's shared routines read of engine E's layout.
struct TrackPolicyE {
  using State = EngineState;
  using Track = TrackH;
  static EngineStateCore& Core(State& s) { return s.core; }
};

}  // namespace engine::e
