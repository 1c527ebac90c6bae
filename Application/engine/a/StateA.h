// Engine A's own records: its state after the shared core and its zone
// cells (its section-2 block records are the shared BlockRecord).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/stages/EngineState.h"

namespace engine {


inline constexpr int kMaxZoneCellsA = 28;

#pragma pack(push, 1)
struct EngineStateA {
  EngineStateCore core;
  Le<std::int16_t> activeTop, activeBottom, activeLeft, activeRight;
  Le<std::int16_t> innerYMin, innerYMax, innerXMin, innerXMax;
  Le<std::uint8_t> statusHoldOff;
  Le<std::uint16_t> levelHoldOff, zoneTimer;
  Le<std::uint32_t> highestGroupLevel;
  Le<std::uint32_t> requestedScanLevel, ownZoneMask, statusWord, deviceScanLevel, deviceZoneMask;
  LeRef<IconGroup> iconGroups;
  Le<std::int32_t> sixtyUnitPerD, hundredTwentyUnitPerD;
};


struct ZoneCellA {
  Le<std::uint32_t> mask;  // 2 << k
  LeRef<std::uint8_t> columnFlag, rowFlag;
  Le<std::uint16_t> countdown;
  Le<std::int16_t> left, top, right, bottom;
};
#pragma pack(pop)
static_assert(offsetof(EngineStateA, core) == 0);
static_assert(sizeof(EngineStateA) == sizeof(EngineStateCore) + 57);
static_assert(sizeof(ZoneCellA) == 22);

// The stages that take the shared core hand it back to the engine's policy,
// which reads its own fields: the core is the state's first member.
inline EngineStateA& StateOfA(EngineStateCore& s) { return reinterpret_cast<EngineStateA&>(s); }
inline const EngineStateA& StateOfA(const EngineStateCore& s) { return reinterpret_cast<const EngineStateA&>(s); }

}  // namespace engine
