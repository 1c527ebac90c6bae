// Engine G's records: its state (the shared core, then its own fields), its
// zone cells, scan groups and touch rectangles.
//
// Where the core's names differ from this engine's own: the core's element
// rows (rowXMin .. rowYMax) are the bounds this engine's stages call the
// active area, and the core's active area (activeX .. activeHeight) is the
// touch origin and size that logical coordinates map onto.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/EngineState.h"

namespace engine {
struct Shadow;
}

namespace engine::g {

#pragma pack(push, 1)
// A zone cell; its record in the image holds at +0 the cell's bit (cell k:
// 1 << k, which the status word carries at bit k + 1), at +16 the area its
// beams scan (drawn) and at +24 the cell itself.
struct ZoneCellG {
  Le<std::uint16_t> hits;
  std::uint8_t pad[2];
  LeRef<std::uint8_t> columnFlag, rowFlag;
  Le<std::uint32_t> record;  // image offset of its 32-byte record
};

// A short-form group: the pitches a, b, c of its sides, its starts, its
// level word (level << 29), flags and kind, the edge bytes (the kind, with
// 0x40 when open at its low end, 0x80 at its high end), the widenings of
// each end on both sides, and its references in the image.
struct ScanGroupG {
  Le<std::uint16_t> step;       // a
  Le<std::uint16_t> extraStep;  // b
  Le<std::int16_t> halfStep;    // c
  Le<std::int16_t> start1, start2;
  Le<std::uint32_t> levelWord;
  Le<std::uint8_t> flags, kind;
  Le<std::uint8_t> lowEdge, highEdge;
  Le<std::int16_t> lowWidening1, highWidening1, lowWidening2, highWidening2;
  Le<std::uint16_t> shadowCount;
  Le<std::uint16_t> beamCount;          // positions
  Le<std::uint32_t> firstRef, lastRef;  // image offsets of the u16 references
  LeRef<ShadowQuad> outline;
  LeRef<Shadow> firstShadow, lastShadow;
  LeRef<ScanGroupG> next;
  LeRef<ScanGroupG> shadowedNext;
  std::uint8_t pad[2];
  ShadowQuad outlineRecord;
};

struct TouchRectAreaG {
  Le<std::int16_t> left, right, top, bottom;
  Le<std::uint8_t> maxContacts;
  Le<std::uint8_t> contacts;  // while the ids are handed out
  std::uint8_t pad[2];
  LeRef<TouchRectAreaG> next;
};

// The core holds the geometry, the frame clock, the hold-off of the beam
// reset (-1: the rule is off), the option timer (deadContactTime, -1 when
// unset), the blocking level (detectionLevel), the two control switches,
// the report block, the zone cells and the CalRect scale; engine G's own
// fields follow it.
struct EngineState {
  EngineStateCore core;
  // The element rows shrunk by u/2 and by 10u on every side.
  Le<std::int16_t> innerY0, innerY1, innerX0, innerX1;
  Le<std::int16_t> centralY0, centralY1, centralX0, centralX1;
  Le<std::uint16_t> candidateClusterMax;
  Le<std::uint32_t> maxGroupLevel;
  Le<std::uint16_t> levelTimerLow, levelTimerHigh;  // ms
  // The exchange: what the engine asks for and what the device scanned.
  Le<std::uint32_t> modeWord, zoneBits, deviceLevel, deviceZones;
  Le<std::int16_t> tapX, tapY;
  Le<std::uint16_t> tapHoldOff;
  // Derived from u and d by Reset, named by their use.
  Le<std::int16_t> shadowMinWidth, shadowWiden, mergeGap, halfUnitGate, tenUnit;
  Le<std::int32_t> splitArea;
  Le<std::int16_t> hundredUPerD;
  Le<std::int32_t> clusterReach, clusterGate, pairGate;
  Le<std::uint16_t> jumpGate;
  Le<std::int16_t> pullRadius;
  Le<std::int32_t> smoothWeight, trackGate, sixtyUPerDSq, hundredTwentyUPerDSq, eightyUPerDSq;
  Le<std::int32_t> tapGate;                            // 0: no tap memory
  Le<std::int16_t> filterNear, filterFar, filterStep;  // 80u/d, 100u/d, 30u/d
  Le<std::int32_t> filterNearSq;                       // (100u/d)^2
  Le<std::int32_t> filterSpeed;                        // (9000u/d) x 32 / 1000
  Le<std::int16_t> filterSlow, filterStep2, filterReach, filterHalf, filterReach2;
  Le<std::uint8_t> stepByte;  // parameter byte 24 as read
  Le<std::uint16_t> minSizeLimit;
  Le<std::uint32_t> maxSizeLimit;
  LeRef<CalAreaB> calAreas;          // newest first; no stage reads them
  LeRef<TouchRectAreaG> touchRects;  // newest first
  // The resolve stage.
  Le<std::uint32_t> trackClusters;     // the frame's first Track cluster (top end)
  Le<std::uint32_t> trackAssignments;  // the pairs the clusters chose, by key
};
#pragma pack(pop)
static_assert(sizeof(ZoneCellG) == 16);
static_assert(offsetof(ZoneCellG, record) == 12);
static_assert(sizeof(ScanGroupG) == 88);
static_assert(offsetof(ScanGroupG, levelWord) == 10);
static_assert(offsetof(ScanGroupG, flags) == 14);
static_assert(offsetof(ScanGroupG, outlineRecord) == 60);
static_assert(sizeof(TouchRectAreaG) == 16);
static_assert(offsetof(EngineState, core) == 0);

}  // namespace engine::g
