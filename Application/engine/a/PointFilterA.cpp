// Engine A's point filter and path ring.
#include "engine/a/PoliciesA.h"
#include "engine/stages/PointFilterOf.h"

namespace engine {

void FilterA::Append(TrackA& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list) {
  AppendPathPointA(t, Low16(x), Low16(y), a, list);
}

// The point joins the path before the display list is looked at, so the path is the same with or
// without drawing. When no cell is left, the trace gets no point either.
void AppendPathPointA(TrackA& t, std::int16_t x, std::int16_t y, EngineArena& a, drawing::DisplayList* list) {
  const std::uint32_t cell = TakeCell(a, x, y);
  if (cell == 0) return;
  LinkNewest(t.tail.path, cell, a);
  if (list != nullptr && list->detailLevel >= 2) {
    list->GetTouchTrace(&t, t.head.id, t.head.state);
    list->AddOutlinePoint(x, y);
  }
}

void FilterTrack(EngineStateA& s, TrackA& t, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter<FilterA>(s.core, CoreFilterDistances(s.core, static_cast<std::int16_t>(s.core.threeHalfUnit)), t, image, list)
      .Run();
}

// The flag passed on is true only for a track that has a touch id and lies on no icon group.
void SetOutputPoint(TrackA& t, EngineArena& a) {
  SetOutputPointOf(t, t.head.id != kNoTouchId && !FilterA::HasIconGroup(t), a);
}

}  // namespace engine
