// What engine A brings to the shared stages: its layout (the state, its Track
// and zone cells) and, per stage, the policy whose members name its rules.
#pragma once
#include <cstdint>

#include "engine/a/StateA.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/GroupWalk.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/TrackRecord.h"
#include "engine/stages/Tracker.h"

namespace drawing {
class DisplayList;
}

namespace engine {

struct CalArea;

struct TrackerA {
  static constexpr bool kDips = true;  // dip pass and suspect handling
  static constexpr std::int32_t kSettle = 80;
  static constexpr std::int32_t kLimit = 180;
  static constexpr std::int32_t kLowerLimit = 16;   // a falling beam below it becomes unstable
  static constexpr std::int32_t kStableAbove = 25;  // an unstable beam above it becomes stable
  static constexpr std::int32_t kHoldOffAfterReset = 1000;
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i < 5 ? 2 : i <= 40 ? i / 2 : 20; }
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext& c) { return c.allCells ? v : 3 * v / 4; }
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return v < 26 || l >= v / 2; }
  static constexpr bool kLanes = true;
  static constexpr bool kPlausibilityReset = true;  // engine A's check after all beams, not the share rule
  static constexpr std::int32_t kBlockHysteresis = 10;
  static constexpr bool kPartialMeasured = true;
  static constexpr bool kHeldUnstableTakesReading = false;
  static constexpr std::uint32_t kStableAlsoClears = 0;
  static constexpr bool kGroupDipPass = false;
  static constexpr bool kUnstableRisesByEighths = true;
  static constexpr std::int32_t kUnstableCreepBelow = 15;
  static constexpr bool kFloorAverages = true;
  static constexpr bool kClearsCounterBit0 = true;
  static constexpr bool kStableKeepsFloor = false;
  static constexpr bool kStableClearsCounter = false;
  static constexpr bool kShadowedOnlyWhenBlocked = false;
  static constexpr bool kZeroIsNotMeasured = true;
  static constexpr bool kRefiresInHoldOff = false;
  static constexpr bool FullScan(std::uint32_t zoneMask) { return AllCellsAtLevel0(zoneMask); }
};
static_assert(BeamRules<TrackerA>);

struct GhostPolicyA {
  // A Shadow's beams are a run of 16-bit references, the index in their low bits.
  static constexpr std::uint32_t kBeamEntryBytes = 2;
  static constexpr std::uint32_t kBeamIndexAt = 0;
  static constexpr std::uint16_t kBeamIndexMask = kReferenceIndex;
  static constexpr bool kDeepOwnClosedOnly = false;
  static constexpr std::uint8_t kDeepDegree = 55;
  // A lone Candidate's partner may lie twice as far when either is exclusive 3 times.
  static constexpr bool kDoublesLimitOnExclusive3 = true;
  // A taken Candidate without links is kept on its exclusive count alone, not
  // checked again against larger rivals.
  static constexpr bool kRechecksTakenAgainstRivals = false;
  // Lone Candidates look for a partner on axis 1 only, from one exclusive Shadow.
  static constexpr bool SearchesPartner(int axis, std::int32_t exclusive) { return axis == 1 && exclusive >= 1; }
  // A lone Candidate that searched in vain still has to pass the keep rule.
  static constexpr bool kSearchedLoneSkipsKeepRule = false;
  // Pass 6 drops a single-support pair that has few exclusive Shadows.
  static constexpr bool FewExclusive(std::int32_t ex0, std::int32_t ex1, std::int32_t nearTrack) {
    return ex0 + ex1 + nearTrack < 2;
  }
  static constexpr bool kCountsTouchCandidates = true;
  static constexpr bool kMarksPairedCrossings = false;
  // A single-axis TouchCandidate outside the active area is not listed.
  static bool ListsSingleAxis(const EngineStateCore& s, int axis, std::int32_t centre);
  // Step 14: the scan level to ask of the device.
  static void OnResolveEnd(EngineStateCore& s);
};

struct CandidatePolicyA {
  using Ghosts = GhostPolicyA;
  using ZoneCell = ZoneCellA;
  static constexpr bool kMarksZoneCells = true;
  // The work a frame may spend on its Candidates and their crossings, in
  // steps of about ten instructions (Candidates.h prices them): about 2.6
  // times the costliest frame of up to ten fingers, the first after start-up
  // (every beam not yet settled, up to 200,000; ten fingers take up to
  // 27,000). Crowded glass beyond it ends as a frame whose records find no
  // room, in about 1.2 ms.
  static constexpr std::uint32_t kFrameSteps = 1u << 19;
  // A piece's Shadow raises support only when it is also exclusive.
  static constexpr bool kSupportFromEveryClosedShadow = false;
};

