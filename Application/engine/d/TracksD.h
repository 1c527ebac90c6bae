// The tracker steps engine D shares with the third family's later copy: the
// ageing and the ids live in the stages (TrackIdsOf.h); engine D's own
// filter reset, id rules and path points follow.
#pragma once
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/TrackIdsOf.h"
#include "engine/d/TrackD.h"

namespace drawing {
class DisplayList;
}

namespace engine::d {

struct EngineState;

// Engine D's own: a filter back to idle (its pending jump kept), the reasons
// a Track loses or never gets an id, the reliability of a raw point and its
// path ring (the oldest point goes beyond a short window); at detail level 2
// or more the tracker's points also go to the Track's trace, with its id
// and state (the filter's points put back on the ring do not).
void ResetFilterD(TrackD& t);
bool StillTooLong(const EngineState& s, const TrackD& t);
bool SizeFitsD(const EngineState& s, const TrackD& t);
bool PathPointReliable(const EngineState& s, const TrackD& t);
void AddPathPoint(EngineState& s, TrackD& t, std::int32_t x, std::int32_t y, std::uint16_t interval, bool reliable,
                  drawing::DisplayList* list = nullptr);
// A waiting jump given up, its outline freed.
void DropJump(EngineState& s, TrackD& t);

}  // namespace engine::d
