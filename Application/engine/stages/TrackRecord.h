// The tracker's records of engines A and H: the Track that lives from frame
// to frame, the ReleasedPoint a lost Track leaves behind, and the pair of
// one assignment. Engine H's Track lacks the icon bytes; every field before
// them lies where engine A has it, so the shared stages read both through
// the policy's Track type.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/stages/EngineState.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"

namespace engine {

namespace track_state {
inline constexpr std::uint8_t kNew = 0;
inline constexpr std::uint8_t kConfirmed = 1;
inline constexpr std::uint8_t kDown = 2;  // down without id
inline constexpr std::uint8_t kDownWithId = 3;
inline constexpr std::uint8_t kLifted = 4;  // 4-6, id kept until 6
inline constexpr std::uint8_t kLost = 7;    // 7-9
inline constexpr std::uint8_t kFree = 255;  // and anything above 9
}  // namespace track_state

inline constexpr std::uint8_t kNoTouchId = 255;
inline constexpr std::uint16_t kTrackDown = 0x0001;      // flags bit 0
inline constexpr std::uint8_t kTookReleasedPoint = 255;  // misses

struct FilterBlock;
struct TouchCandidate;

#pragma pack(push, 1)
// The fields both engines share, in their order.
struct TrackHead {
  Le<std::uint8_t> state;
  Le<std::uint8_t> id;
  Le<std::uint16_t> flags;
  Le<std::uint8_t> candidateExclusive;  // | 0x80 when at least the support
  Le<std::uint8_t> candidateMisses;     // below 64: a crossing; 0x40/0x80: single axis
  Le<std::uint8_t> matches;
  Le<std::uint8_t> misses;
  Le<std::uint32_t> stillTime;  // ms
  Le<std::uint16_t> age;        // ms, saturating at 0x7FFF
  Le<std::int16_t> anchorX, anchorY;
  Le<std::int16_t> currentX, currentY;
  Le<std::int16_t> averageX, averageY;
  Le<std::int16_t> predictedX, predictedY;
  Le<std::uint16_t> speed;
  Le<std::int16_t> width, height;
};

// The fields after the head.
struct TrackTail {
  Le<std::uint32_t> area;
  LeRef<Polygon> keptPolygon;
  LeRef<FilterBlock> filter;
  LeRef<PolygonVertex> path;  // ring of path cells, at the newest
  LeRef<TouchCandidate> match;
  Le<std::uint32_t> pairsOrOutput;  // pair list during assignment, then the path cell to report
};

struct TrackA {
  TrackHead head;
  Le<std::uint8_t> iconGroup, icon;  // 0 none, 1-based, 255 outside
  TrackTail tail;
  LeRef<TrackA> next;
  Le<std::uint16_t> spare;  // the block is 68 bytes
};

struct TrackH {
  TrackHead head;
  TrackTail tail;
  LeRef<TrackH> next;
};

struct ReleasedPoint {
  Le<std::int16_t> x, y;
  Le<std::uint16_t> age;  // ms
  Le<std::uint16_t> spare;
  LeRef<ReleasedPoint> next;
};

// One candidate-Track pair of the assignment, 20 bytes.
struct CandidateTrackPair {
  Le<std::uint32_t> distanceSq;
  LeRef<TouchCandidate> candidate;
  Le<std::uint32_t> track;  // the Track's offset (either layout)
  LeRef<CandidateTrackPair> nextOfTrack;
  LeRef<CandidateTrackPair> nextOfFrame;
};
#pragma pack(pop)

static_assert(sizeof(TrackHead) == 36);
static_assert(sizeof(TrackA) == 68);
static_assert(sizeof(TrackH) == 64);
static_assert(offsetof(TrackA, tail) == 38);
static_assert(offsetof(TrackH, tail) == 36);
static_assert(offsetof(TrackA, next) == 62);
static_assert(offsetof(TrackH, next) == 60);
static_assert(sizeof(ReleasedPoint) == kRecord12Size);
static_assert(sizeof(CandidateTrackPair) == 20);

}  // namespace engine
