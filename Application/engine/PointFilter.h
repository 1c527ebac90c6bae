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

#pragma pack(push, 1)
// The point filter's block (Track-sized, from the Track-sized free list).
// While moving, sx/sy hold the previous point Q instead of the settle sums,
// and n is a speed instead of the settle count.
struct FilterBlock {
  Le<std::int16_t> ax, ay;  // first smoothing stage
  Le<std::int16_t> bx, by;  // second smoothing stage
  Le<std::int16_t> ex, ey;  // extrapolated point
  Le<std::uint16_t> limit;  // step limit Lm
  Le<std::int32_t> n;
  Le<std::int32_t> sx, sy;
  Le<std::int16_t> px, py;  // position
  Le<std::int16_t> tx, ty;  // target
  Le<std::int16_t> ox, oy;  // previous output
  Le<std::uint32_t> tau;    // ms settling or since the last pull
  Le<std::uint8_t> moving;
};
#pragma pack(pop)
static_assert(sizeof(FilterBlock) <= 64, "a filter block lives in a Track-sized block of either engine");

// Engine A's path appending: a new ring is one cell linked to itself; at
// detail level 2 or more the point also goes to the Track's TouchTrace (key:
// the Track record) as a TraceOutlinePoint. No room in the arena: no point.
void AppendPathPointA(TrackA& t, std::int16_t x, std::int16_t y, EngineArena& a, drawing::DisplayList* list);

// Ring upkeep for AgeTracks and the freeing of a Track.
void FreePath(LeRef<PolygonVertex>& path, EngineArena& a);
void TrimPathToNewest(LeRef<PolygonVertex>& path, EngineArena& a);
void FreeFilter(LeRef<FilterBlock>& filter, EngineArena& a);

// The first ReleasedPoint of the state's list near (x, y), or none.
Ref<ReleasedPoint> ReleasedPointNear(EngineStateCore& s, std::int32_t x, std::int32_t y);

// Steps 1-4 of the filter for one Track, after its classification; `image`
// for the vector lengths.
void FilterTrack(EngineStateA& s, TrackA& t, const std::uint8_t* image, drawing::DisplayList* list);
void FilterTrack(EngineStateH& s, TrackH& t, const std::uint8_t* image, drawing::DisplayList* list);

// Step 5: the path cell a Track reports this frame (pairsOrOutput), or none.
void SetOutputPoint(TrackA& t, EngineArena& a);
void SetOutputPoint(TrackH& t, EngineArena& a);

}  // namespace engine
