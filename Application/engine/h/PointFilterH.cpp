// Engine H's point filter over the second family's path ring.
#include "engine/h/PoliciesH.h"
#include "engine/stages/PointFilterOf.h"

namespace engine {

// Both coordinates are narrowed to 16 bits before they enter the Track's path; the display list
// goes unused.
void FilterH::Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList*) {
  AppendPathPoint(Low16(x), Low16(y), t, a);
}

void FilterTrack(EngineStateH& s, TrackH& t, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter<FilterH>(s.core, CoreFilterDistances(s.core, static_cast<std::int16_t>(s.core.halfUnit)), t, image, list)
      .Run();
}

void SetOutputPoint(TrackH& t, EngineArena& a) {
  // HasIconGroup is false for every Track here, so the flag depends on the touch id alone.
  SetOutputPointOf(t, t.head.id != kNoTouchId && !FilterH::HasIconGroup(t), a);
}

}  // namespace engine
