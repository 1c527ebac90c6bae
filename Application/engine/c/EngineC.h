// Engine C, series type 4: the large handle, 8-bit readings, the long-form
// scan groups and a frame exchange that takes the zone mask the device
// scanned and leaves the scan mode and zone mask it asks for next.
#pragma once
#include <cstdint>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/FrameSteps.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/TrackRecord.h"
#include "engine/c/StateC.h"

namespace engine::c {

struct EngineC {
  using Group = LongScanGroup;
  using State = EngineState;
  using Handle = EngineHandleLarge;
  using Track = TrackH;
  static EngineStateCore& Core(State& s) { return s.core; }
  static constexpr std::int32_t kTrackSize = 64;
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kKeepsFramesAfterNoRoom = false;
  static constexpr bool kRefillsFreeIds = true;
  static constexpr bool kShadowsDraw = false;
  static constexpr bool kAnswersFromFreeIds = true;
  // Reset refills the ring from the handle's maximum touches.
  static constexpr bool kResetReadsHandle = true;
  static constexpr bool kFeedsFrames = true;
  static constexpr bool kHasBeamStates = false;
  static constexpr bool kHasTrackValues = false;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr bool kHasZoneStatus = true;

  // The entry points and creation steps every engine has.
#include "engine/stages/EngineEntryPoints.inl"
  // ProcessFrame: 105 while no touch id is in use, else 0.
  static void Reset(Handle& h);
  static std::uint8_t FeedFrame(Handle& h);
  // The arena back to its creation marks and every constant from u and d.
  static void DeriveConstants(State& s);
  static void RefillFreeIds(State& s);

  static std::uint8_t TakeStateExtras(Handle& h, EngineArena& a);
  static std::uint8_t ParseZoneGrid(const std::uint8_t* body, std::int32_t length, std::uint32_t bodyOffset, State& s);
  static std::uint8_t TakeFrameExtras(Handle& h, State& s, EngineArena& a);
  // The long-form groups: kinds 0 to 7 and 10; open ends past the first
  // group of an axis, not for kinds 1 and 4.
  static bool AcceptsKind(std::uint8_t kind);
  static void SetOpenEnds(LongScanGroup& g, bool firstOfAxis, const LongGroupEnds& ends, const EngineStateCore& s);

  static void TakeDeviceStatus(State& s, const EngineFrame& fresh);
  static void WriteAnswer(State& s, EngineFrame& retired);

  // The frame's stages, in the order ProcessFrame runs them.
  static void DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static std::uint8_t TrackBeams(State& s, const std::uint8_t* image);
  static void ExtractShadows(State& s, const std::uint8_t* image);
  // Within the frame's allowance of steps (StepsC.h), or the steps given.
  static void BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list, const std::uint8_t* params);
  static void UpdateZoneStatus(State& s, const std::uint8_t* image);
  static std::uint8_t FrameResult(const State& s);

  // Level 4: the zone cells the device scanned or the engine asks for.
  static void DrawZoneCells(const State& s, const std::uint8_t* image, drawing::DisplayList& list);
  // Level 2 or more: each Track's cross and its trace.
  static void DrawTracks(State& s, drawing::DisplayList& list);
  // Table-driven length of (dx, dy), the third family's form.
  static std::int16_t VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image);
};

}  // namespace engine::c
