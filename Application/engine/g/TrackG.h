// Engine G's Track (132 bytes, the arena's Track size), its jump record (a
// Track-sized block holding a second hypothesis) and the path node of its
// raw positions. The field names are those the family's shared ageing and
// id routines read (velocity, acceleration, pendingJump, output, listOrRects).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/JumpTrackRecords.h"

namespace engine::g {

// The family's Track states and flags (4-6 lifted by the tracker, 7-9 released).
namespace track_g = jump_track;

struct JumpG;
using PathNodeG = PathNode;

#pragma pack(push, 1)
struct TrackG {
  Le<std::uint8_t> misses;     // the Candidate's flags byte: misses, evidence bits
  Le<std::uint8_t> strong;     // its strong Shadows
  Le<std::uint8_t> exclusive;  // its exclusive Shadows
  Le<std::uint8_t> accepted;   // of the gating, bit 7 displaced or shared; 255 after the ids
  Le<std::uint8_t> state;
  Le<std::uint8_t> id;                   // 0 none
  Le<std::uint8_t> framesWithCandidate;  // stops at 255
  Le<std::uint8_t> framesMissed;         // in a row
  Le<std::uint32_t> flags;
  Le<std::uint32_t> age;          // ms with a Candidate
  Le<std::uint32_t> anchorTimer;  // ms since the anchor was set
  Le<std::int16_t> anchorX, anchorY;
  Le<std::int16_t> velocityX, velocityY;          // per 32 ms
  Le<std::int16_t> accelerationX, accelerationY;  // velocity per 32 ms
  Le<std::uint16_t> sinceUpdate;                  // ms
  Le<std::uint16_t> stepEstimate;                 // a running step length
  Le<std::int16_t> previousX, previousY;
  Le<std::int16_t> currentX, currentY;
  Le<std::int16_t> predictedX, predictedY;
  Le<std::uint16_t> slowTime;  // ms moving slowly, 0 while it moves
  // The output filter.
  Le<std::int16_t> outputX, outputY;  // P
  Le<std::uint8_t> stepTime;          // ms
  Le<std::uint8_t> nodeFlags;         // of the path node being fed
  Le<std::uint8_t> historyCount;      // 1..4, 255 none, bit 7 while an output jump waits
  Le<std::uint8_t> historyIndex;      // the newest
  Le<std::uint8_t> placement;         // time offset of the quadratic placement
  Le<std::uint8_t> previousStepTime;
  Le<std::uint8_t> previousFlags;
  Le<std::uint8_t> holdGain;  // 0..128
  Le<std::int16_t> meanStep;
  Le<std::int16_t> historyX[4], historyY[4];
  Le<std::int16_t> limitedX, limitedY;  // L
  Le<std::int16_t> holdRadius;
  Le<std::int16_t> lastStepX, lastStepY;
  Le<std::int16_t> smoothX, smoothY;  // S
  Le<std::int16_t> width, height;     // of its Candidate's box, running mean
  Le<std::uint32_t> area;
  LeRef<Polygon> keptPolygon;
  LeRef<JumpG> pendingJump;
  LeRef<PathNodeG> path;        // the newest node; its next is the oldest
  LeRef<PolygonVertex> output;  // the newest output cell; its next is the oldest
  Le<std::uint32_t> acceptedPairs;
  // Open pairs while gating, the rectangles during the ids, then this frame's first output cell.
  Le<std::uint32_t> listOrRects;
  LeRef<TrackG> next;
  std::uint8_t pad[2];
};

// A second hypothesis: where a Candidate that jumped too far would put the Track.
struct JumpG {
  Le<std::uint8_t> head[4];  // the Candidate's first four bytes
  LeRef<Polygon> keptPolygon;
  Le<std::uint32_t> centre;  // its own record below
  Le<std::int16_t> centreX, centreY, centreWidth, centreHeight;
  Le<std::uint32_t> centreArea;
  Le<std::int16_t> velocityX, velocityY, accelerationX, accelerationY;
  Le<std::uint16_t> time;  // the Track's ms since the last update when made
  Le<std::uint16_t> stepEstimate;
  Le<std::int16_t> baseX, baseY;  // its position, the smoothed centre
  Le<std::int16_t> predictedX, predictedY;
  std::uint8_t pad[88];
};

#pragma pack(pop)

static_assert(offsetof(TrackG, flags) == 8);
static_assert(offsetof(TrackG, slowTime) == 48);
static_assert(offsetof(TrackG, outputX) == 50);
static_assert(offsetof(TrackG, width) == 94);
static_assert(offsetof(TrackG, keptPolygon) == 102);
static_assert(offsetof(TrackG, next) == 126);
static_assert(sizeof(TrackG) == 132);
static_assert(offsetof(JumpG, centreX) == 12);
static_assert(sizeof(JumpG) == sizeof(TrackG));

}  // namespace engine::g
