/*
 * Empties the links between a Track and its path, filter block and reported point. The two Free
 * functions clear the caller's own reference, so calling them again changes nothing, and
 * SetOutputPoint stores 0, which stands for no path cell.
 */
#include "engine/PointFilter.h"

#include "drawing/DisplayList.h"
#include "engine/EngineB.h"

namespace engine {

// Placeholders until the filter lands: raw positions, no ring.
void AppendPathPointA(TrackA&, std::int16_t, std::int16_t, EngineArena&, drawing::DisplayList*) {}
void FreePath(LeRef<PolygonVertex>& path, EngineArena&) { path = Ref<PolygonVertex>{}; }
void TrimPathToNewest(LeRef<PolygonVertex>&, EngineArena&) {}
void FreeFilter(LeRef<FilterBlock>& filter, EngineArena&) { filter = Ref<FilterBlock>{}; }
void FilterTrack(EngineStateA&, TrackA&, const std::uint8_t*, drawing::DisplayList*) {}
void FilterTrack(EngineStateH&, TrackH&, const std::uint8_t*, drawing::DisplayList*) {}
void SetOutputPoint(TrackA& t, EngineArena&) { t.tail.pairsOrOutput = 0; }
void SetOutputPoint(TrackH& t, EngineArena&) { t.tail.pairsOrOutput = 0; }
void EngineB::AppendPathPoint(std::int16_t, std::int16_t, TrackH&, EngineArena&) {}

}  // namespace engine
