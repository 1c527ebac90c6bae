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
  static constexpr bool kKeepsFramesAfterNoRoom = false;
  static constexpr bool kRefillsFreeIds = false;
  static constexpr bool kShadowsDraw = false;
  static constexpr bool kAnswersFromFreeIds = false;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr bool kHasZoneStatus = true;
  static constexpr bool kRefusesLongGroups = true;
  static constexpr bool kKeepsHighestLevel = true;
  static constexpr bool kHasIconGroups = true;

  // The contract.
  static std::uint8_t Create(Handle& h, std::uint8_t* buffer, std::int32_t size);
  static std::uint8_t Configure(Handle& h);
  static void Reset(State& s);
  static std::uint8_t FeedFrame(Handle& h);
  static std::uint8_t ProcessFrame(Handle& h, drawing::DisplayList* list);
  static void ResetFrames(Handle& h);

  // Creation steps.
  static std::uint8_t TakeStateExtras(Handle& h, EngineArena& a);
  static std::uint8_t ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s);
  static std::uint8_t ParseGeometry(const std::uint8_t* head, std::int32_t length, State& s);
  static std::uint8_t ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length, State& s);
  static std::uint8_t ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset, State& s);
  static std::uint8_t TakeFrameExtras(Handle& h, State& s, EngineArena& a);
  static std::uint8_t ApplyParams(Handle& h, State& s);

  // Frame exchange.
  static void TakeDeviceStatus(State& s, const EngineFrame& fresh);
  static void WriteAnswer(State& s, EngineFrame& retired);
  static void ResetFrameStatus(State& s, EngineFrame& f);
  static void ResetBeams(State& s);
  // Tracks in states 0 and 1 go to 255, state 2 to 7.
  static void ResetTrackStates(State& s);
  // The shadow stage leaves out a group this frame.
  static bool SkipsGroup(const State& s, const ScanGroup& g);
  // Table-driven length of (dx, dy).
  static std::int16_t VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image);

  // Stages of ProcessFrame, in order.
  static void DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void AgeTracks(State& s);
  static std::uint8_t TrackBeams(State& s, const std::uint8_t* image);
  static void ExtractShadows(State& s, const std::uint8_t* image);
  static void BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  // `params`: the handle's parameter block, for the icon lookup (engine A).
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list = nullptr,
                           const std::uint8_t* params = nullptr);
  static void UpdateZoneStatus(State& s, const std::uint8_t* image);
};

}  // namespace engine
