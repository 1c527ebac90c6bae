// Engine H's own records: its state after the shared core and its zone cells.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/stages/EngineState.h"

namespace engine {

inline constexpr int kMaxZoneCellsH = 128;

#pragma pack(push, 1)
struct EngineStateH {
  EngineStateCore core;
  Le<std::int16_t> twentyUnit;
  Le<std::uint8_t> scanModeRequest, scanModeUsed;
  Le<std::uint32_t> resultZoneMask[4];
  Le<std::uint32_t> deviceZoneMask[4];
};

struct ZoneCellH {
  Le<std::uint16_t> countdown;
  LeRef<std::uint8_t> columnFlag, rowFlag;
  Le<std::uint32_t> record;  // image offset of its 32-byte record
};
#pragma pack(pop)
static_assert(offsetof(EngineStateH, core) == 0);
static_assert(sizeof(EngineStateH) == sizeof(EngineStateCore) + 36);
static_assert(sizeof(ZoneCellH) == 14);

// The stages that take the shared core hand it back to the engine's policy,
// which reads its own fields: the core is the state's first member.
inline EngineStateH& StateOfH(EngineStateCore& s) { return reinterpret_cast<EngineStateH&>(s); }
inline const EngineStateH& StateOfH(const EngineStateCore& s) { return reinterpret_cast<const EngineStateH&>(s); }

}  // namespace engine
