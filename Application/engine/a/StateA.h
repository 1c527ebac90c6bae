// Engine A's own records: its state after the shared core, its section-2
// block records and its zone cells.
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

// One section-2 block.
struct BlockRecord {
  Le<std::uint8_t> drive0, drive1, drive3, drive2;
  Le<std::uint16_t> beamCount;
  std::uint8_t pad[2];
  Le<std::uint32_t> attributes;  // image offsets of the two lists
  Le<std::uint32_t> codes;
  LeRef<std::uint32_t> extraWords;  // M + 1 words, when asked for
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
static_assert(sizeof(BlockRecord) == 20);
static_assert(offsetof(BlockRecord, attributes) == 8);
static_assert(sizeof(ZoneCellA) == 22);

// The stages that take the shared core hand it back to the engine's policy,
// which reads its own fields: the core is the state's first member.
inline EngineStateA& StateOfA(EngineStateCore& s) { return reinterpret_cast<EngineStateA&>(s); }
inline const EngineStateA& StateOfA(const EngineStateCore& s) { return reinterpret_cast<const EngineStateA&>(s); }

}  // namespace engine
