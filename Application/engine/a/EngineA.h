// Engine A: the reference engine of series types 1 and 2.
#pragma once
#include <cstdint>

#include "engine/a/StateA.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/TrackRecord.h"
#include "engine/kernel/EngineTypes.h"

namespace engine {

struct ScanGroup;

struct EngineA {
  using Group = ScanGroup;
  // A beam a second group lists again is taken.
  static constexpr bool kRefusesBeamsNamedTwice = false;
  using State = EngineStateA;
  using Handle = EngineHandleLarge;
  using Track = TrackA;
  // The shared fields the stages read: the core at the state's start.
  static EngineStateCore& Core(State& s) { return s.core; }
  static auto& IconGroups(State& s) { return s.iconGroups; }
  static auto& HighestGroupLevel(State& s) { return s.highestGroupLevel; }
  static constexpr std::int32_t kTrackSize = 68;
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kResetReadsHandle = false;
  static constexpr bool kFeedsFrames = true;
  static constexpr bool kHasBeamStates = false;
  static constexpr bool kHasTrackValues = false;
  static constexpr bool kKeepsFramesAfterNoRoom = false;
  static constexpr bool kRefillsFreeIds = false;
  static constexpr bool kShadowsDraw = false;
  static constexpr bool kAnswersFromFreeIds = false;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr bool kHasZoneStatus = true;
  static constexpr bool kRefusesLongGroups = true;
  static constexpr bool kKeepsHighestLevel = true;
  static constexpr bool kHasIconGroups = true;

  // The entry points and creation steps every engine has.
#include "engine/stages/EngineEntryPoints.inl"
  static void Reset(State& s);
  static std::uint8_t FeedFrame(Handle& h);

  // Creation steps.
  static std::uint8_t TakeStateExtras(Handle& h, EngineArena& a);
  static std::uint8_t TakeFrameExtras(Handle& h, State& s, EngineArena& a);
  static std::uint8_t ApplyParams(Handle& h, State& s);

  // Frame exchange.
  static void TakeDeviceStatus(State& s, const EngineFrame& fresh);
  static void WriteAnswer(State& s, EngineFrame& retired);
  // Tracks in states 0 and 1 go to 255, state 2 to 7.
  static void ResetTrackStates(State& s);
  // The shadow stage leaves out a group this frame.
  static bool SkipsGroup(const State& s, const ScanGroup& g);
  // Table-driven length of (dx, dy).
  static std::int16_t VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image);

  // Stages of ProcessFrame, in order.
  static void DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static std::uint8_t TrackBeams(State& s, const std::uint8_t* image);
  static void ExtractShadows(State& s, const std::uint8_t* image);
  static void BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  // `params`: the handle's parameter block, for the icon lookup (engine A).
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list = nullptr,
                           const std::uint8_t* params = nullptr);
  static void UpdateZoneStatus(State& s, const std::uint8_t* image);
};

}  // namespace engine
