// The shared core of the engine states: engines A and H begin their states
// with it (a/StateA.h, h/StateH.h), and the stages that take it read these
// fields. The stages add their working fields to the engine's own part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/kernel/Arena.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Record.h"

namespace engine {

// Records of later stages, linked from the state.
struct Candidate;
struct TouchCandidate;
struct Track;
struct ReleasedPoint;
struct ScanGroup;
struct CalArea;
template <typename Area>
struct IconGroupOf;
using IconGroup = IconGroupOf<CalArea>;
struct TouchRectArea;
struct CandidateTrackPair;

#pragma pack(push, 1)
struct EngineStateCore {
  // Geometry (from the scan pattern's geometry head).
  Le<std::uint8_t> d, u, gap;
  Le<std::int16_t> outerYa, outerYb, outerXa, outerXb;
  Le<std::int16_t> rowYMin, rowYMax, rowXMin, rowXMax;
  Le<std::int16_t> activeX, activeY, activeWidth, activeHeight;
  Le<std::uint8_t> zoneColumns, zoneRows;
  Le<std::uint16_t> frameBeams;   // the copy used for the frames
  Le<std::uint16_t> totalBeams;   // the section-2 total
  Le<std::uint32_t> cosineTable;  // image offsets
  Le<std::uint32_t> angleIndexTable;
  // Frame exchange.
  Le<std::uint32_t> frameTime;
  Le<std::uint8_t> frameInterval;
  Le<std::uint8_t> lastTouchId;
  LeRef<std::uint8_t> frameData;
  Le<std::uint16_t> touchCandidateCount;
  Le<std::int32_t> beamResetHoldOff;  // ms; -1 = off
  Le<std::uint16_t> minArea;          // squared device units; 0 = no limit
  Le<std::uint32_t> maxArea;          // 0xFFFFFFFF = no limit
  // Derived from u and d by Reset.
  Le<std::int16_t> halfUnit, threeHalfUnit, twoUnit, fiveHalfUnit, threeUnit, fiveUnit, fifteenUnit;
  Le<std::int32_t> unitSq, twoUnitSq, fourUnitSq;
  Le<std::int16_t> fifteenUnitPerD;
  // The tracker's released-point distance: 3u/2 like threeHalfUnit, but a
  // configuration flag sets it alone to 0.
  Le<std::int16_t> releasedPointDistance;
  // Configuration.
  Le<std::uint8_t> maxTouches;
  Le<std::uint8_t> scanLevelSwitch, zoneStatusSwitch, sizeSwitch;
  Le<std::uint8_t> detectionLevel, secondLevel, smoothingSteps;
  Le<std::uint16_t> calAreaScale;
  Le<std::uint8_t> touchRectStart, touchRectCount;
  Le<std::uint32_t> deadContactTime;
  LeRef<std::uint8_t> zoneFlagsFirst, zoneFlagsEnd;
  LeRef<std::uint8_t> reportBlock;
  Le<std::uint16_t> reportBlockSize;
  LeRef<std::uint32_t> beamWordsFirst, beamWordsLast;
  LeRef<std::uint8_t> zoneCellsFirst, zoneCellsEnd;  // the engine's own cell records
  LeRef<CalArea> calAreas;
  LeRef<TouchRectArea> touchRectAreas, sortedTouchRects;
  // Per-frame and tracking lists.
  LeRef<ScanGroup> groupsProcessed[2];
  LeRef<ScanGroup> firstGroup[2];
  LeRef<CandidateTrackPair> pairs;
  LeRef<Candidate> candidates[2];
  LeRef<TouchCandidate> touchCandidates;
  LeRef<Track> tracks;
  LeRef<ReleasedPoint> releasedPoints;
  // Offset of this record from the buffer base: the way back to the arena.
  Le<std::uint32_t> self;
  LeRef<ClipContext> clipContext;
  // No display list here: the host hands it to ProcessFrame, the one call
  // that draws, so no native pointer lives in the work buffer.
};
#pragma pack(pop)
static_assert(sizeof(EngineStateCore) == 198);

inline EngineArena& StateArena(EngineStateCore& s) {
  return *reinterpret_cast<EngineArena*>(reinterpret_cast<std::uint8_t*>(&s) - static_cast<std::uint32_t>(s.self));
}
inline ClipContext& StateClip(EngineStateCore& s) { return *StateArena(s).At(Ref<ClipContext>(s.clipContext)); }

}  // namespace engine
