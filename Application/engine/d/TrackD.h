// Engine D's tracker records: the 204-byte Track with its point filter at
// the end, the path and output points on its rings, and the frame's pairs
// and clusters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/JumpTrackRecords.h"

namespace engine {
struct Candidate;
}

namespace engine::d {

struct TrackD;

namespace trackd {
// Track states (4-6 lifted by the tracker, 7-9 released).
inline constexpr std::uint8_t kNew = 0;
inline constexpr std::uint8_t kConfirmed = 1;
inline constexpr std::uint8_t kDown = 2;
inline constexpr std::uint8_t kTouching = 3;
inline constexpr std::uint8_t kLifted = 4;
inline constexpr std::uint8_t kReleased = 7;
inline constexpr std::uint8_t kDropped = 255;
inline constexpr std::uint8_t kNoId = 0;
// Flags.
inline constexpr std::uint32_t kDownFlag = 0x0001;
inline constexpr std::uint32_t kWentDown = 0x4000;
inline constexpr std::uint32_t kMoved = 0x8000;
// The filter's curve position before any curve.
inline constexpr std::uint16_t kNoCurve = 0xFFFF;
}  // namespace trackd

#pragma pack(push, 1)
// A matched candidate's position and motion, held while a jump waits for
// its confirmation.
struct JumpRecordD {
  Le<std::uint32_t> candidateWord;
  Le<std::int16_t> velocityX, velocityY;
  Le<std::int16_t> accelerationX, accelerationY;
  Le<std::uint16_t> time;  // ms
  std::uint8_t pad[2];
  Le<std::int16_t> pointX, pointY;  // the candidate's touch point
  Le<std::int16_t> baseX, baseY;
  Le<std::int16_t> predictedX, predictedY;
  Le<std::int16_t> width, height;
  Le<std::uint32_t> area;
  LeRef<Polygon> keptPolygon;
};

struct FilterRecordD {
  Le<std::int32_t> deviation;
  Le<std::int32_t> targetX, targetY;  // while averaging at the start: the sums
  Le<std::int16_t> smoothedX, smoothedY;
  Le<std::uint8_t> historyCount;  // 0: idle
  Le<std::uint8_t> newestSlot;
  Le<std::int16_t> historyX[4], historyY[4];
  Le<std::uint16_t> newestInterval;  // ms
  Le<std::int16_t> deadBand;
  Le<std::uint16_t> stillTime;  // ms
  Le<std::int16_t> p0X, p0Y, p1X, p1Y, p2X, p2Y;
  Le<std::int16_t> d1X, d1Y, d2X, d2Y;  // P1 - P0, P2 - P1
  Le<std::int16_t> curveX, curveY;
  Le<std::uint16_t> curvePosition;  // kNoCurve while averaging
  Le<std::uint16_t> curveLength;    // while averaging: the points averaged
  Le<std::int16_t> emittedX, emittedY;
  JumpRecordD jump;
};

// A raw point of the Track's path, on a ring at its newest.
struct PathPointD {
  Le<std::int16_t> x, y;
  Le<std::uint16_t> interval;  // ms since the previous point
  Le<std::uint8_t> unreliable;
  std::uint8_t pad;
  LeRef<PathPointD> next;
};

// The filter's output points share the polygon vertex layout: {x, y, next}.
using OutputPointD = PolygonVertex;

struct TrackD {
  Le<std::uint32_t> candidateWord;  // misses, strong, exclusive, marks (byte 3: the tracker's frame flag)
  Le<std::uint8_t> state;
  Le<std::uint8_t> id;  // 0: none
  Le<std::uint8_t> framesWithCandidate;
  Le<std::uint8_t> framesMissed;
  Le<std::uint32_t> flags;
  Le<std::uint32_t> age;        // ms with a candidate
  Le<std::uint32_t> stillTime;  // ms since the last move away from the anchor
  Le<std::int16_t> anchorX, anchorY;
  Le<std::int16_t> velocityX, velocityY;  // 1/32 unit per ms
  Le<std::int16_t> accelerationX, accelerationY;
  Le<std::uint16_t> sinceUpdate;  // ms
  Le<std::int16_t> rawX, rawY;
  Le<std::int16_t> previousBaseX, previousBaseY;
  Le<std::int16_t> baseX, baseY;
  Le<std::int16_t> predictedX, predictedY;
  Le<std::int16_t> width, height;
  Le<std::uint8_t> iconGroup, icon;
  Le<std::uint32_t> area;
  LeRef<Polygon> keptPolygon;
  LeRef<JumpRecordD> pendingJump;
  LeRef<FilterRecordD> filter;
  LeRef<PathPointD> path;         // at the newest
  LeRef<OutputPointD> output;     // at the newest; after the filter, this frame's first
  Le<std::uint32_t> assigned;     // this frame's pair, or the candidate of a new Track
  Le<std::uint32_t> listOrRects;  // this frame's pairs; during the ids, its rectangle cells
  LeRef<TrackD> next;
  FilterRecordD filterRecord;
};

// One candidate-Track pair of a frame; three lists, nearest first.
struct PairD {
  Le<std::uint32_t> distanceSq;
  LeRef<Candidate> candidate;
  LeRef<TrackD> track;
  LeRef<PairD> nextOfCandidate, nextOfTrack, nextOfFrame;
};

// A cell of a cluster's member list or of a Track's rectangle list.
using ListCellD = ListCell;

struct ClusterD {
  Le<std::int16_t> minX, maxX, minY, maxY;
  LeRef<ListCellD> first, last;
  LeRef<ClusterD> next;
  std::uint8_t pad[4];
};
#pragma pack(pop)

// For the shared reset of the Tracks' states.
inline Le<std::uint8_t>& TrackStateByte(TrackD& t) { return t.state; }

static_assert(sizeof(JumpRecordD) == 40);
static_assert(sizeof(FilterRecordD) == 112);
static_assert(offsetof(FilterRecordD, jump) == 72);
static_assert(sizeof(PathPointD) == 12);
static_assert(sizeof(OutputPointD) == 8);
static_assert(sizeof(TrackD) == 204);
static_assert(offsetof(TrackD, state) == 4);
static_assert(offsetof(TrackD, sinceUpdate) == 32);
static_assert(offsetof(TrackD, area) == 56);
static_assert(offsetof(TrackD, next) == 88);
static_assert(offsetof(TrackD, filterRecord) == 92);
static_assert(sizeof(PairD) == 24);
static_assert(sizeof(ListCellD) == 8);
static_assert(sizeof(ClusterD) == 24);

}  // namespace engine::d
