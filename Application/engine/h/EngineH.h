// Engine H: engine A's design for series type 8, with its own state layout.
#pragma once
#include <cstdint>

#include "engine/h/StateH.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/TrackRecord.h"
#include "engine/kernel/EngineTypes.h"

namespace engine {

struct ScanGroup;

struct EngineH {
  using Group = ScanGroup;
  // A beam a second group lists again is taken.
  static constexpr bool kRefusesBeamsNamedTwice = false;
  using State = EngineStateH;
  using Handle = EngineHandleH;
  using Track = TrackH;
  // The shared fields the stages read: the core at the state's start.
  static EngineStateCore& Core(State& s) { return s.core; }
  static constexpr std::int32_t kTrackSize = 64;
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kResetReadsHandle = false;
  static constexpr bool kFeedsFrames = true;
  static constexpr bool kHasBeamStates = false;
  static constexpr bool kHasTrackValues = false;
  static constexpr bool kKeepsFramesAfterNoRoom = false;
  static constexpr bool kRefillsFreeIds = false;
  static constexpr bool kShadowsDraw = false;
  static constexpr bool kAnswersFromFreeIds = false;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateH;
  static constexpr bool kHasZoneStatus = false;
  static constexpr bool kRefusesLongGroups = false;
  static constexpr bool kKeepsHighestLevel = false;
  static constexpr bool kHasIconGroups = false;
  static constexpr std::uint32_t kBlockSize = 64;

  // The entry points and creation steps every engine has.
#include "engine/stages/EngineEntryPoints.inl"
  static void Reset(State& s);
  static std::uint8_t FeedFrame(Handle& h);

  static std::uint8_t TakeStateExtras(Handle& h, EngineArena& a);
  static std::uint8_t ParseZoneGrid(const std::uint8_t* block, std::int32_t length, std::uint32_t blockOffset,
                                    State& s);
  static std::uint8_t TakeFrameExtras(Handle& h, State& s, EngineArena& a);
  static std::uint8_t ApplyParams(Handle& h, State& s);

  static void TakeDeviceStatus(State& s, const EngineFrame& fresh);
  static void WriteAnswer(State& s, EngineFrame& retired);
  // Tracks in states 0 and 1 go to 255, state 2 to 7.
  static void ResetTrackStates(State& s);
  // The shadow stage leaves out a group this frame.
  static bool SkipsGroup(const State& s, const ScanGroup& g);
  // Table-driven length of (dx, dy).
  static std::int16_t VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image);

  static void DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static std::uint8_t TrackBeams(State& s, const std::uint8_t* image);
  static void ExtractShadows(State& s, const std::uint8_t* image);
  static void BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  // `params`: the handle's parameter block, for the icon lookup (engine A).
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list = nullptr,
                           const std::uint8_t* params = nullptr);
};

}  // namespace engine
