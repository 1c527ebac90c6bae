// Engine C's records: its state (the shared core, then its own fields) and
// its zone cells.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/EngineState.h"

namespace engine::c {

#pragma pack(push, 1)
struct ZoneCellC {
  Le<std::uint16_t> countdown;  // ms
  std::uint8_t pad[2];
  LeRef<std::uint8_t> columnFlag, rowFlag;
  Le<std::uint32_t> record;      // image offset of its 32-byte record
  LeRef<ZoneCellC> scannedNext;  // the frame's list of scanned cells
};

// The core holds the geometry, the frame clock, the configuration, the unit
// constants and the lists; engine C's own fields follow it.
struct EngineState {
  EngineStateCore core;
  // The active rectangle shrunk by 15u on every side.
  Le<std::int16_t> innerY1, innerY2, innerX1, innerX2;
  Le<std::uint8_t> ringRead, ringFree;
  Le<std::uint8_t> zoneCellCount;
  Le<std::uint16_t> statusHoldOff, zoneHoldOff;  // ms
  Le<std::uint8_t> steppingIndex, fullScan, statusState;
  Le<std::uint32_t> resultZoneMask[4];    // what the engine asks the device to scan
  Le<std::uint32_t> incomingZoneMask[4];  // what the device scanned
  Le<std::int16_t> wideningLimit;         // u/2
  Le<std::int16_t> fourUnit;
  Le<std::int16_t> pathStartRadius, pathSpeedLimit, pathGainStep, pathDeadZone, pathIntermediate;
  Le<std::int16_t> stillDistance, releaseDistance, calAreaMargin;
  Le<std::uint8_t> quickDown;
  LeRef<std::uint8_t> ring;  // none when it did not fit
  LeRef<CalAreaB> calAreas;
  LeRef<ZoneCellC> scannedCells;
};
#pragma pack(pop)
static_assert(sizeof(ZoneCellC) == 20);
static_assert(offsetof(ZoneCellC, columnFlag) == 4);
static_assert(offsetof(ZoneCellC, record) == 12);
static_assert(offsetof(EngineState, core) == 0);
static_assert(offsetof(EngineState, resultZoneMask) == sizeof(EngineStateCore) + 18);
static_assert(sizeof(EngineState) == sizeof(EngineStateCore) + 83);

}  // namespace engine::c
