#include "engine/EngineB.h"

#include "drawing/DisplayList.h"

namespace engine {

// Placeholders until the tracker lands.
void EngineB::DrawTrackLabels(EngineArena&, Ref<TrackH>, drawing::DisplayList&) {}
void EngineB::DrawTrackTargets(EngineArena&, Ref<TrackH>, drawing::DisplayList&) {}
void EngineB::AppendPathPoint(std::int16_t, std::int16_t, TrackH&, EngineArena&) {}

}  // namespace engine
