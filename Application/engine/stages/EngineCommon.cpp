/*
 * Checks the head of a scan image and does the housekeeping around an engine's frames and resets.
 * A frame is bracketed by BeginFrameArena and EndFrameArena, which both work on the arena and
 * empty the clip context's edge cache. StartFrameDrawing readies the display list, if there is
 * one. ResetCore empties the arena, clears the state's references into it and restores the default
 * settings; it derives its distances from u and d, which must be set beforehand.
 */
#include "engine/stages/EngineCommon.h"

#include "drawing/DisplayList.h"

namespace engine {

std::uint8_t CheckImageHead(const std::uint8_t* image, std::int32_t length, ImageSections& out) {
  scanimage::HeadFields head;
  // The sign is tested before the cast, because a negative length would turn into a huge size.
  if (length < 0 || !scanimage::ReadImageHead({image, static_cast<std::size_t>(length)}, head))
    return result::kMalformed;
  if (head.format != scanimage::kFormat || head.revision != scanimage::kRevision) return result::kBadMarker;
  const std::int64_t total = head.total;
  const std::int64_t s2o = head.offset[1], s2l = head.length[1];
  const std::int64_t s3o = head.offset[2], s3l = head.length[2];
  // The sections must follow the head in order without overlapping, hold at least 4 bytes each and
  // end within the total. The sums are 64-bit, so large offsets can't wrap round and pass.
  const bool ok = total >= kImageHeadSize && total <= length && s2o >= kImageHeadSize && s2l >= 4 &&
                  s2o + s2l <= total && s3o >= s2o + s2l && s3l >= 4 && s3o + s3l <= total;
  if (!ok) return result::kMalformed;
  out = ImageSections{static_cast<std::int32_t>(s2o), static_cast<std::int32_t>(s2l), static_cast<std::int32_t>(s3o),
                      static_cast<std::int32_t>(s3l)};
  return result::kOk;
}

std::uint32_t TakeZeroedCreation(EngineArena& a, std::uint32_t size) {
  const std::uint32_t off = ArenaTakeCreate(a, size);
  if (off != 0) std::memset(a.Base() + off, 0, size);
  return off;
}

void BeginFrameArena(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  // The flag passed is true only when neither Tracks nor released points are left from earlier
  // frames.
  ArenaStartFrame(a, !Ref<Track>(s.tracks) && !Ref<ReleasedPoint>(s.releasedPoints));
  ClearEdgeCache(StateClip(s));
}

void EndFrameArena(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  ArenaDropFrameTop(a);
  ClearEdgeCache(StateClip(s));
}

void StartFrameDrawing(EngineStateCore& s, drawing::DisplayList* list) {
  if (list == nullptr) return;
  if (list->detailLevel == 4) {
    const ArenaFigures f = ComputeArenaFigures(StateArena(s));
    list->arenaCapacity = f.capacity;
    list->arenaReserved = f.creationAndConfigUse;
    list->arenaInUse = f.currentUse;
  }
  list->Clear();
}

void ResetCore(EngineStateCore& s, LastId last) {
  ArenaReset(StateArena(s));
  ClearEdgeCache(StateClip(s));
  s.touchCandidates = Ref<TouchCandidate>{};
  s.touchCandidateCount = 0;
  if (last == LastId::kCleared) s.lastTouchId = 0;
  s.tracks = Ref<Track>{};
  s.releasedPoints = Ref<ReleasedPoint>{};
  s.pairs = Ref<CandidateTrackPair>{};
  s.candidates[0] = Ref<Candidate>{};
  s.candidates[1] = Ref<Candidate>{};
  s.groupsProcessed[0] = Ref<ScanGroup>{};
  s.groupsProcessed[1] = Ref<ScanGroup>{};
  s.calAreas = Ref<CalArea>{};
  s.touchRectAreas = Ref<TouchRectArea>{};
  s.sortedTouchRects = Ref<TouchRectArea>{};
  s.reportBlock = Ref<std::uint8_t>{};
  s.reportBlockSize = 0;
  s.beamResetHoldOff = 5000;
  s.minArea = 0;
  s.maxArea = -1;
  s.deadContactTime = 0;
  s.scanLevelSwitch = 1;
  s.zoneStatusSwitch = 1;
  s.sizeSwitch = 0;
  s.detectionLevel = 64;
  s.secondLevel = 84;
  s.smoothingSteps = 6;
  s.calAreaScale = 0xFFFF;
  s.touchRectStart = 0;
  s.touchRectCount = 0;
  const std::int32_t u = s.u, d = s.d;
  s.halfUnit = Low16(u / 2);
  // The product is taken before halving, so an odd unit loses less: u = 7 gives 10 here, and 3 for
  // halfUnit.
  s.threeHalfUnit = Low16(3 * u / 2);
  s.releasedPointDistance = Low16(3 * u / 2);
  s.twoUnit = Low16(2 * u);
  s.fiveHalfUnit = Low16(5 * u / 2);
  s.threeUnit = Low16(3 * u);
  s.fiveUnit = Low16(5 * u);
  s.fifteenUnit = Low16(15 * u);
  s.unitSq = u * u;
  s.twoUnitSq = 2 * u * u;
  s.fourUnitSq = 4 * u * u;
  // d comes from the scan pattern; a zero divisor gives zero constants.
  s.fifteenUnitPerD = Low16(DivTrunc(15 * u, d));
}

}  // namespace engine
