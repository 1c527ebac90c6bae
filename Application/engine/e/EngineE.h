// Engine E, series type 3: the small handle, 8-bit readings, engine B's
// section forms with its own group record, and the optional cluster block
// whose clusters re-learn their beams when they stay blocked.
#pragma once
#include <cstdint>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/TrackRecord.h"
#include "engine/e/StateE.h"

namespace engine::e {

inline constexpr std::uint32_t kClusterStateFlag = 0x00200000u;

struct EngineE {
  using State = EngineState;
  using Handle = EngineHandleSmall;
  using Track = TrackH;
  static EngineStateCore& Core(State& s) { return s.core; }
  static constexpr std::int32_t kTrackSize = 64;
  static constexpr std::uint32_t kBytesPerReading = 1;
  static constexpr bool kRefillsFreeIds = true;
  static constexpr bool kShadowsDraw = true;
  static constexpr bool kAnswersFromFreeIds = true;
  // Reset takes the maximum touches from the handle.
  static constexpr bool kResetReadsHandle = true;
  static constexpr bool kFeedsFrames = false;
  static constexpr bool kHasBeamStates = false;
  static constexpr bool kHasTrackValues = false;
  // A Create whose Configure ran out of room returns 5 with the frames as made.
  static constexpr bool kKeepsFramesAfterNoRoom = true;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr bool kHasZoneStatus = false;

  // The entry points and creation steps every engine has.
#include "engine/stages/EngineEntryPoints.inl"
  // Configure: the constants and the parameters, then the free-id ring for the
  // maximum they leave: 0, 5, 101, 102, 103. ProcessFrame: 105 while no touch id
  // is in use, else 0. ResetBeams: every beam word unstable; the Tracks' states as
  // the beam reset leaves them.
  static void Reset(Handle& h);
  // The arena back to its creation marks and every constant from u and d.
  static void DeriveConstants(State& s);
  static std::uint8_t ApplyParams(Handle& h, State& s);
  static void RefillFreeIds(State& s);

  static std::uint8_t TakeStateExtras(Handle& h, EngineArena& a);
  static std::uint8_t TakeFrameExtras(Handle& h, State& s, EngineArena& a);

  // The frame's stages, in the order ProcessFrame runs them.
  static void DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static std::uint8_t TrackBeams(State& s, const std::uint8_t* image);
  // ShadowsE.cpp; draws each listed group.
  static void ExtractShadows(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  // CandidatesE.cpp, the ghost stage included.
  static void BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list);
  static void UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list, const std::uint8_t* params);
  static std::uint8_t FrameResult(const State& s);

  // After the beam tracker: clusters blocked for several frames beside a
  // blocked same-kind neighbour make their beams re-learn.
  static void TestClusters(State& s, const std::uint8_t* image);
};

}  // namespace engine::e
