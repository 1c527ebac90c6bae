// What engine C brings to the shared stages: per stage, the policy whose
// members name its rules.
#pragma once
#include <cstdint>

#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/TrackRecord.h"
#include "engine/c/StateC.h"

namespace drawing {
class DisplayList;
}

namespace engine::c {

// Engine H's settle, limit and step; its own thresholds; blocked exactly at
// the blocking level; every measured beam scanned.
struct TrackerC {
  static constexpr bool kDips = false;
  static constexpr bool kLanes = true;
  static constexpr bool kPlausibilityReset = false;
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
  static constexpr bool kGroupDipPass = false;
  static constexpr bool kUnstableRisesByEighths = false;
  static constexpr std::int32_t kUnstableCreepBelow = 15;
  static constexpr bool kFloorAverages = false;
  static constexpr bool kClearsCounterBit0 = false;
  static constexpr bool kStableKeepsFloor = false;
  static constexpr bool kStableClearsCounter = false;
  static constexpr bool kShadowedOnlyWhenBlocked = false;
  static constexpr bool kZeroIsNotMeasured = true;
  static constexpr bool kRefiresInHoldOff = false;
};
static_assert(BeamRules<TrackerC>);

struct ZoneLayoutC {
  using State = EngineState;
  using Cell = ZoneCellC;
  static constexpr CellRect kCellRect = CellRect::Grid;
  static EngineStateCore& Core(State& s) { return s.core; }
  static const EngineStateCore& Core(const State& s) { return s.core; }
  static std::uint32_t DeviceZoneMask(const State& s, int w) { return s.incomingZoneMask[w]; }
  static std::uint32_t ResultZoneMask(const State& s, int w) { return s.resultZoneMask[w]; }
};

// The pen of engine C: a sample is still within u/2 (its start radius);
// the released-point test after 25 ms; a point equal to the newest is not
// appended again; the samples are smoothed only in a frame that matched.
struct FilterC : ThirdFamilyPen {
  static constexpr bool kAppendsDuplicates = false;
  static constexpr bool kSmoothsOnMatch = true;
  static void Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list);
};

// Engine C's rules for the shared tracker (TrackerOf.h) and the third
// family's core (TrackerCoreOf.h).
struct TrackPolicyC : ThirdFamilyTrackRules<EngineState> {
  using State = EngineState;
  using Track = TrackH;
  using Lengths = VectorLengthSecond;
  using Filter = FilterC;
  static EngineStateCore& Core(State& s) { return s.core; }
  // The pairs go first into the frame's 8-bit readings; within the speed
  // window around the prediction.
  static constexpr std::uint32_t kBytesPerReading = 1;
  static PairWindow PairWindowOf(State& s, const TrackHead& h, std::int32_t crossings);
  // Assignment within 4u; a touching Track takes a weak holder's candidate.
  static std::int32_t AssignUnit(const State& s) { return static_cast<std::int16_t>(s.fourUnit); }
  static constexpr bool kStealsOnExclusive = true;
  // The Shadows live on through the pairing: lost Tracks are looked for in them.
  static constexpr bool kDropsShadowsBeforePairing = false;
  template <typename Frame>
  static void PairTracks(Frame& f);
  // A Track never down keeps its pen as it was; the hold distance is 2u.
  static constexpr bool kRestartsPenUntilDown = false;
  // Up, a Track follows its candidate but keeps its hold timer: one the hold
  // time lifted does not come down again while it stays.
  static constexpr bool kKeepsStillTimeUntilDown = true;
  static std::int32_t StillDistance(const State& s) { return static_cast<std::int16_t>(s.stillDistance); }
  static bool QuickDown(const State& s) { return s.quickDown != 0; }
  static FilterDistances Distances(const State& s);
  static void DrawTracks(State& s, drawing::DisplayList& list);
};

}  // namespace engine::c
