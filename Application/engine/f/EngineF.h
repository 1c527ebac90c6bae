// Engine F, series type 9: the small handle with a four-byte section-2 head,
// 8-bit readings, the second family's 76-byte groups and its own derived
// constants; every frame answers 105.
#pragma once
#include <cstdint>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/TrackRecord.h"
#include "engine/f/StateF.h"

namespace drawing {
class DisplayList;
}

namespace engine::f {

struct EngineF {
  using State = EngineState;
  using Handle = EngineHandleSmall;
  using Track = TrackH;
  static EngineStateCore& Core(State& s) { return s.core; }
  static constexpr std::int32_t kTrackSize = 124;
  // A Create whose Configure ran out of room returns 5 with the frames as made.
  static constexpr bool kKeepsFramesAfterNoRoom = true;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr bool kHasZoneStatus = false;

  static std::uint8_t Create(Handle& h, std::uint8_t* buffer, std::int32_t size);
  // Reset, then the parameter block: 0, 5, 101, 102, 103.
  static std::uint8_t Configure(Handle& h);
  // The arena back to its creation marks and every constant from u, d and g.
  static void Reset(State& s);
  static void ResetFrames(Handle& h);
  // Always 105.
  static std::uint8_t ProcessFrame(Handle& h, drawing::DisplayList* list);
  static std::uint8_t ApplyParams(Handle& h, State& s);

  static std::uint8_t TakeStateExtras(Handle& h, EngineArena& a);
  static std::uint8_t ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s);
  static std::uint8_t ParseGeometry(const std::uint8_t* head, std::int32_t length, State& s);
  static std::uint8_t ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length, State& s);
  static std::uint8_t ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset, State& s);
  static std::uint8_t TakeFrameExtras(Handle& h, State& s, EngineArena& a);
  static void ResetFrameStatus(State& s, EngineFrame& f);
  // Every beam word unstable; the Tracks' states as the beam reset leaves them.
  static void ResetBeams(State& s);
  static void TrackBeams(State& s, const std::uint8_t* image);

  // Direction of (dx, dy) through the pattern's angle-index table.
  static std::uint16_t ComputeAngle(std::int32_t dx, std::int32_t dy, const std::uint8_t* angleTable);
  // At detail level 4 a cross of arm 11 at (x, y).
  static void DrawCross(std::int32_t x, std::int32_t y, drawing::DisplayList& list);
};

}  // namespace engine::f
