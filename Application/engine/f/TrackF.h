// Engine F's Track (124 bytes, the arena's Track size), its jump record (a
// Track-sized block holding a second hypothesis) and the path node of its
// raw positions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/JumpTrackRecords.h"
#include "engine/f/ResolvedF.h"

namespace engine::f {

namespace track_f {
inline constexpr std::uint8_t kNew = 0;
inline constexpr std::uint8_t kSeen = 1;
inline constexpr std::uint8_t kConfirmed = 2;  // waiting for an id
inline constexpr std::uint8_t kDown = 3;       // with an id
inline constexpr std::uint8_t kHeld = 4;       // 4-6: released while held long or resized
inline constexpr std::uint8_t kLifted = 7;     // 7-9
inline constexpr std::uint8_t kDropped = 255;

inline constexpr std::uint32_t kTouching = 0x0001;
inline constexpr std::uint32_t kConfirmedNow = 0x4000;
inline constexpr std::uint32_t kLeftAnchor = 0x8000;

inline constexpr std::uint8_t kNoHistory = 255;
inline constexpr std::uint8_t kJumpWaits = 0x80;  // in the history count
inline constexpr std::uint8_t kNoMatch = 255;
inline constexpr std::uint8_t kIncomplete = 64;  // a node's flags byte from here on
}  // namespace track_f

struct JumpF;
using PathNodeF = PathNode;

#pragma pack(push, 1)
// The output filter's fields inside the Track.
struct OutputFilterF {
  Le<std::int16_t> px, py;        // P: the pending point, then the placed one
  Le<std::uint8_t> stepTime;      // T
  Le<std::uint8_t> historyCount;  // 1..4, 255 none, | 0x80 while a jump waits
  Le<std::uint8_t> historyIndex;  // the newest slot
  Le<std::uint8_t> gain;          // G
  Le<std::uint8_t> previousStep;  // Tp
  Le<std::int16_t> meanStep;      // Lm
  Le<std::int16_t> hx[4];
  Le<std::int16_t> hy[4];
  Le<std::int16_t> sx, sy;  // S, the smoothed output
  Le<std::int16_t> qx, qy;  // Q, the limited target
};

struct TrackF {
  Le<std::uint8_t> candidateFlags;  // byte 0 of its Candidate
  Le<std::uint8_t> closedCount;
  Le<std::uint8_t> exclusiveCount;
  Le<std::uint8_t> accepted;  // the match byte of the gating; 255 after the update
  Le<std::uint8_t> state;
  Le<std::uint8_t> id;      // 0 none
  Le<std::uint8_t> frames;  // with a Candidate, stops at 255
  Le<std::uint8_t> missed;  // in a row
  Le<std::uint32_t> flags;
  Le<std::uint32_t> age;          // ms with a Candidate
  Le<std::uint32_t> anchorTime;   // ms since the anchor was set
  Le<std::int32_t> stepEstimate;  // running squared step length
  Le<std::int16_t> anchorX, anchorY;
  Le<std::int16_t> velocityX, velocityY;  // per 32 ms
  Le<std::int16_t> accelX, accelY;        // velocity per 32 ms
  Le<std::uint16_t> sinceUpdate;          // ms
  Le<std::int16_t> previousX, previousY;
  Le<std::int16_t> currentX, currentY;
  Le<std::int16_t> predictedX, predictedY;
  OutputFilterF out;
  std::uint8_t spare[3];
  Le<std::uint16_t> width, height;
  Le<std::uint32_t> area;
  LeRef<Polygon> keptPolygon;
  LeRef<JumpF> jump;
  LeRef<PathNodeF> path;            // the newest node; its next is the oldest
  LeRef<PolygonVertex> output;      // the newest output cell; its next is the oldest
  Le<std::uint32_t> acceptedPairs;  // the frame's accepted links (a new Track: its Candidate)
  Le<std::uint32_t> listOrRects;    // open links while gating, then this frame's first output cell
  LeRef<TrackF> next;
};

// A second hypothesis: where a Candidate that jumped too far would put the Track.
struct JumpF {
  Le<std::uint8_t> head[4];  // the Candidate's first four bytes
  LeRef<Polygon> keptPolygon;
  LeRef<CentreF> centre;  // its own record below
  CentreF ownCentre;
  Le<std::int32_t> stepEstimate;
  Le<std::int16_t> velocityX, velocityY;
  Le<std::int16_t> accelX, accelY;
  Le<std::uint16_t> sinceUpdate;
  Le<std::int16_t> x, y;
  Le<std::int16_t> predictedX, predictedY;
  std::uint8_t spare[78];
};

#pragma pack(pop)

static_assert(sizeof(OutputFilterF) == 35);
static_assert(offsetof(TrackF, out) == 50);
static_assert(offsetof(TrackF, width) == 88);
static_assert(offsetof(TrackF, keptPolygon) == 96);
static_assert(offsetof(TrackF, next) == 120);
static_assert(sizeof(TrackF) == 124);
static_assert(offsetof(JumpF, ownCentre) == 12);
static_assert(sizeof(JumpF) == sizeof(TrackF));

}  // namespace engine::f
