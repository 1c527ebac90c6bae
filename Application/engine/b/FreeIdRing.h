// The ring of free touch ids 1..N in the work buffer, N the state's maximum
// touches: taken at the read index, returned after the free ones.
#pragma once
#include <cstdint>

#include "engine/b/EngineStateB.h"
#include "engine/stages/FreeIdRing.h"

namespace engine::b {

using engine::kNoFreeId;

// The ring's N bytes at the frame mark, filled; 5 when they do not fit (the
// free count stays 0 and no touch gets an id). N = 0 takes nothing.
std::uint8_t TakeFreeIdRing(EngineState& s);
// Ids 1..N in order, read index 0, free count N; nothing without a ring.
void FillFreeIdRing(EngineState& s);
// The id at the read index; kNoFreeId when none is free.
std::uint8_t TakeFreeId(EngineState& s);
void ReturnFreeId(EngineState& s, std::uint8_t id);

}  // namespace engine::b
