#include "engine/EngineB.h"

#include "drawing/DisplayList.h"

namespace engine {

// Placeholders until the tracker lands; AppendPathPoint lives with the path ring.
void EngineB::DrawTrackLabels(EngineArena&, Ref<TrackH>, drawing::DisplayList&) {}
void EngineB::DrawTrackTargets(EngineArena&, Ref<TrackH>, drawing::DisplayList&) {}

}  // namespace engine
