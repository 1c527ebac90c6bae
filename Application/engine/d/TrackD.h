// Engine D's Track: one per object seen on the frame, with its motion model,
// its kept outline and the point filter's record at its end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"

namespace engine::d {

#pragma pack(push, 1)
struct TrackD {
  Le<std::uint32_t> candidateWord;  // the last matched TouchCandidate's first word
  Le<std::uint8_t> state;           // 0 new .. 3 touching, 4-6 lifted, 7-9 released, 255 to free
  Le<std::uint8_t> id;
  Le<std::uint8_t> framesWithCandidate, framesMissed;
  Le<std::uint32_t> flags;  // bit 0 down, 0x4000 just went down, 0x8000 moved
  Le<std::uint32_t> age, stillTime;  // ms
  Le<std::int16_t> anchorX, anchorY;
  Le<std::int16_t> velocityX, velocityY;  // 1/32 unit per ms
  Le<std::int16_t> accelerationX, accelerationY;
  Le<std::uint16_t> sinceUpdate;  // ms
  Le<std::int16_t> rawX, rawY;
  Le<std::int16_t> previousBaseX, previousBaseY;
  Le<std::int16_t> baseX, baseY;
  Le<std::int16_t> predictedX, predictedY;
  Le<std::int16_t> boxWidth, boxHeight;
  Le<std::uint8_t> iconGroup, icon;
  Le<std::uint32_t> area;
  LeRef<Polygon> keptPolygon;
  Le<std::uint32_t> pendingJump, filterRecord, pathRing, outputRing, assignedPair, pairList;
  LeRef<TrackD> next;
  std::uint8_t filter[112];
};
#pragma pack(pop)
static_assert(sizeof(TrackD) == 204);
static_assert(offsetof(TrackD, predictedX) == 46);
static_assert(offsetof(TrackD, keptPolygon) == 60);
static_assert(offsetof(TrackD, filter) == 92);

inline constexpr std::uint32_t kTrackDownD = 0x0001;

}  // namespace engine::d
