// Engine D, series type 6: the large handle, 8-bit readings, the long-form
// scan groups with their level bytes, and a frame exchange that takes the
// scan mode and zone mask the device used and leaves the ones it asks for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/TrackRecord.h"
#include "engine/d/StateD.h"
#include "engine/d/TrackD.h"

namespace drawing {
class DisplayList;
}

namespace engine::d {

struct EngineD {
  using State = EngineState;
  using Handle = EngineHandleLarge;
  using Track = TrackD;
  using Group = ScanGroupD;
  static EngineStateCore& Core(State& s) { return s.core; }
  static constexpr std::int32_t kTrackSize = 204;
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kResetReadsHandle = false;
  static constexpr bool kFeedsFrames = true;
  static constexpr bool kHasBeamStates = false;
  static constexpr bool kHasTrackValues = true;
  static constexpr bool kKeepsFramesAfterNoRoom = false;
  static constexpr bool kRefillsFreeIds = false;
  static constexpr bool kShadowsDraw = false;
  static constexpr bool kAnswersFromFreeIds = false;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr bool kHasZoneStatus = true;
  static constexpr std::int64_t kMaxZoneCells = 128;

  // The entry points and creation steps every engine has.
#include "engine/stages/EngineEntryPoints.inl"
  // ProcessFrame: 105 when no TouchCandidate is left, else 0.
  static void Reset(State& s);
  static std::uint8_t FeedFrame(Handle& h);

  static std::uint8_t TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }
  static std::uint8_t TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }
  static bool AcceptsKind(std::uint8_t kind) { return kind <= 7 || kind == 10; }
  static void SetOpenEnds(ScanGroupD& g, bool firstOfAxis, const LongGroupEnds& ends, const EngineStateCore& s);

  // A TouchRect in logical units into device units; an edge at the logical
  // border reaches half the size beyond it.
  static void ConvertTouchRect(TouchRectAreaD& area, const std::uint8_t* touchRect, const EngineStateCore& s);
  // The near CalArea for (x, y), its mapped point blended with near rivals.
  static CalAreaB* FindCalArea(State& s, std::int32_t x, std::int32_t y);
  // The icon entry a new Track at (x, y) lands on; group and icon numbers
  // from 1, 255 for the group when outside.
  static const std::uint8_t* LocateIcon(State& s, std::int32_t x, std::int32_t y, const std::uint8_t* params,
                                        std::uint8_t& group, std::uint8_t& icon);

  static void TakeDeviceStatus(State& s, const EngineFrame& fresh);
  static void WriteAnswer(State& s, EngineFrame& retired);

  static void DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void AssignIds(State& s);
  // The next id round robin that no Track holds; 0 when all are held.
  static std::uint8_t AllocateId(State& s);
  // Touch-down and lift of a Track after the assignment; without a candidate
  // the frame's Shadows decide whether a touch ends at once.
  static void UpdateTrackState(State& s, TrackD& t, bool matched, bool anyShadow);
  // Its kept Polygons, rings and the Track back to the arena.
  static void FreeTrack(State& s, TrackD& t);
  // The host's touch view of D's Tracks, in list order.
  static std::size_t TrackValues(const State& s, std::span<TrackValue> out);
  static std::uint8_t TrackBeams(State& s, const std::uint8_t* image);
  static void ExtractShadows(State& s, const std::uint8_t* image);
  static void BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list, const std::uint8_t* params);
  static void UpdateZoneStatus(State& s, const std::uint8_t* image);
  // Level 4: the zone cells; level 2 or more: the touch rectangles.
  static void DrawZoneCells(const State& s, const std::uint8_t* image, drawing::DisplayList& list);
  static void DrawTouchRects(State& s, drawing::DisplayList& list);
};

}  // namespace engine::d