struct TrackPolicyA : NumberedIdRules<EngineStateA> {
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kKeepsStillTimeUntilDown = false;
  using State = EngineStateA;
  using Track = TrackA;
  using Lengths = VectorLengthFirst;
  static EngineStateCore& Core(State& s) { return s.core; }
  // Gate and distances of a Track's pairs: around its current position while
  // there are few crossings, else around its prediction.
  static PairWindow PairWindowOf(State& s, const TrackHead& h, std::int32_t crossings);
  // A free Track steals by the lowered bound: twice its nearest distance, or
  // the first further free candidate.
  static constexpr bool kStealsAtAThird = false;
  static constexpr bool kOldTrackLowersBound = true;
  // A down Track takes over a candidate of a Track not yet down only when
  // that Track has no exclusive candidate or lies further.
  static constexpr bool kTakesOverAnyHolder = false;
  static constexpr std::int32_t kAdoptGateUnits = 9;
  static constexpr bool kAlwaysHalvesAdoptGap = false;
  static constexpr std::int32_t kNearUnits = 3;
  static constexpr bool kConfirmsStrongCrossing = true;
  static constexpr bool kCoastsAQuarter = false;
  static constexpr bool kDrawsTouchTrace = true;
  static bool MayGoDown(const TrackHead& h, const TouchCandidate* c);
  static bool OnIcon(const Track& t) { return t.iconGroup != 0; }
  static void LocateIcon(State& s, Track& t, const std::uint8_t* params);
  static void DrawTracks(EngineArena& a, const EngineStateCore& s, drawing::DisplayList& list);
};

struct FilterA : DownTrackFiltering {
  static constexpr bool kSmoothsOnMatch = false;
  using Track = TrackA;
  using Lengths = VectorLengthFirst;
  static constexpr std::uint32_t kSettleMs = 60;
  static bool HoldsNearReleasedPoint(std::uint32_t) { return false; }
  static constexpr bool kPullResetsOnly = false;
  static constexpr std::uint32_t kHoldUpdateMs = 0;
  static bool SettlesAt(std::int32_t d, const FilterDistances& k) { return d < k.startRadius; }
  static bool HasIconGroup(const TrackA& t) { return t.iconGroup != 0; }
  static void Append(TrackA& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list);
};

// The zone status and the zone-cell drawing read engine A's answer fields.
struct ZoneLayoutA {
  using State = EngineStateA;
  using Track = TrackA;
  using Cell = ZoneCellA;
  static EngineStateCore& Core(State& s) { return s.core; }
  static const EngineStateCore& Core(const State& s) { return s.core; }
  static std::uint32_t RequestedScanLevel(const State& s) { return s.requestedScanLevel; }
  static auto& OwnZoneMask(State& s) { return s.ownZoneMask; }
  static std::uint32_t OwnZoneMask(const State& s) { return s.ownZoneMask; }
  static std::uint32_t DeviceZoneMask(const State& s) { return s.deviceZoneMask; }
  static auto& StatusWord(State& s) { return s.statusWord; }
  static auto& StatusHoldOff(State& s) { return s.statusHoldOff; }
  static auto& ZoneTimer(State& s) { return s.zoneTimer; }
};

// Engine A's own routines over its layout.
void UpdateScanLevel(EngineStateA& s);
std::uint32_t ZoneCellMask(EngineStateA& s);
void UpdateZoneStatusA(EngineStateA& s);
// Sets the Track's icon-group and icon bytes from its current position; the
// icon's entry in the parameter block `params`, or null. Without any
// CalRect-made area the group stays 0 outside the icon groups.
const std::uint8_t* LocateIcon(TrackA& t, EngineStateA& s, const std::uint8_t* params);
// Engine A's path appending: a new ring is one cell linked to itself; at
// detail level 2 or more the point also goes to the Track's TouchTrace (key:
// the Track record) as a TraceOutlinePoint. No room in the arena: no point.
void AppendPathPointA(TrackA& t, std::int16_t x, std::int16_t y, EngineArena& a, drawing::DisplayList* list);
// Level 2 or more: the arms at the current position and each Track's TouchTrace.
void DrawTracksA(EngineArena& a, Ref<TrackA> tracks, drawing::DisplayList& list);
void FilterTrack(EngineStateA& s, TrackA& t, const std::uint8_t* image, drawing::DisplayList* list);
void SetOutputPoint(TrackA& t, EngineArena& a);

}  // namespace engine
