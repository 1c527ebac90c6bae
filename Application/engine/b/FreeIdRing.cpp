/*
 * Binds the shared ring templates to engine B's state, so its stages can call them as plain
 * functions.
 */
#include "engine/b/FreeIdRing.h"

#include "engine/stages/FreeIdRing.h"

namespace engine::b {

std::uint8_t TakeFreeIdRing(EngineState& s) { return TakeFreeIdRingOf(s); }
void FillFreeIdRing(EngineState& s) { FillFreeIdRingOf(s); }
std::uint8_t TakeFreeId(EngineState& s) { return TakeFreeIdOf(s); }
void ReturnFreeId(EngineState& s, std::uint8_t id) { ReturnFreeIdOf(s, id); }

}  // namespace engine::b
