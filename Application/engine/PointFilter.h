// The tracker's output side: each Track's path ring of points and the point
// filter that smooths the positions into it, for engines A and H.
#pragma once
#include <cstdint>

#include "engine/EngineState.h"
#include "engine/TrackRecord.h"

namespace drawing {
class DisplayList;
}

namespace engine {

// The point filter's block (Track-sized, from the Track-sized free list).
struct FilterBlock;

// Engine A's path appending: a new ring is one cell linked to itself; at
// detail level 2 or more the point also goes to the Track's TouchTrace as a
// TraceOutlinePoint. No room in the arena: no point.
void AppendPathPointA(TrackA& t, std::int16_t x, std::int16_t y, EngineArena& a, drawing::DisplayList* list);

// Ring upkeep for AgeTracks and the freeing of a Track.
void FreePath(LeRef<PolygonVertex>& path, EngineArena& a);
void TrimPathToNewest(LeRef<PolygonVertex>& path, EngineArena& a);
void FreeFilter(LeRef<FilterBlock>& filter, EngineArena& a);

// Steps 1-4 of the filter for one Track, after its classification; `image`
// for the vector lengths.
void FilterTrack(EngineStateA& s, TrackA& t, const std::uint8_t* image, drawing::DisplayList* list);
void FilterTrack(EngineStateH& s, TrackH& t, const std::uint8_t* image, drawing::DisplayList* list);

// Step 5: the path cell a Track reports this frame (pairsOrOutput), or none.
void SetOutputPoint(TrackA& t, EngineArena& a);
void SetOutputPoint(TrackH& t, EngineArena& a);

}  // namespace engine
