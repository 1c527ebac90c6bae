// The routines of the second engine family that engine H calls; written once
// here, for that family's own engines as well. Its Track keeps the state,
// id, flags, current and predicted positions and the next link where engine
// H's does, so they take engine H's layout.
#pragma once
#include <cstdint>

#include "engine/EngineParams.h"
#include "engine/TrackRecord.h"

namespace drawing {
class DisplayList;
}

namespace engine {

struct EngineB {
  // Level 2 or more: two arms at each Track's current position and its id.
  static void DrawTrackLabels(EngineArena& a, Ref<TrackH> tracks, drawing::DisplayList& list);
  // Level 4: two arms at each Track's predicted position.
  static void DrawTrackTargets(EngineArena& a, Ref<TrackH> tracks, drawing::DisplayList& list);
  // Appends to the Track's ring of 8-byte cells; a new ring holds the point twice.
  static void AppendPathPoint(std::int16_t x, std::int16_t y, TrackH& t, EngineArena& a);
  // The 9-byte TouchRect (logical units) into device units over the state's
  // active area, MaxContacts copied, the spare byte and word cleared; the
  // index is the caller's.
  static void ConvertTouchRect(TouchRectArea& area, const std::uint8_t* touchRect, const EngineStateCore& s);
};

}  // namespace engine
