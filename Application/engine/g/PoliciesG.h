// What engine G brings to the shared stages: the rules of its beam tracker
// and the track records its beam reset touches.
#pragma once
#include <cstdint>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/TrackRecord.h"
#include "engine/g/StateG.h"

namespace engine::g {

// Engine D's tracker at engine G's levels: edges more than 30 apart over the
// short-form references (sub-beams included); an unstable beam creeps up
// below 25 and is trusted above 30, a stable one falls back at 25 or less;
// an unstable beam is clear only above 30 and twice its level. A beam that
// becomes stable starts a new floor and keeps its counter and falling bit.
struct TrackerG : LongGroupTracker<ScanGroupG> {
  static constexpr std::int32_t kStableAbove = 30;
  static constexpr std::int32_t kUnstableCreepBelow = 25;
  static constexpr std::int32_t kLowerLimit = 26;
  static constexpr std::uint32_t kStableAlsoClears = 0;
  static constexpr bool kStableKeepsFloor = false;
  static constexpr bool kStableClearsCounter = false;
  static constexpr DipWalk kDipWalk{2, 0, 0x3FFF, 30};
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return !(v > 30 && v / 2 > l); }
  // The caller passes the all-cells word when every cell of the grid was scanned.
  static constexpr bool FullScan(std::uint32_t word) { return word == status_word::kAllCellsLevel0; }
  static void MarkGroupDips(EngineStateCore& s, const std::uint8_t* image) {
    MarkGroupDipsOf<ScanGroupG>(s, image, kDipWalk, [](const ScanGroupG& g, std::uint32_t& first, std::uint32_t& last) {
      first = g.firstRef, last = g.lastRef;
    });
  }
};

// The records the beam reset walks.
struct TrackRecordsG {
  using State = EngineState;
  using Track = TrackH;
  static EngineStateCore& Core(State& s) { return s.core; }
};

}  // namespace engine::g
