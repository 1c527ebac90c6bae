// Engine C's tracker: the third family's core with engine C's pairing.
#pragma once
#include <cstdint>

#include "engine/c/PoliciesC.h"

namespace engine::c {

// The first and the last stage of a frame.
void AgeTracksC(EngineState& s);
void UpdateTracksC(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

// The beams of every used Shadow's run and three on each side (within the
// group) wait: counter 0, the hold bit, so their reference rises slowly.
void MarkTouchedBeams(EngineState& s, const std::uint8_t* image);

}  // namespace engine::c
