// Engine B's tracker and path smoothing: its rules over the shared tracker
// (TrackerOf.h) and point filter (PointFilterOf.h), and its own touch-down
// and state rules. Its Track is the second family's 64-byte record.
#pragma once
#include <cstdint>

#include "engine/b/EngineStateB.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/TrackRecord.h"
#include "engine/stages/Tracker.h"

namespace drawing {
class DisplayList;
}

namespace engine::b {

struct TrackPolicyB {
  static constexpr bool kKeepsStillTimeUntilDown = false;
  using State = EngineState;
  using Track = TrackH;
  using Lengths = VectorLengthSecond;
  static EngineStateCore& Core(State& s) { return s.core; }
  // The pairs go first into the frame's 16-bit readings.
  static constexpr std::uint32_t kBytesPerReading = 2;
  // Every Track is paired, lost ones too, within SpeedGate of its
  // prediction by |dx| + |dy|.
  static constexpr bool kPairsLostTracks = true;
  static PairWindow PairWindowOf(State& s, const TrackHead& h, std::int32_t crossings);
  static std::int32_t ThreeUnit(const State& s) { return static_cast<std::int16_t>(s.core.threeUnit); }
  static std::int32_t TenUnit(const State& s) { return static_cast<std::uint16_t>(s.tenUnit); }
  // Assignment takes a pair within 3u; a touching Track steals from younger holders.
  static std::int32_t AssignUnit(const State& s) { return ThreeUnit(s); }
  static constexpr bool kStealsOnExclusive = false;
  static constexpr bool kOldTrackLowersBound = false;
  // The support byte is the candidate's exclusive count as it is, from the
  // first frame on.
  static constexpr bool kMarksFullSupport = false;
  static constexpr bool kNewTrackTakesCandidate = true;
  // A Track not yet down follows its candidate exactly, its still time too.
  static constexpr bool kFollowsCandidateUntilDown = true;
  static std::int32_t StillDistance(const State& s) { return static_cast<std::uint16_t>(s.stillDistance); }
  // Unmatched, a Track coasts a quarter toward its prediction; a new down one
  // stays confirmed, a confirmed one ends, a touching one is lost on its
  // second miss before 100 ms of age, on its fourth after.
  static constexpr bool kCoastsAQuarter = true;
  static constexpr std::uint8_t kUnmatchedDownNewBecomes = track_state::kConfirmed;
  static constexpr bool kUnmatchedConfirmedEnds = true;
  static constexpr std::uint16_t kYoungTrackMs = 100;
  // A touched-down Track touches from the next frame; ids go back to the ring.
  static constexpr bool kAgesDownIntoTouching = true;
  static void ReturnId(State& s, std::uint8_t id);
  static constexpr bool kDrawsTouchTrace = false;
  static void LocateIcon(State&, Track&, const std::uint8_t*) {}
};

struct FilterB : SecondFamilySettling, EveryTrackFiltering {
  static constexpr bool kSmoothsOnMatch = false;
  using Track = TrackH;
  using Lengths = VectorLengthSecond;
  static constexpr bool kHalvesSpeedAtRest = false;
  // A smoother that starts because the touch moved off keeps the time its
  // samples took: it counts toward the wait of the first pull.
  static constexpr bool kMovingAwayKeepsTimer = true;
  static void Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list);
};

// The first and the last stage of a frame.
void AgeTracksB(EngineState& s);
void UpdateTracksB(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

// The steps of UpdateTracksB. The pairs are made at the low end's current
// pointer; AssignPairs needs them.
void BuildTrackPairs(EngineState& s, const std::uint8_t* image);
void AssignPairs(EngineState& s, const std::uint8_t* image);
// A matched Track's down flag and state from its support, kind and age.
void UpdateTrackState(TrackH& t, EngineState& s);
// Another Track's output point less than 16u away by |dx| + |dy|.
bool IsNearOtherTrack(const TrackH& t, EngineState& s);
// The Track's path smoother: one or two points appended, or none.
void UpdateTrackPath(TrackH& t, EngineState& s, const std::uint8_t* image);
// The first ReleasedPoint within the re-touch distance of (x, y).
Ref<ReleasedPoint> FindReleasedPoint(std::int32_t x, std::int32_t y, EngineState& s);

}  // namespace engine::b
