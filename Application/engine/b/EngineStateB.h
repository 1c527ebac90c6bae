// Engine B's records: its state (the shared core, then its own constants and
// the free-id ring), the 6-byte beam word and the scan-group record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/stages/EngineParams.h"
#include "engine/stages/EngineState.h"
#include "engine/kernel/Record.h"
#include "engine/kernel/ShadowPolygon.h"

namespace engine {
struct Shadow;
}

namespace engine::b {

// Engine B's Shadows carry the shared record's fields.
using engine::Shadow;

namespace beam_flag {
inline constexpr std::uint32_t kHasBeenBlocked = 0x80000000u;
inline constexpr std::uint32_t kBlocked = 0x40000000u;
inline constexpr std::uint32_t kUnstable = 0x20000000u;
inline constexpr std::uint32_t kUngrouped = 0x10000000u;
inline constexpr std::uint32_t kNearShadow = 0x08000000u;
inline constexpr std::uint32_t kFalling = 0x01000000u;
}  // namespace beam_flag

#pragma pack(push, 1)
// Reference level in bits 0-15, counter in 16-23, flags in 24-31; the view
// reads the word alone.
struct WideBeamWord {
  Le<std::uint32_t> word;
  Le<std::uint16_t> releaseLevel;
};

struct ScanGroup {
  Le<std::uint16_t> pitch;
  Le<std::uint16_t> beamWidth;
  Le<std::uint16_t> halfWidth;
  Le<std::int16_t> start1, start2;
  Le<std::uint8_t> flags, kind;
  Le<std::uint8_t> lowEdge, highEdge;
  Le<std::int16_t> lowWidening, highWidening;
  Le<std::uint16_t> shadowCount, solidCount;
  std::uint8_t pad[2];
  Le<std::uint32_t> firstRef, lastRef;  // image offsets of the beam entries
  LeRef<ShadowQuad> outline;
  LeRef<Shadow> firstShadow, lastShadow;
  LeRef<ScanGroup> next;          // same axis, in file order
  LeRef<ScanGroup> shadowedNext;  // the axis's shadowed-group list
  ShadowQuad outlineRecord;
};

// The shared core holds the geometry, the frame clock, the unit constants
// and the lists; engine B's own fields follow it.
struct EngineState {
  EngineStateCore core;
  Le<std::uint16_t> entryFloor;
  Le<std::uint32_t> entryCeiling;
  Le<std::uint16_t> tenUnit;
  Le<std::uint16_t> pathStartRadius, pathSpeedLimit, pathGainStep, pathDeadZone, pathIntermediate;
  Le<std::uint16_t> stillDistance, retouchDistance, calAreaMargin;
  Le<std::uint8_t> ringRead, ringFree;
  LeRef<std::uint8_t> ring;  // none when it did not fit
  LeRef<CalAreaB> calAreas;
  std::uint8_t pad[12];
};
#pragma pack(pop)

static_assert(sizeof(WideBeamWord) == 6);
static_assert(offsetof(WideBeamWord, releaseLevel) == 4);
static_assert(offsetof(ScanGroup, start1) == 6);
static_assert(offsetof(ScanGroup, flags) == 10);
static_assert(offsetof(ScanGroup, lowWidening) == 14);
static_assert(offsetof(ScanGroup, shadowCount) == 18);
static_assert(offsetof(ScanGroup, firstRef) == 24);
static_assert(offsetof(ScanGroup, outline) == 32);
static_assert(offsetof(ScanGroup, next) == 44);
static_assert(offsetof(ScanGroup, outlineRecord) == 52);
static_assert(sizeof(ScanGroup) == 52 + sizeof(ShadowQuad));
static_assert(offsetof(EngineState, core) == 0);
static_assert(offsetof(EngineState, entryFloor) == sizeof(EngineStateCore));
static_assert(offsetof(EngineState, tenUnit) == sizeof(EngineStateCore) + 6);
static_assert(offsetof(EngineState, stillDistance) == sizeof(EngineStateCore) + 18);
static_assert(offsetof(EngineState, ringRead) == sizeof(EngineStateCore) + 24);
static_assert(offsetof(EngineState, ring) == sizeof(EngineStateCore) + 26);
static_assert(offsetof(EngineState, calAreas) == sizeof(EngineStateCore) + 30);
static_assert(sizeof(EngineState) == 244);

// The core's group slots hold engine B's records.
inline Ref<ScanGroup> FirstGroup(const EngineState& s, int axis) {
  return Ref<ScanGroup>{s.core.firstGroup[axis].Off()};
}

}  // namespace engine::b
