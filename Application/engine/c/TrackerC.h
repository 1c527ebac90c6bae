// Engine C's tracker: the third family's core with engine C's pairing.
#pragma once
#include <cstdint>

#include "engine/c/PoliciesC.h"

namespace engine::c {

// The first and the last stage of a frame.
void AgeTracksC(EngineState& s);
void UpdateTracksC(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

}  // namespace engine::c
