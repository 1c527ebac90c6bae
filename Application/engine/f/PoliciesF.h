// What engine F brings to the shared stages: the rules of its beam tracker
// and the track records its beam reset touches.
#pragma once
#include <cstdint>

#include "engine/stages/BeamTracker.h"
#include "engine/stages/TrackRecord.h"
#include "engine/f/StateF.h"

namespace engine::f {

// Engine E's design with a reading of 0 like any other; references below 10
// creep up, settled above 20 and unstable at 10 or less; an unstable beam is
// clear only above 20 and twice its reference; bit 31 only ever set with the
// blocked bit, so that it means "blocked now or before"; the reset rule
// waits 10 s after firing and never fires while it waits.
struct TrackerF {
  static constexpr bool kDips = false;
  static constexpr bool kLanes = false;
  static constexpr bool kZeroIsNotMeasured = false;
  static constexpr bool kShadowedOnlyWhenBlocked = true;
  static constexpr bool kUnstableRisesByEighths = true;
  static constexpr std::int32_t kUnstableCreepBelow = 10;
  static constexpr bool kFloorAverages = true;
  static constexpr bool kClearsCounterBit0 = true;
  static constexpr std::int32_t kSettle = 80;
  static constexpr std::int32_t kLimit = 180;
  static constexpr std::int32_t kLowerLimit = 11;
  static constexpr std::int32_t kStableAbove = 20;
  static constexpr std::int32_t kHoldOffAfterReset = 10000;
  static constexpr std::int32_t kBlockHysteresis = 10;
  static constexpr bool kPartialMeasured = false;
  static constexpr bool kHeldUnstableTakesReading = false;
  static constexpr std::uint32_t kStableAlsoClears = 0;
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i > 40 ? 20 : i <= 1 ? 1 : i / 2; }
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext&) { return v; }
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return v <= 20 || v / 2 <= l; }
};

// The records the beam reset walks.
struct TrackRecordsF {
  using State = EngineState;
  using Track = TrackH;
  static EngineStateCore& Core(State& s) { return s.core; }
};

}  // namespace engine::f
