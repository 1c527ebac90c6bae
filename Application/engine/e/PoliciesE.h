// What engine E brings to the shared stages: per stage, the policy whose
// members name its rules.
#pragma once
#include <cstdint>

#include "engine/stages/BeamTracker.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/TrackRecord.h"
#include "engine/e/StateE.h"

namespace drawing {
class DisplayList;
}

namespace engine::e {

// Engine A's unstable rise and floor without its dip pass; settled after a
// reference above 10; blocked 10 degrees above the blocking level and kept
// down to it; a beam reset that fires again while its hold-off runs.
struct TrackerE {
  static constexpr bool kDips = false;
  static constexpr bool kLanes = true;
  static constexpr bool kPlausibilityReset = false;
  static constexpr bool kUnstableRisesByEighths = true;
  static constexpr std::int32_t kUnstableCreepBelow = 5;
  static constexpr bool kFloorAverages = true;
  static constexpr bool kClearsCounterBit0 = true;
  static constexpr std::int32_t kSettle = 80;
  static constexpr std::int32_t kLimit = 180;
  static constexpr std::int32_t kLowerLimit = 6;  // a reference of 5 or less is unstable
  static constexpr std::int32_t kStableAbove = 10;
  static constexpr std::int32_t kHoldOffAfterReset = 3000;
  static constexpr bool kRefiresInHoldOff = true;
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
  static constexpr bool kGroupDipPass = false;
  static constexpr bool kStableKeepsFloor = false;
  static constexpr bool kStableClearsCounter = false;
  static constexpr bool kShadowedOnlyWhenBlocked = false;
  static constexpr bool kZeroIsNotMeasured = true;
  static constexpr bool FullScan(std::uint32_t word) { return AllCellsAtLevel0(word); }
};
static_assert(BeamRules<TrackerE>);

// The pen of engine E: a sample is still within the still distance 2u (its
// start radius); it waits 50 ms still before it looks for a ReleasedPoint
// nearby; a point equal to the newest is appended all the same.
struct FilterE : ThirdFamilyPen {
  static constexpr bool kSmoothsOnMatch = false;
  static constexpr std::uint32_t kSettleMs = 50;
  static constexpr bool kAppendsDuplicates = true;
  static void Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list);
};

// Engine E's rules for the third family's tracker core (TrackerCoreOf.h),
// with the second family's pairing and assignment (engine B's).
struct TrackPolicyE : ThirdFamilyTrackRules<EngineState> {
  static constexpr bool kKeepsStillTimeUntilDown = false;
  using State = EngineState;
  using Track = TrackH;
  using Lengths = VectorLengthSecond;
  using Filter = FilterE;
  static EngineStateCore& Core(State& s) { return s.core; }
  // The pairs go first into the frame's 8-bit readings (beam count / 20
  // records); within SpeedGate of the prediction by |dx| + |dy|.
  static constexpr std::uint32_t kBytesPerReading = 1;
  static PairWindow PairWindowOf(State& s, const TrackHead& h, std::int32_t crossings);
  // Assignment within 3u; a touching Track steals from younger holders.
  static std::int32_t AssignUnit(const State& s) { return static_cast<std::int16_t>(s.core.threeUnit); }
  static constexpr bool kStealsOnExclusive = false;
  // The frame's Shadows go before the pairs: nothing is re-found in them.
  static constexpr bool kDropsShadowsBeforePairing = true;
  template <typename Frame>
  static void PairTracks(Frame& f);
  // A Track never down restarts its pen at its candidate's centre too; the
  // hold distance is the still distance.
  static constexpr bool kRestartsPenUntilDown = true;
  static std::int32_t StillDistance(const State& s) { return static_cast<std::uint16_t>(s.stillDistance); }
  static bool QuickDown(const State& s) { return s.core.sizeSwitch != 0; }
  static FilterDistances Distances(const State& s);
  static void DrawTracks(State& s, drawing::DisplayList& list);
};

}  // namespace engine::e
