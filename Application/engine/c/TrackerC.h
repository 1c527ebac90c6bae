// Engine C's tracker: the third family's core with engine C's pairing.
#pragma once
#include <cstdint>

#include "engine/c/PoliciesC.h"

namespace engine::c {

// The first and the last stage of a frame.
void AgeTracksC(EngineState& s);
void UpdateTracksC(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

// Each Track in states 0 to 6 left without a TouchCandidate looks for one
// rebuilt from the raw Shadows around its last box: a crossing of both axes
// near it, else a strong Candidate of one axis alone close enough; the new
// TouchCandidate goes to the head of the list, matched to the Track.
void RelocateTracks(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

// The beams of every used Shadow's run and three on each side (within the
// group) wait: counter 0, the hold bit, so their reference rises slowly.
void MarkTouchedBeams(EngineState& s, const std::uint8_t* image);

}  // namespace engine::c
