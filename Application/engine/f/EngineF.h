// Engine F, series type 9: the small handle with a four-byte section-2 head,
// 8-bit readings, the second family's 76-byte groups and its own derived
// constants, its tracker with a second hypothesis per Track; every frame
// answers 105.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "engine/f/ResolvedF.h"
#include "engine/f/StateF.h"
#include "engine/f/TrackF.h"

namespace drawing {
class DisplayList;
}

namespace engine::f {

struct EngineF {
  using State = EngineState;
  using Handle = EngineHandleSmall;
  using Track = TrackF;
  static EngineStateCore& Core(State& s) { return s.core; }
  static constexpr std::int32_t kTrackSize = 124;
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kResetReadsHandle = false;
  static constexpr bool kFeedsFrames = false;
  static constexpr bool kHasBeamStates = false;
  static constexpr bool kHasTrackValues = true;
  static constexpr bool kRefillsFreeIds = false;
  // A Create whose Configure ran out of room returns 5 with the frames as made.
  static constexpr bool kKeepsFramesAfterNoRoom = true;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr bool kHasZoneStatus = false;

  // The entry points and creation steps every engine has.
#include "engine/stages/EngineEntryPoints.inl"
  // Configure: Reset, then the parameter block: 0, 5, 101, 102, 103. ProcessFrame:
  // AgeTracks, TrackBeams, UpdateTracks, FilterPoints; always 105. ResetBeams:
  // every beam word unstable; the Tracks' states as the beam reset leaves them.
  // The arena back to its creation marks and every constant from u, d and g.
  static void Reset(State& s);
  static std::uint8_t ApplyParams(Handle& h, State& s);

  static std::uint8_t TakeStateExtras(Handle& h, EngineArena& a);
  static std::uint8_t TakeFrameExtras(Handle& h, State& s, EngineArena& a);
  static void TrackBeams(State& s, const std::uint8_t* image);

  // The tracker. `list` may be null; the path points go to its traces at level 2.
  static void UpdateTracks(State& s, drawing::DisplayList* list);
  static TrackF* NewTrack(CandidateF& c, State& s, drawing::DisplayList* list);
  static void UpdateFromCandidate(CandidateF& c, TrackF& t, State& s, drawing::DisplayList* list);
  static void SmoothTowardPrediction(CentreF& centre, const TrackF& t, State& s);
  static void SplitSharedCandidate(CandidateF& c, State& s, drawing::DisplayList* list);
  static void MergeTrackCandidates(TrackF& t, State& s, drawing::DisplayList* list);
  static void FinishTrack(TrackF& t, State& s);
  static void MissTrack(TrackF& t, State& s);
  static void AppendPathPoint(TrackF& t, State& s, drawing::DisplayList* list);
  // 1 with the id in the last touch id, 0 when none is free.
  static std::uint8_t NextFreeId(State& s);
  static void AssignIds(State& s);
  static void FreeTrack(TrackF& t, State& s);
  // The touch output, last stage of a frame; `image` gives the vector lengths.
  static void FilterPoints(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void EmitOutputPoint(std::int32_t x, std::int32_t y, TrackF& t, State& s, drawing::DisplayList* list);
  static void ApplyOutputStep(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void FilterStep(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void CatchUp(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void CheckJumpPoint(const PathNodeF& node, TrackF& t, State& s, const std::uint8_t* image,
                             drawing::DisplayList* list);
  static void FeedPathNode(const PathNodeF& node, TrackF& t, State& s, const std::uint8_t* image,
                           drawing::DisplayList* list);
  static void ContinueOutput(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void StartOutput(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void ReleaseOutput(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list);
  // Level 2 or more: crosses at each Track's recent output, jump, prediction and position.
  static void DrawTracks(State& s, drawing::DisplayList& list);
  // The host's view of the Tracks.
  static std::size_t TrackValues(const State& s, std::span<TrackValue> out);

  // Direction of (dx, dy) through the pattern's angle-index table.
  static std::uint16_t ComputeAngle(std::int32_t dx, std::int32_t dy, const std::uint8_t* angleTable);
  // At detail level 4 a cross of arm 11 at (x, y).
  static void DrawCross(std::int32_t x, std::int32_t y, drawing::DisplayList& list);
};

}  // namespace engine::f
