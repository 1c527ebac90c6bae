/*
 * Chooses the zones the device is asked to scan and keeps the two levels that go with them,
 * statusState and fullScan. The incoming mask tells which cells were scanned. The crossings drive
 * statusState, and the used Shadows and the Tracks drive fullScan. UpdateZoneStatus then turns
 * Tracks and row and column flags into the next mask, and steps through the cells one at a time
 * when that mask is empty. Hold-offs and cell countdowns live in the state and shrink by the frame
 * interval, so the functions that step them expect one call per frame.
 */
#include "engine/c/ZoneStatusC.h"

#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/TrackRecord.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/ZoneStatus.h"

namespace engine::c {

namespace {

using scanimage::ZoneCellRecord;
using zonestatus::Holds;
using zonestatus::RecordOf;

template <typename F>
void ForEachCell(EngineState& s, F f) {
  zonestatus::ForEachZoneCell<ZoneCellC>(s.core, f);
}

// Stops at 0 instead of wrapping: with an interval of 8, 20 becomes 12, 4 and then 0.
std::uint16_t CountDown(std::int32_t h, std::int32_t interval) {
  return static_cast<std::uint16_t>(interval < h ? h - interval : 0);
}

// Whether the cell's mask meets the incoming zone mask.
bool Scanned(const ZoneCellC& c, const EngineState& s, const std::uint8_t* image) {
  const ZoneCellRecord& r = RecordOf(c, image);
  bool scanned = false;
  for (int w = 0; w < 4; ++w) scanned = scanned || (r.mask[w] & s.incomingZoneMask[w]) != 0;
  return scanned;
}

// Only one box is widened, yet the test gives the same answer with the two swapped. With p.maxX =
// 100 and r = 60, a q starting at 160 still meets p and one at 161 does not.
bool Overlaps(const Polygon& p, const Polygon& q, std::int32_t r) {
  return q.minX <= p.maxX + r && q.maxX >= p.minX - r && q.minY <= p.maxY + r && q.maxY >= p.minY - r;
}

// Whether the group's first or last Shadow is used by a Candidate.
bool EndShadowUsed(const LongScanGroup& g, EngineArena& a) {
  // A group that found no room has its count and lastShadow reset but not firstShadow, so the
  // count must be tested before the references are used.
  if (g.shadowCount == 0) return false;
  const Shadow* first = a.At(Ref<Shadow>(g.firstShadow));
  const Shadow* last = a.At(Ref<Shadow>(g.lastShadow));
  return (first != nullptr && first->useCount != 0) || (last != nullptr && last->useCount != 0);
}

}  // namespace

// Builds the list anew in the order of the grid walk. Each added cell's link is cleared first,
// because it may still hold last frame's successor.
void ListScannedCells(EngineState& s, const std::uint8_t* image) {
  EngineArena& a = StateArena(s.core);
  s.scannedCells = Ref<ZoneCellC>{};
  ZoneCellC* last = nullptr;
  ForEachCell(s, [&](ZoneCellC& c) {
    if (!Scanned(c, s, image)) return;
    c.scannedNext = Ref<ZoneCellC>{};
    if (last != nullptr) last->scannedNext = a.RefOf(&c);
    else s.scannedCells = a.RefOf(&c);
    last = &c;
  });
}

// A grid without cells gives false, not an empty "every".
bool ScansEveryCell(EngineState& s, const std::uint8_t* image) {
  bool any = false, every = true;
  ForEachCell(s, [&](ZoneCellC& c) {
    any = true;
    every = every && Scanned(c, s, image);
  });
  return any && every;
}

// Steps statusState by the largest number m of crossings close together: each crossing counts
// itself and the others within the margin. Closeness is not passed on: in a row A, B, C where only
// neighbours meet, the counts are 2, 3 and 2, so m is 3.
void UpdateStatusState(const CandidateLink* first, EngineState& s) {
  if (s.core.scanLevelSwitch == 0) {
    s.statusState = 255;
    return;
  }
  EngineArena& a = StateArena(s.core);
  const std::int32_t margin = static_cast<std::int16_t>(s.core.fifteenUnit), interval = s.core.frameInterval;
  std::int32_t m = 0;
  for (const CandidateLink* l = first; l != nullptr; l = a.At(Ref<CandidateLink>(l->nextArea))) {
    const Polygon& p = *a.At(Ref<Polygon>(l->crossing));
    std::int32_t n = 1;
    for (const CandidateLink* o = first; o != nullptr; o = a.At(Ref<CandidateLink>(o->nextArea)))
      if (o != l && Overlaps(p, *a.At(Ref<Polygon>(o->crossing)), margin)) ++n;
    // One crowded crossing settles the state, so the remaining pairs need no test.
    if (n >= kCrowdedCrossings) {
      s.statusState = 255;
      s.statusHoldOff = kStatusHoldOff;
      return;
    }
    if (n > m) m = n;
  }
  const std::uint8_t state = s.statusState;
  auto set = [&](std::uint8_t to) {
    s.statusState = to;
    s.statusHoldOff = kStatusHoldOff;
  };
  // Leaving state 2 downward takes time: with a hold-off of 20 and an interval of 8, three quiet
  // frames bring it to 0 and the fourth sets state 1.
  if (state == 2) {
    if (m >= 5) set(255);
    else if (m == 4) s.statusHoldOff = kStatusHoldOff;
    else if (s.statusHoldOff == 0) s.statusState = 1;
    else s.statusHoldOff = CountDown(s.statusHoldOff, interval);
  } else if (state == 255) {
    // Four crossings keep state 255 although entering it from below takes five, so a count that
    // wavers between the two does not switch it back and forth.
    if (m >= 4) s.statusHoldOff = kStatusHoldOff;
    else if (s.statusHoldOff == 0) s.statusState = m >= 2 ? 2 : 1;
    else s.statusHoldOff = CountDown(s.statusHoldOff, interval);
  } else {
    // Going up needs no wait; a count of 1 or 2 changes nothing.
    if (m >= 5) set(255);
    else if (m >= 3) set(2);
  }
}

void UpdateFullScanFlag(EngineState& s) {
  // In state 255 the flag keeps its value.
  if (s.statusState == 255) return;
  EngineStateCore& c = s.core;
  EngineArena& a = StateArena(c);
  // The end Shadows of the first five edge groups of each axis.
  for (int axis = 0; axis < 2; ++axis) {
    const std::uint8_t kind = axis == 0 ? 2 : 5;
    int seen = 0;
    for (const LongScanGroup* g = a.At(Ref<LongScanGroup>{c.groupsProcessed[axis].Off()}); g != nullptr && seen < 5;
         g = a.At(Ref<LongScanGroup>(g->shadowedNext))) {
      // Groups of other kinds are passed over and do not use up the five.
      if (g->kind != kind) continue;
      ++seen;
      if (EndShadowUsed(*g, a)) {
        s.fullScan = 255;
        return;
      }
    }
  }
  // With u = 4 the border is 40: in an x range starting at 0, a Track at 39 sets the flag and one
  // at 40 does not.
  const std::int32_t border = 10 * static_cast<std::int32_t>(static_cast<std::uint8_t>(c.u));
  const std::int32_t x1 = c.rowXMin + border, x2 = c.rowXMax - border, y1 = c.rowYMin + border, y2 = c.rowYMax - border;
  for (const TrackH* t = a.At(FirstTrack<TrackH>(c)); t != nullptr; t = a.At(Ref<TrackH>(t->next))) {
    if (t->head.state == track_state::kFree) continue;
    const std::int32_t x = t->head.currentX, y = t->head.currentY;
    if (x < x1 || x > x2 || y < y1 || y > y2) {
      s.fullScan = 255;
      return;
    }
  }
  // The speed limit doubles while the flag is set. With u = 20 a Track must exceed 10 to clear it,
  // and then exceed 5 to keep it clear.
  std::int32_t limit = static_cast<std::uint8_t>(c.u) / 2 / 2;
  if (s.fullScan != 0) limit *= 2;
  bool moving = false;
  for (const TrackH* t = a.At(FirstTrack<TrackH>(c)); t != nullptr && !moving; t = a.At(Ref<TrackH>(t->next)))
    moving = t->head.state != track_state::kFree && t->head.age > zonestatus::kOldTrackAge && t->head.speed > limit;
  // Without a Track that is both old and fast enough, and so also without Tracks, the flag is set.
  s.fullScan = moving ? 0 : 255;
}

// Joins the masks of the cells that are due. Each call also steps and stores the cells'
// countdowns, so a second call in a frame would age them twice.
void ComputeZoneMask(std::uint32_t (&mask)[4], EngineState& s, const std::uint8_t* image) {
  EngineArena& a = StateArena(s.core);
  for (auto& w : mask) w = 0;
  const std::int32_t interval = s.core.frameInterval;
  ForEachCell(s, [&](ZoneCellC& c) {
    const ZoneCellRecord& r = RecordOf(c, image);
    std::int32_t countdown = c.countdown;
    bool seen = false, lost = false;
    for (const TrackH* t = a.At(FirstTrack<TrackH>(s.core)); t != nullptr; t = a.At(Ref<TrackH>(t->next))) {
      const std::uint8_t state = t->head.state;
      if (state > track_state::kLost) continue;
      // Where the Track will be a frame from now.
      const std::int32_t x = 2 * t->head.predictedX - t->head.currentX, y = 2 * t->head.predictedY - t->head.currentY;
      // A Track at 100 predicted at 110 is looked for at 120.
      if (!Holds(r, x, y)) continue;
      if (state == track_state::kLost) lost = true;
      else seen = true;
    }
    // A cell counts as crossed only when its row and its column are both flagged.
    const bool crossed = *a.At(Ref<std::uint8_t>(c.rowFlag)) != 0 && *a.At(Ref<std::uint8_t>(c.columnFlag)) != 0;
    if (zonestatus::StepCellCountdown(countdown, seen, lost, kLostCellCountdown, crossed, interval))
      for (int w = 0; w < 4; ++w) mask[w] |= static_cast<std::uint32_t>(r.mask[w]);
    c.countdown = static_cast<std::uint16_t>(countdown);
  });
}

void UpdateZoneStatus(EngineState& s, const std::uint8_t* image) {
  EngineStateCore& c = s.core;
  if (c.zoneStatusSwitch == 0) {
    s.statusState = 255;
    for (auto& w : s.resultZoneMask) w = 0xFFFFFFFFu;
    return;
  }
  std::uint32_t mask[4];
  ComputeZoneMask(mask, s, image);
  // Stored before the returns below, which leave this mask as the answer.
  for (int w = 0; w < 4; ++w) s.resultZoneMask[w] = mask[w];
  // While the hold-off runs no cell is stepped to, and the computed mask stands even when it is 0.
  if (s.zoneHoldOff != 0) {
    s.zoneHoldOff = CountDown(s.zoneHoldOff, c.frameInterval);
    return;
  }
  if ((mask[0] | mask[1] | mask[2] | mask[3]) != 0) return;
  const std::int32_t cells = s.zoneCellCount, rows = c.zoneRows, columns = c.zoneColumns;
  if (cells == 0 || rows == 0 || columns == 0 || !Ref<std::uint8_t>(c.zoneCellsFirst)) {
    // No cell to step to: the device is asked to scan everything.
    for (auto& w : s.resultZoneMask) w = 0xFFFFFFFFu;
    return;
  }
  // The remainder keeps the index within the grid even if it was saved for a larger one.
  const std::int32_t i = s.steppingIndex % cells;
  std::int32_t cell = i;
  // A panel taller than wide is walked by columns, so that successive cells touch. With 4 rows and
  // 3 columns, step 5 is column 1, one up from the bottom: row 2, cell 2 * 3 + 1 = 7. Otherwise
  // the index is the cell itself.
  if (static_cast<std::int16_t>(c.activeHeight) > static_cast<std::int16_t>(c.activeWidth)) {
    // Down the even columns, up the odd ones.
    const std::int32_t column = i / rows, down = i % rows;
    const std::int32_t row = column % 2 == 0 ? down : rows - 1 - down;
    cell = row * columns + column;
  }
  // The cells lie one after another from zoneCellsFirst, 20 bytes each, so cell 7 starts 140 bytes
  // in.
  const auto& chosen = *reinterpret_cast<const ZoneCellC*>(StateArena(c).Base() +
                                                           Ref<std::uint8_t>(c.zoneCellsFirst).off +
                                                           static_cast<std::uint32_t>(cell) * sizeof(ZoneCellC));
  const ZoneCellRecord& r = RecordOf(chosen, image);
  for (int w = 0; w < 4; ++w) s.resultZoneMask[w] = static_cast<std::uint32_t>(r.mask[w]);
  s.steppingIndex = static_cast<std::uint8_t>(i + 1 == cells ? 0 : i + 1);
  s.fullScan = 255;
}

}  // namespace engine::c
