// The tracker's output side: each Track's path ring of points and the point
// filter that smooths the positions into it, for engines A and H.
#pragma once
#include <cstdint>

#include "engine/stages/EngineState.h"
#include "engine/stages/TrackRecord.h"

namespace drawing {
class DisplayList;
}

namespace engine {

struct VectorLengthSecond;  // BeamTracker.h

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

// The second family's path appending (engine H's too): the Track's ring of
// 8-byte cells; a new ring holds the point twice.
void AppendPathPoint(std::int16_t x, std::int16_t y, TrackH& t, EngineArena& a);

// Ring upkeep for AgeTracks and the freeing of a Track.
void FreePath(LeRef<PolygonVertex>& path, EngineArena& a);
void TrimPathToNewest(LeRef<PolygonVertex>& path, EngineArena& a);
void FreeFilter(LeRef<FilterBlock>& filter, EngineArena& a);

// The first ReleasedPoint R of the state's list with |x - R.x| and
// |x - R.x| + |y - R.y| below `reach`, or none.
Ref<ReleasedPoint> ReleasedPointWithin(EngineStateCore& s, std::int32_t x, std::int32_t y, std::int32_t reach);
// The same within the core's released-point distance.
Ref<ReleasedPoint> ReleasedPointNear(EngineStateCore& s, std::int32_t x, std::int32_t y);

// The filter's distances, from the engine's state.
struct FilterDistances {
  std::int32_t startRadius;  // what a settling sample must stay within (the policy's rule)
  std::int32_t speedLimit;   // the gain grows only below this speed
  std::int32_t gainStep;
  std::int32_t deadZone;      // margin of a pull's wait, and its divisor
  std::int32_t intermediate;  // a longer step leaves points on the way
  std::int32_t retouch;       // reach of a ReleasedPoint
};
// The core's distances (u/2, 2u, u/2, u/2, 3u, the released-point distance)
// with the engine's start radius.
FilterDistances CoreFilterDistances(const EngineStateCore& s, std::int32_t startRadius);

// Engines A and H: the filter follows a Track while it is down, starts its
// speed count at the Track's speed, and a long step leaves two points at its
// thirds, a shorter one beyond 3u/2 one half-way.
struct DownTrackFiltering {
  static bool Follows(const TrackHead& h) { return (h.flags & kTrackDown) != 0 && h.state <= track_state::kDownWithId; }
  static std::int64_t SettledSpeed(std::int64_t v) { return v; }
  static std::int64_t MovedAwaySpeed(std::int64_t, std::int64_t v) { return v; }
  static constexpr bool kSplitsInThirds = true;
  static constexpr bool kHalvesSpeedAtRest = false;
  static constexpr bool kMovingAwayKeepsTimer = false;
};

// Engines B and C: every Track below the lifting states is filtered, down
// or not; a settled pen starts at half the speed, one that moved away at the
// mean of its count and the speed; a long step leaves one point half-way.
// Unless the engine says otherwise, a filter that moved away restarts its timer.
struct EveryTrackFiltering {
  static bool Follows(const TrackHead& h) { return h.state <= track_state::kDownWithId; }
  static std::int64_t SettledSpeed(std::int64_t v) { return v / 2; }
  static std::int64_t MovedAwaySpeed(std::int64_t count, std::int64_t v) { return (count + v) >> 1; }
  static constexpr bool kSplitsInThirds = false;
  static constexpr bool kMovingAwayKeepsTimer = false;
};

// The second family's settling (engines H and B): 25 ms of samples that stay
// within half the start radius, held up to 200 ms near a ReleasedPoint; once
// moving, the speed count follows only on a pull, or every 25 ms while the
// target holds.
struct SecondFamilySettling {
  static constexpr std::uint32_t kSettleMs = 25;
  static bool HoldsNearReleasedPoint(std::uint32_t timer) { return timer < 200; }
  static constexpr bool kPullResetsOnly = true;
  static constexpr std::uint32_t kHoldUpdateMs = 25;
  static bool SettlesAt(std::int32_t d, const FilterDistances& k) { return 2 * d < k.startRadius; }
};

// The third family's pen (engines C and E): a sample is still within the
// whole start radius; the weight halves while the path stands. The engine
// adds its wait before the released-point test and whether an output point
// equal to the newest is appended again (kAppendsDuplicates).
struct ThirdFamilyPen : SecondFamilySettling, EveryTrackFiltering {
  using Track = TrackH;
  using Lengths = VectorLengthSecond;
  static constexpr bool kHalvesSpeedAtRest = true;
  static bool SettlesAt(std::int32_t d, const FilterDistances& k) { return d < k.startRadius; }
};

// Each engine's folder gives its Track layout the filter's two steps, from
// PointFilterOf.h: FilterTrack (steps 1-4, after the Track's classification;
// `image` for the vector lengths) and SetOutputPoint (step 5: the path cell
// the Track reports this frame, in pairsOrOutput, or none).

}  // namespace engine
