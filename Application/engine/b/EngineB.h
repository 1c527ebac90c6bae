// Engine B, series type 5: the small handle, 16-bit readings and a state of
// its own after the shared core. The routines of its family that engine H
// shares are the stages' (Tracker.h, PointFilter.h, EngineParams.h).
#pragma once
#include <cstdint>

#include "engine/stages/EngineAccess.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/b/EngineStateB.h"

namespace engine::b {

struct EngineB {
  using State = EngineState;
  using Handle = EngineHandleSmall;
  using Track = TrackH;
  // The shared fields the stages read: the core at the state's start.
  static EngineStateCore& Core(State& s) { return s.core; }
  static constexpr std::int32_t kTrackSize = 64;
  static constexpr bool kRefillsFreeIds = false;
  static constexpr bool kShadowsDraw = false;
  static constexpr bool kAnswersFromFreeIds = true;
  static constexpr std::uint32_t kBytesPerReading = 2;
  static constexpr std::uint32_t kWordStride = sizeof(WideBeamWord);
  // Reset refills the ring from the handle's maximum touches.
  static constexpr bool kResetReadsHandle = true;
  static constexpr bool kFeedsFrames = false;
  static constexpr bool kHasBeamStates = true;
  static constexpr bool kHasTrackValues = false;
  // A Create whose Configure ran out of room returns 5 with the frames as made.
  static constexpr bool kKeepsFramesAfterNoRoom = true;

  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr bool kHasZoneStatus = false;

  // The entry points and creation steps every engine has.
#include "engine/stages/EngineEntryPoints.inl"
  // ProcessFrame: 105 while no touch id is in use, else 0.
  static void Reset(Handle& h);
  // The arena back to its creation marks and every constant from u and d.
  static void DeriveConstants(State& s);

  static std::uint8_t TakeStateExtras(Handle& h, EngineArena& a);
  static std::uint8_t TakeFrameExtras(Handle& h, State& s, EngineArena& a);

  // The frame's stages, in the order ProcessFrame runs them.
  static void DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static std::uint8_t TrackBeams(State& s, const std::uint8_t* image);
  static void ExtractShadows(State& s, const std::uint8_t* image);
  static void BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list, const std::uint8_t* params);
  static std::uint8_t FrameResult(const State& s);
  // Table-driven length of (dx, dy), the second family's form.
  static std::int16_t VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image);

  // What the host reads: the geometry with the frame length in bytes, and
  // the beam words at their 6-byte stride.
  static EngineGeometry Geometry(const State& s);
  static BeamStates BeamStatesOf(State& s);
};

// Whether the optional cluster block at `at` of the group block is sound:
// every cluster inside the block, every offset before the cluster block and
// at a beam entry of an index below `beams`. Engine B keeps nothing of it.
bool ReadBeamClusterBlock(const std::uint8_t* data, std::int32_t length, std::int32_t at, std::uint32_t beams);

}  // namespace engine::b
