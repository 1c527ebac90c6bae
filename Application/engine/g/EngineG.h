// Engine G, series type 7: the large handle, 8-bit readings, the short-form
// scan groups, and a frame exchange through the status word: the device
// reports the scan level and zone cells it scanned, the engine answers with
// the ones it wants. Every frame answers 105.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/RingCandidates.h"
#include "engine/stages/TrackRecord.h"
#include "engine/g/StateG.h"
#include "engine/g/StepsG.h"
#include "engine/g/TrackG.h"

namespace drawing {
class DisplayList;
}

namespace engine::g {

struct ClusterG;

struct EngineG {
  using State = EngineState;
  using Handle = EngineHandleLarge;
  using Track = TrackG;
  using Group = ScanGroupG;
  static EngineStateCore& Core(State& s) { return s.core; }
  static auto& HighestGroupLevel(State& s) { return s.maxGroupLevel; }
  static constexpr std::int32_t kTrackSize = 132;
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kResetReadsHandle = false;
  static constexpr bool kFeedsFrames = true;
  static constexpr bool kHasBeamStates = false;
  static constexpr bool kHasTrackValues = true;
  static constexpr bool kKeepsFramesAfterNoRoom = false;
  static constexpr bool kRefillsFreeIds = false;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr std::int64_t kMaxZoneCells = 28;  // the status word's zone bits
  // The short form only; a beam in two groups is refused, as the sensor model does.
  static constexpr bool kRefusesLongGroups = true;
  static constexpr bool kKeepsHighestLevel = true;
  static constexpr bool kRefusesBeamsNamedTwice = true;

  // The entry points and creation steps every engine has.
#include "engine/stages/EngineEntryPoints.inl"
  // Configure: Reset, then the parameter block: 0, 5, 101, 102, 103. ProcessFrame:
  // always 105. ResetBeams: every beam word unstable, the exchange idle, the cells'
  // hits 0, the Tracks as the beam reset leaves them. AgeTracks, the first stage
  // of a frame: Tracks aged, released ones freed, positions predicted.
  // The arena back to its creation marks, the defaults and every constant from u and d.
  static void Reset(State& s);
  static std::uint8_t FeedFrame(Handle& h);

  static std::uint8_t TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }
  static std::uint8_t TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }

  // A TouchRect in logical units into device units over the touch area.
  static void ConvertTouchRect(TouchRectAreaG& area, const std::uint8_t* touchRect, const EngineStateCore& s);

  // The frame exchange: the level and zones the device scanned from the
  // fresh frame; the engine's own into the retired one.
  static void TakeDeviceStatus(State& s, const EngineFrame& fresh);
  static void WriteAnswer(State& s, EngineFrame& retired);
  static void TrackBeams(State& s, const std::uint8_t* image);
  // The beam reset's Tracks: states 0 and 1 dropped, 2 released.
  static void ResetTrackStates(State& s);
  // Its jump, kept Polygon, path and output rings, then the block itself.
  static void FreeTrack(State& s, TrackG& t);
  // A located centre (x, y) drawn toward the Track: pulled toward its current
  // position by (R - step) / 2R when the step is below R = PullRadius, then
  // blended with its prediction, (e c + w p) / (e + w), e the squared
  // distance between them and w = SmoothWeight. In place.
  static void SmoothTowardPrediction(std::int32_t step, std::int32_t& x, std::int32_t& y, const TrackG& t,
                                     const State& s);
  // How long a Track has moved slowly, after its velocity (vx, vy): it starts
  // with a frame below (60u/d)^2 (squared speed), ends above (120u/d)^2 and
  // grows by the frame interval in between, up to 0x7FFF.
  static std::uint16_t NextSlowTime(std::uint16_t slow, std::int32_t vx, std::int32_t vy, const State& s);
  // The pending jump and its kept Polygon given back; false without one.
  static bool DropJump(State& s, TrackG& t);
  // After the resolve stage, which hands over its Candidates: each Track to
  // its Candidates, shared ones split, new Tracks, the missed ones coasted
  // and their states stepped, the frame's top end dropped, then the ids.
  // The new Tracks spend from `steps`; without them, from a whole frame's
  // allowance.
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list,
                           Ref<ringcand::CandidateF> candidates, FrameSteps& steps);
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list,
                           Ref<ringcand::CandidateF> candidates);
  // A Track to its one Candidate: a jump record when it lies too far, the
  // jump confirmed (a new Track) or taken over, else the Candidate taken.
  static void UpdateFromCandidate(ringcand::CandidateF& c, TrackG& t, State& s, const std::uint8_t* image,
                                  drawing::DisplayList* list);
  // A Track of a cluster without a Candidate: coasted, then its state stepped.
  // Coasts with the other Tracks of its cluster k (none: alone), then the missed-frame state.
  static void MissTrack(TrackG& t, State& s, drawing::DisplayList* list, const ClusterG* k);
  // The frame's cluster holding t, or null.
  static const ClusterG* ClusterOf(State& s, const TrackG& t);
  // One more missed frame: an unconfirmed Track is dropped (a touching one
  // waits for its id), the others change state from the second miss on.
  static void StepMissedState(TrackG& t);
  // Touch ids within the touch rectangles' limits; a Track on an edge lies outside.
  static void AssignIds(State& s);
  // The last stage: each down Track's path into output points (its first
  // this frame in listOrRects), then the Tracks drawn.
  static void FilterPoints(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  // Level 2 or more: crosses at each Track's jump prediction, prediction and position.
  static void DrawTracks(State& s, drawing::DisplayList& list);
  // A Track without a Candidate (state below 7) moves with its cluster: its
  // jump given back (a miss), then to its prediction, or with n down
  // companions in a state below 7 to the mean of n times its position, their
  // last steps and its prediction. `companions(f)` calls f on each other
  // Track of the cluster; `append()` adds the path point before the Track's
  // time since the last update returns to 0.
  template <typename Companions, typename Append>
  static void CoastTrack(TrackG& t, State& s, Companions companions, Append append) {
    if (DropJump(s, t) && t.framesMissed < 255) t.framesMissed = static_cast<std::uint8_t>(t.framesMissed + 1);
    std::int32_t n = 0, sumX = 0, sumY = 0;
    companions([&](const TrackG& c) {
      if (&c == &t || c.state >= track_g::kReleased || (static_cast<std::uint32_t>(c.flags) & track_g::kTouching) == 0)
        return;
      ++n;
      sumX += c.currentX - c.previousX;
      sumY += c.currentY - c.previousY;
    });
    CoastPosition(t, n, sumX, sumY);
    append();
    t.sinceUpdate = 0;
  }
  static void CoastPosition(TrackG& t, std::int32_t n, std::int32_t sumX, std::int32_t sumY);
  // The host's view of the Tracks.
  static std::size_t TrackValues(const State& s, std::span<TrackValue> out);
  // Whether the device scanned every cell of the grid this frame.
  static bool ScannedAllCells(const State& s);

  // Level 4: the cells the device scanned; level 2 or more: the touch rectangles.
  static void DrawZoneCells(const State& s, const std::uint8_t* image, drawing::DisplayList& list);
  static void DrawTouchRects(State& s, drawing::DisplayList& list);
};

}  // namespace engine::g
