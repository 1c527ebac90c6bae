// What engine C brings to the shared stages: per stage, the policy whose
// members name its rules.
#pragma once
#include <cstdint>

#include "engine/stages/BeamTracker.h"
#include "engine/stages/TrackRecord.h"
#include "engine/c/StateC.h"

namespace engine::c {

// Engine H's settle, limit and step; its own thresholds; blocked exactly at
// the blocking level; every measured beam scanned.
struct TrackerC {
  static constexpr bool kDips = false;
  static constexpr bool kLanes = false;
  static constexpr std::int32_t kSettle = 150;
  static constexpr std::int32_t kLimit = 150;
  static constexpr std::int32_t kLowerLimit = 21;  // a reference of 20 or less is unstable
  static constexpr std::int32_t kStableAbove = 40;
  static constexpr std::int32_t kHoldOffAfterReset = 10000;
  static constexpr std::int32_t kBlockHysteresis = 0;
  static constexpr bool kPartialMeasured = true;
  // An unstable beam under a touch follows a falling reading down at once.
  static constexpr bool kHeldUnstableTakesReading = true;
  static constexpr std::uint32_t kStableAlsoClears = beamword::kSuspectHold;
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i < 3 ? 1 : i <= 40 ? i / 2 : 20; }
  // Partial scans light the beams less: the reference aims at 3/4 of the reading.
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext& c) { return c.allCells ? v : 3 * v / 4; }
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t) { return v <= 40; }
  // The incoming zone mask folded into one word: all ones, every cell scanned.
  static constexpr bool FullScan(std::uint32_t folded) { return folded == 0xFFFFFFFFu; }
};

struct ZoneLayoutC {
  using State = EngineState;
  using Cell = ZoneCellC;
  static constexpr bool kCellsFromGrid = true;
  static EngineStateCore& Core(State& s) { return s.core; }
  static const EngineStateCore& Core(const State& s) { return s.core; }
  static std::uint32_t DeviceZoneMask(const State& s, int w) { return s.incomingZoneMask[w]; }
  static std::uint32_t ResultZoneMask(const State& s, int w) { return s.resultZoneMask[w]; }
};

// What the tracker's shared routines read of engine C's layout.
struct TrackPolicyC {
  using State = EngineState;
  using Track = TrackH;
  static EngineStateCore& Core(State& s) { return s.core; }
};

}  // namespace engine::c
