// Engine D's records: its state (the shared core, then its own fields), its
// zone cells, scan groups and touch rectangles.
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

namespace engine::d {

struct GridCellD;
struct PairD;
struct ClusterD;

#pragma pack(push, 1)
struct ZoneCellD {
  Le<std::uint16_t> countdown;  // ms; 0 idle
  std::uint8_t pad[2];
  LeRef<std::uint8_t> columnFlag, rowFlag;
  Le<std::uint32_t> record;  // image offset of its 32-byte record
};

// A long-form group with its level byte; the edge bytes are the kind, with
// 0x40 (low) or 0x80 (high) when that end of the group is open.
struct ScanGroupD {
  Le<std::uint8_t> flags, kind, level;
  Le<std::uint8_t> lowOpen, highOpen;
  Le<std::int16_t> lowWidening1, highWidening1, lowWidening2, highWidening2;
  Le<std::uint16_t> shadowCount;
  std::uint8_t pad;
  LeRef<ShadowQuad> outline;
  Le<std::uint32_t> firstEntry, lastEntry;  // image offsets
  LeRef<Shadow> firstShadow, lastShadow;
  LeRef<ScanGroupD> next;
  LeRef<ScanGroupD> shadowedNext;
  ShadowQuad outlineRecord;
};

struct TouchRectAreaD {
  Le<std::int16_t> left, right, top, bottom;
  Le<std::uint8_t> maxContacts;
  Le<std::uint8_t> contacts;  // while the ids are handed out
  std::uint8_t pad[2];
  LeRef<TouchRectAreaD> next;
};

using IconGroupD = IconGroupOf<CalAreaB>;

// The core holds the geometry, the frame clock, the configuration and the
// lists the stages share; engine D's own fields follow it.
struct EngineState {
  EngineStateCore core;
  // The active rectangle shrunk by u/2 and by 20u on every side.
  Le<std::int16_t> innerY1, innerY2, innerX1, innerX2;
  Le<std::int16_t> centralY1, centralY2, centralX1, centralX2;
  Le<std::uint16_t> beamResetTimers[2];  // ms
  Le<std::uint8_t> groupBits[2];         // per axis
  Le<std::uint8_t> scanModeOut, scanModeIn;
  Le<std::uint32_t> resultZoneMask[4];            // the cells D asks for
  Le<std::uint32_t> frameZoneMask[4];             // the cells the device scanned
  Le<std::uint16_t> lowerSizeBound;               // 0: none
  Le<std::int32_t> maxTouchSize, upperSizeBound;  // -1: none
  Le<std::int32_t> liftTimer;                     // ms; -1: none
  Le<std::uint8_t> mergeClose;
  Le<std::int16_t> tapX, tapY;  // the tap memory
  LeRef<PairD> pairs;           // the frame's, nearest first
  LeRef<ClusterD> clusters;
  Le<std::uint16_t> tapCountdown;
  // Derived from u and d by Reset, named by their formulas.
  Le<std::uint16_t> thirdUnit, threeUMinusTwoThirds, fiveUnitD, halfUnitD, twentyUnit;
  Le<std::uint32_t> unitSq, sixteenUnitSq, twoUnitSq;
  Le<std::int32_t> hundredUPerD, fourHundredUPerD;
  Le<std::int32_t> threeHundredUPerDSq[2], sixtyUPerDSq, hundredTwentyUPerDSq;
  Le<std::int32_t> thousandUPerD, eightHundredUPerDSq, twoHundredUPerDSq[2];
  Le<std::int32_t> halfUnitSq[3], hundredUPerDSq, tapDistanceSq;  // the tap memory's; 0 turns it off
  Le<std::int32_t> twoThirdsUnit, fourUnitSq, twoThirdsFourUnitSq, threeUnitD[2];
  LeRef<CalAreaB> calAreas;
  LeRef<IconGroupD> iconGroups;
  LeRef<TouchRectAreaD> touchRects;
  // The frame's localisation.
  Le<std::int16_t> totalShadows;      // weak end Shadows not counted
  Le<std::uint8_t> groupsTaken[2];    // per axis
  Le<std::uint16_t> firstShadows[2];  // of each axis's first group
  LeRef<GridCellD> gridFirst, gridEnd;
  LeRef<ScanGroupD> firstTaken;  // the chain of taken groups
  LeRef<Candidate> touchList;    // the TouchCandidate list
};
#pragma pack(pop)
static_assert(sizeof(ZoneCellD) == 16);
static_assert(offsetof(ZoneCellD, columnFlag) == 4);
static_assert(offsetof(ZoneCellD, record) == 12);
static_assert(sizeof(ScanGroupD) == 72);
static_assert(offsetof(ScanGroupD, outline) == 16);
static_assert(offsetof(ScanGroupD, outlineRecord) == 44);
static_assert(sizeof(TouchRectAreaD) == 16);
static_assert(offsetof(EngineState, core) == 0);

}  // namespace engine::d
