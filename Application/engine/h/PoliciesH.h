// What engine H brings to the shared stages: its layout (the state, its Track
// and zone cells) and, per stage, the policy whose members name its rules.
#pragma once
#include <cstdint>

#include "engine/h/StateH.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/GroupWalk.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/TrackRecord.h"
#include "engine/stages/Tracker.h"

namespace drawing {
class DisplayList;
}

namespace engine {

struct TrackerH {
  static constexpr bool kDips = false;
  static constexpr std::int32_t kSettle = 150;
  static constexpr std::int32_t kLimit = 150;
  static constexpr std::int32_t kLowerLimit = 31;
  static constexpr std::int32_t kStableAbove = 35;
  static constexpr std::int32_t kHoldOffAfterReset = 3000;
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i < 3 ? 1 : i <= 40 ? i / 2 : 20; }
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext& c) { return c.quiet > 4 ? v : v / 2; }
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t) { return v < 36; }
  static constexpr bool kLanes = true;
  static constexpr bool kPlausibilityReset = false;
  static constexpr std::int32_t kBlockHysteresis = 10;
  static constexpr bool kPartialMeasured = false;
  static constexpr bool kHeldUnstableTakesReading = false;
  static constexpr std::uint32_t kStableAlsoClears = 0;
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
  static constexpr bool FullScan(std::uint32_t word) { return AllCellsAtLevel0(word); }
};
static_assert(BeamRules<TrackerH>);

struct GhostPolicyH {
  // A Shadow's beams are a run of 16-bit references, the index in their low bits.
  static constexpr std::uint32_t kBeamEntryBytes = 2;
  static constexpr std::uint32_t kBeamIndexAt = 0;
  static constexpr std::uint16_t kBeamIndexMask = kReferenceIndex;
  static constexpr bool kDeepOwnClosedOnly = false;
  static constexpr std::uint8_t kDeepDegree = 83;
  static constexpr bool kDoublesLimitOnExclusive3 = false;
  // A taken Candidate without links that is barely exclusive is checked
  // against the larger rivals it meets.
  static constexpr bool kRechecksTakenAgainstRivals = true;
  // Lone Candidates of both axes look for a partner from three exclusive Shadows.
  static constexpr bool SearchesPartner(int, std::int32_t exclusive) { return exclusive >= 3; }
  // One that searched in vain becomes a single-axis TouchCandidate as it is.
  static constexpr bool kSearchedLoneSkipsKeepRule = true;
  static constexpr bool FewExclusive(std::int32_t ex0, std::int32_t ex1, std::int32_t) { return ex0 <= 1 && ex1 <= 1; }
  static constexpr bool kCountsTouchCandidates = false;
  // Crossings whose Candidates cross one other each are marked, so that the
  // tracker lets such a crossing down without an exclusive Shadow.
  static constexpr bool kMarksPairedCrossings = true;
  // A single-axis TouchCandidate centred off the active area is not listed:
  // it is no finger.
  static bool ListsSingleAxis(const EngineStateCore& s, int axis, std::int32_t centre);
  // The scan mode goes back to "every group" after each frame.
  static void OnResolveEnd(EngineStateCore& s);
};

struct CandidatePolicyH {
  using Ghosts = GhostPolicyH;
  static constexpr bool kMarksZoneCells = false;
  // The work a frame may spend on its Candidates and their crossings, in
  // steps of about ten instructions (Candidates.h prices them): about 2.6
  // times the costliest frame of up to ten fingers, the first after start-up
  // (every beam not yet settled, up to 200,000; ten fingers take up to
  // 27,000). Crowded glass beyond it ends as a frame whose records find no
  // room, in about 1.2 ms.
  static constexpr std::uint32_t kFrameSteps = 1u << 19;
  // A piece's Shadow raises support whenever it is not open.
  static constexpr bool kSupportFromEveryClosedShadow = true;
};

struct TrackPolicyH : NumberedIdRules<EngineStateH> {
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kKeepsStillTimeUntilDown = false;
  using State = EngineStateH;
  using Track = TrackH;
  using Lengths = VectorLengthFirst;
  static EngineStateCore& Core(State& s) { return s.core; }
  // Gate 5u + 20u around the prediction; a young Track where a lost one was
  // released looks twice as far.
  static PairWindow PairWindowOf(State& s, const TrackHead& h, std::int32_t crossings);
  // A free Track steals from a holder whose nearest lies beyond a third of its own.
  static constexpr bool kStealsAtAThird = true;
  static constexpr bool kOldTrackLowersBound = false;
  static constexpr bool kTakesOverAnyHolder = true;
  static constexpr std::int32_t kAdoptGateUnits = 25;
  static constexpr bool kAlwaysHalvesAdoptGap = true;
  static constexpr std::int32_t kNearUnits = 5;
  static constexpr bool kConfirmsStrongCrossing = false;
  // An unmatched Track's average moves a quarter toward its prediction.
  static constexpr bool kCoastsAQuarter = true;
  // Unmatched: a new down Track waits for its id, the others count misses,
  // two before 50 ms of age, four after.
  static constexpr std::uint8_t kUnmatchedDownNewBecomes = track_state::kDown;
  static constexpr bool kUnmatchedConfirmedEnds = false;
  static constexpr std::uint16_t kYoungTrackMs = 50;
  static constexpr bool kDrawsTouchTrace = false;
  // A crossing whose Candidates each cross another finger has no exclusive
  // Shadow however long it is held: held past this many ms it goes down too,
  // when its two Candidates cross one other each (a rectangle's or an L's
  // corner); a crossing inside a row that crosses several columns stays up.
  static constexpr std::uint16_t kDownWithoutExclusiveAfterMs = 50;
  static bool MayGoDown(const TrackHead& h, const TouchCandidate* c);
  static bool OnIcon(const Track&) { return false; }
  static void LocateIcon(State&, Track&, const std::uint8_t*) {}
  static void DrawTracks(EngineArena& a, const EngineStateCore& s, drawing::DisplayList& list);
};

struct FilterH : SecondFamilySettling, DownTrackFiltering {
  static constexpr bool kSmoothsOnMatch = false;
  using Track = TrackH;
  using Lengths = VectorLengthFirst;
  static bool HasIconGroup(const TrackH&) { return false; }
  static void Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list);
};

struct ZoneLayoutH {
  static constexpr CellRect kCellRect = CellRect::Record;
  using State = EngineStateH;
  using Cell = ZoneCellH;
  static EngineStateCore& Core(State& s) { return s.core; }
  static const EngineStateCore& Core(const State& s) { return s.core; }
  static std::uint32_t DeviceZoneMask(const State& s, int w) { return s.deviceZoneMask[w]; }
  static std::uint32_t ResultZoneMask(const State& s, int w) { return s.resultZoneMask[w]; }
};

void FilterTrack(EngineStateH& s, TrackH& t, const std::uint8_t* image, drawing::DisplayList* list);
void SetOutputPoint(TrackH& t, EngineArena& a);

}  // namespace engine
