// Engine F's records: its state (the shared core, then its own derived
// constants and configuration) over the second family's 76-byte groups.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/ScanSections.h"

namespace engine::f {

using ScanGroup = engine::WideningGroup;

#pragma pack(push, 1)
// The core holds the geometry, the frame clock, the hold-off of the beam
// reset, MinSize (minArea) and MaxSize (maxArea), the blocking level
// (detectionLevel), the option timer (deadContactTime, -1 when unset), the
// half unit, 2u^2 and the CalRect margin 3u; engine F's own fields follow.
struct EngineState {
  EngineStateCore core;
  Le<std::uint16_t> minShadowWidth;  // g + u - 2(u/2)
  Le<std::uint16_t> shadowWidening;  // u/2
  Le<std::uint16_t> minSizeLimit;
  Le<std::uint32_t> maxSizeLimit;
  Le<std::uint16_t> pieceMinWidth;                      // u/2: the narrowest crossing piece
  Le<std::uint32_t> pieceArea;                          // (3u/2) x 3u
  Le<std::uint16_t> hundredUnit;                        // 100u/d
  Le<std::uint32_t> thousandUnit;                       // 1000u/d
  Le<std::uint32_t> resolveNearSq;                      // (200u/d)^2
  Le<std::uint32_t> resolveFarSq;                       // (800u/d)^2
  Le<std::uint32_t> tapFarSq;                           // (300u/d)^2
  Le<std::uint32_t> tapNearSq;                          // (100u/d)^2
  Le<std::uint32_t> halfUnitSq;                         // (u/2)^2
  Le<std::uint32_t> trackNearSq;                        // (200u/d)^2
  Le<std::int32_t> tapGate;                             // (100u/d)^2; 0 with flag 0x1000000
  Le<std::uint8_t> stepByte;                            // parameter byte 24 as read
  Le<std::uint16_t> outputNear, outputFar;              // 100u/d each
  Le<std::uint16_t> outputStep;                         // 30u/d
  Le<std::uint32_t> outputNearSq;                       // (100u/d)^2
  Le<std::int32_t> outputSpeed;                         // (9000u/d) x 32 / 1000
  Le<std::uint16_t> outputSlow;                         // (2000u/d) x 32 / 1000
  Le<std::uint16_t> outputTwoThirds;                    // 2u/3
  Le<std::int16_t> innerY0, innerY1, innerX0, innerX1;  // the active area shrunk by u/2
  Le<std::int16_t> tapX, tapY;
  Le<std::uint16_t> tapHoldOff;
  LeRef<CalAreaB> calAreas;  // newest first; nothing reads them
};
#pragma pack(pop)

static_assert(offsetof(EngineState, core) == 0);
static_assert(sizeof(EngineState) == sizeof(EngineStateCore) + 87);

}  // namespace engine::f
