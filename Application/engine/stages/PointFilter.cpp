/*
 * Keeps a path as a circular list of arena cells: the handle names the newest cell, and that
 * cell's link leads to the oldest. Appending links a cell in after the newest and moves the handle
 * to it, while freeing first trims the ring to its newest cell. The released-point search walks a
 * separate list in the engine state and changes nothing.
 */
#include "engine/stages/PointFilter.h"
#include "engine/stages/PointFilterOf.h"

namespace engine {

void AppendPathPoint(std::int16_t x, std::int16_t y, TrackH& t, EngineArena& a) {
  const std::uint32_t cell = TakeCell(a, x, y);
  // Offset 0 means no cell was free; the point is dropped and the ring stays as it was.
  if (cell == 0) return;
  if (!Ref<PolygonVertex>(t.tail.path)) {
    // A new ring holds the point twice, or once when only one cell fits.
    LinkNewest(t.tail.path, cell, a);
    const std::uint32_t twice = TakeCell(a, x, y);
    if (twice == 0) return;
    LinkNewest(t.tail.path, twice, a);
    return;
  }
  LinkNewest(t.tail.path, cell, a);
}

void FreePath(LeRef<PolygonVertex>& path, EngineArena& a) {
  TrimPathToNewest(path, a);
  const Ref<PolygonVertex> newest = path;
  ArenaFree(a, FreeList::LowCell, newest.off);
  path = Ref<PolygonVertex>{};
}

void TrimPathToNewest(LeRef<PolygonVertex>& path, EngineArena& a) {
  const Ref<PolygonVertex> newest = path;
  if (!newest) return;
  PolygonVertex& n = *a.At(newest);
  Ref<PolygonVertex> c = n.next;
  while (c && c != newest) {
    // Read the link before the cell returns to the free list.
    const Ref<PolygonVertex> next = a.At(c)->next;
    ArenaFree(a, FreeList::LowCell, c.off);
    c = next;
  }
  // The old link may name a freed cell, so the survivor closes on itself.
  n.next = newest;
}

void FreeFilter(LeRef<FilterBlock>& filter, EngineArena& a) {
  ArenaFree(a, FreeList::LowTrack, Ref<FilterBlock>(filter).off);
  filter = Ref<FilterBlock>{};
}

Ref<ReleasedPoint> ReleasedPointNear(EngineStateCore& s, std::int32_t x, std::int32_t y) {
  return ReleasedPointWithin(s, x, y, static_cast<std::int16_t>(s.releasedPointDistance));
}

FilterDistances CoreFilterDistances(const EngineStateCore& s, std::int32_t startRadius) {
  const std::int32_t half = static_cast<std::int16_t>(s.halfUnit);
  return FilterDistances{
      startRadius, static_cast<std::int16_t>(s.twoUnit),   half,
      half,        static_cast<std::int16_t>(s.threeUnit), static_cast<std::int16_t>(s.releasedPointDistance)};
}

Ref<ReleasedPoint> ReleasedPointWithin(EngineStateCore& s, std::int32_t x, std::int32_t y, std::int32_t within) {
  EngineArena& a = StateArena(s);
  const std::int64_t reach = within;
  for (Ref<ReleasedPoint> r = s.releasedPoints; r; r = a.At(r)->next) {
    const ReleasedPoint& p = *a.At(r);
    const std::int64_t dx = x - std::int64_t{static_cast<std::int16_t>(p.x)};
    const std::int64_t dy = y - std::int64_t{static_cast<std::int16_t>(p.y)};
    const std::int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // Strict bounds: with reach 10, offsets 6 and 3 match (9), 6 and 4 do not (10).
    if (ax < reach && ax + ay < reach) return r;
  }
  return {};
}

}  // namespace engine
