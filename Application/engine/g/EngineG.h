// Engine G, series type 7: the large handle, 8-bit readings, the short-form
// scan groups, and a frame exchange through the status word: the device
// reports the scan level and zone cells it scanned, the engine answers with
// the ones it wants. Every frame answers 105.
#pragma once
#include <cstdint>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/TrackRecord.h"
#include "engine/g/StateG.h"

namespace drawing {
class DisplayList;
}

namespace engine::g {

struct EngineG {
  using State = EngineState;
  using Handle = EngineHandleLarge;
  using Track = TrackH;
  using Group = ScanGroupG;
  static EngineStateCore& Core(State& s) { return s.core; }
  static auto& HighestGroupLevel(State& s) { return s.maxGroupLevel; }
  static constexpr std::int32_t kTrackSize = 132;
  static constexpr std::uint8_t kNoCandidate = result::kNoCandidateA;
  static constexpr std::int64_t kMaxZoneCells = 28;  // the status word's zone bits
  // The short form only; a beam in two groups is refused, as the sensor model does.
  static constexpr bool kRefusesLongGroups = true;
  static constexpr bool kKeepsHighestLevel = true;
  static constexpr bool kRefusesBeamsNamedTwice = true;

  static std::uint8_t Create(Handle& h, std::uint8_t* buffer, std::int32_t size);
  // Reset, then the parameter block: 0, 5, 101, 102, 103.
  static std::uint8_t Configure(Handle& h);
  // The arena back to its creation marks, the defaults and every constant from u and d.
  static void Reset(State& s);
  static std::uint8_t FeedFrame(Handle& h);
  // Always 105.
  static std::uint8_t ProcessFrame(Handle& h, drawing::DisplayList* list);
  static void ResetFrames(Handle& h);

  static std::uint8_t TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }
  static std::uint8_t TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }
  static std::uint8_t ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s);
  static std::uint8_t ParseGeometry(const std::uint8_t* head, std::int32_t length, State& s);
  static std::uint8_t ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length, State& s);
  static std::uint8_t ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset, State& s);

  // A TouchRect in logical units into device units over the touch area.
  static void ConvertTouchRect(TouchRectAreaG& area, const std::uint8_t* touchRect, const EngineStateCore& s);

  // The frame exchange: the level and zones the device scanned from the
  // fresh frame; the engine's own into the retired one.
  static void TakeDeviceStatus(State& s, const EngineFrame& fresh);
  static void WriteAnswer(State& s, EngineFrame& retired);
  static void ResetFrameStatus(State& s, EngineFrame& f);
  // Every beam word unstable, the exchange idle, the cells' hits 0, the
  // Tracks as the beam reset leaves them.
  static void ResetBeams(State& s);
  static void TrackBeams(State& s, const std::uint8_t* image);
  // Whether the device scanned every cell of the grid this frame.
  static bool ScannedAllCells(const State& s);

  // Level 4: the cells the device scanned; level 2 or more: the touch rectangles.
  static void DrawZoneCells(const State& s, const std::uint8_t* image, drawing::DisplayList& list);
  static void DrawTouchRects(State& s, drawing::DisplayList& list);
};

}  // namespace engine::g
