// The answer to the device of the engines that scan by zone cells (the
// StatusWord: scan level and zone-cell mask; engine A's), and the position
// mapping of the calibration areas.
//
// The zone templates take the engine's layout L: its State, Track and zone
// Cell (mask, countdown, row and column flags, bounds), Core(state), and the
// answer fields as accessors: RequestedScanLevel, OwnZoneMask, StatusWord,
// StatusHoldOff and ZoneTimer.
#pragma once
#include <cstdint>

#include "engine/kernel/EngineTypes.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/TrackRecord.h"
#include "engine/stages/Tracker.h"

namespace engine {

namespace zonestatus {
inline constexpr std::uint8_t kStateLostLong = track_state::kLost + 1;  // the second lost frame
inline constexpr std::uint16_t kLostCountdown = 10;                     // ms a lost Track keeps its cell
inline constexpr std::uint16_t kSeenCountdown = 1;
inline constexpr std::uint32_t kOldTrackAge = 300;  // ms
inline constexpr std::uint8_t kHoldOffAfterTimer = 50;
inline constexpr std::uint8_t kHoldOffRepeat = 10;

inline std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

// One cell's countdown in a frame: a lost Track's look-ahead point holds it
// for lostCountdown ms, a live one's for the frame; true when the cell is
// asked for (counting down, or crossed by shadows on both axes).
inline bool StepCellCountdown(std::int32_t& countdown, bool seen, bool lost, std::int32_t lostCountdown, bool crossed,
                              std::int32_t interval) {
  if (countdown < lostCountdown) {
    if (lost) countdown = lostCountdown;
    else if (countdown == 0 && seen) countdown = kSeenCountdown;
  }
  if (countdown == 0) return crossed;
  countdown = countdown > interval ? countdown - interval : 0;
  return true;
}

template <typename Cell>
bool Holds(const Cell& c, std::int32_t x, std::int32_t y) {
  return I16(c.left) <= x && x <= I16(c.right) && I16(c.top) <= y && y <= I16(c.bottom);
}

// The image record of a cell that points to one (engines C and D).
template <typename Cell>
const scanimage::ZoneCellRecord& RecordOf(const Cell& c, const std::uint8_t* image) {
  // The reader checked that every cell's record lies inside the table block.
  return *reinterpret_cast<const scanimage::ZoneCellRecord*>(image + static_cast<std::uint32_t>(c.record));
}

// Each of the engine's own cell records, in grid order.
template <typename Cell, typename F>
void ForEachZoneCell(EngineStateCore& s, F f) {
  EngineArena& a = StateArena(s);
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneCellsFirst).off, end = Ref<std::uint8_t>(s.zoneCellsEnd).off;
  if (first == 0) return;
  for (std::uint32_t at = first; at + sizeof(Cell) <= end; at += sizeof(Cell))
    f(*reinterpret_cast<Cell*>(a.Base() + at));
}
}  // namespace zonestatus

// The cells to scan next (bit k + 1 for cell k); runs the cells' countdowns.
template <typename L>
std::uint32_t ZoneCellMaskOf(typename L::State& st) {
  using namespace zonestatus;
  using Cell = typename L::Cell;
  using T = typename L::Track;
  EngineStateCore& s = L::Core(st);
  EngineArena& a = StateArena(s);
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneCellsFirst).off, end = Ref<std::uint8_t>(s.zoneCellsEnd).off;
  if (first == 0) return 0;
  const std::int32_t interval = s.frameInterval;
  std::uint32_t mask = 0;
  for (std::uint32_t at = first; at + sizeof(Cell) <= end; at += sizeof(Cell)) {
    auto& c = *reinterpret_cast<Cell*>(a.Base() + at);
    std::int32_t countdown = c.countdown;
    bool seen = false, lost = false;
    if (countdown < kLostCountdown)
      for (T* t = a.At(FirstTrack<T>(s)); t != nullptr; t = a.At(Ref<T>(t->next))) {
        if (!Holds(c, I16(t->head.predictedX), I16(t->head.predictedY))) continue;
        seen = true;
        if (t->head.state == kStateLostLong) lost = true;
      }
    const bool crossed = *a.At(Ref<std::uint8_t>(c.rowFlag)) != 0 && *a.At(Ref<std::uint8_t>(c.columnFlag)) != 0;
    if (StepCellCountdown(countdown, seen, lost, kLostCountdown, crossed, interval)) mask |= c.mask;
    c.countdown = static_cast<std::uint16_t>(countdown);
  }
  return mask;
}

// The last stage of the frame: own zone mask and StatusWord.
template <typename L>
void UpdateZoneStatusOf(typename L::State& st) {
  using namespace zonestatus;
  using status_word::kEverything;
  using status_word::kLevelMask;  // level 7
  using T = typename L::Track;
  EngineStateCore& s = L::Core(st);
  auto& statusWord = L::StatusWord(st);
  auto& ownZoneMask = L::OwnZoneMask(st);
  auto& statusHoldOff = L::StatusHoldOff(st);
  auto& zoneTimer = L::ZoneTimer(st);
  const std::uint32_t requested = L::RequestedScanLevel(st);
  if (s.zoneStatusSwitch == 0) {
    ownZoneMask = status_word::kZoneMask;
    statusWord = requested | status_word::kZoneMask;
    return;
  }
  if (zoneTimer != 0) {
    // Right after a reset the device scans everything; the countdowns still run.
    const std::int32_t left = static_cast<std::int32_t>(zoneTimer) - s.frameInterval;
    zoneTimer = static_cast<std::uint16_t>(left < 0 ? 0 : left);
    ZoneCellMaskOf<L>(st);
    if (ownZoneMask != 0) {
      statusHoldOff = kHoldOffAfterTimer;
      statusWord = requested | ownZoneMask;
      return;
    }
  } else {
    const std::uint32_t own = ZoneCellMaskOf<L>(st);
    ownZoneMask = own;
    if (own != 0) {
      if (requested == kLevelMask) {
        statusWord = own | kLevelMask;
        return;
      }
      // Tracks that have settled down: scanning every level costs them nothing.
      std::uint32_t limit = static_cast<std::uint32_t>(s.u) / 4;
      if ((statusWord & kLevelMask) == kLevelMask) limit *= 2;
      bool old = false, fast = false;
      EngineArena& a = StateArena(s);
      for (T* t = a.At(FirstTrack<T>(s)); t != nullptr; t = a.At(Ref<T>(t->next))) {
        if (t->head.age <= kOldTrackAge) continue;
        old = true;
        if (t->head.speed > limit) fast = true;
      }
      statusWord = old && !fast ? own | kLevelMask : requested | own;
      return;
    }
  }
  // No cell to scan.
  if (s.scanLevelSwitch == 0) {
    statusWord = kEverything;
  } else if (statusHoldOff > 0) {
    statusHoldOff = static_cast<std::uint8_t>(statusHoldOff - 1);
    statusWord = status_word::kAllCellsLevel0Bit0;
  } else {
    statusHoldOff = kHoldOffRepeat;
    statusWord = kEverything;
  }
}

// Writes the area's mapped x, mapped y and distance; false (nothing written)
// for an area with a zero length or half length.
// Area is engine A's CalArea or the later families' CalAreaB.
template <typename Area>
bool MapToCalArea(std::int32_t x, std::int32_t y, Area& area);

// Where the copies' area search differs: A weighs every near area by
// margin - e; the third family weighs a later near area whose e is not
// positive by the whole margin. None near: A leaves the Track unmarked when
// it has no areas at all, the third family marks it outside.
struct CalSearchA {
  using Area = CalArea;
  static constexpr bool kLaterInsideWeighsMargin = false;
  static constexpr bool kNoAreaIsOutside = false;
};
struct CalSearchThird {
  using Area = CalAreaB;
  static constexpr bool kLaterInsideWeighsMargin = true;
  static constexpr bool kNoAreaIsOutside = true;
};

// The area of the list with the smallest e (the first of equals); with two
// or more areas nearer than `margin`, its mapped point becomes their
// weighted mean. None without areas.
template <typename P>
typename P::Area* FindCalAreaOf(std::int32_t x, std::int32_t y, Ref<typename P::Area> list, std::int32_t margin,
                                EngineArena& a) {
  using Area = typename P::Area;
  Area* best = nullptr;
  int near = 0;
  std::int64_t sumX = 0, sumY = 0, weights = 0;
  for (Area* area = a.At(list); area != nullptr; area = a.At(Ref<Area>(area->next))) {
    if (!MapToCalArea(x, y, *area)) continue;
    const std::int32_t d = area->distance;
    if (best == nullptr || d < best->distance) best = area;
    if (d >= margin) continue;
    // Areas that nearly hold the point share it, the nearer the more.
    std::int64_t w = margin - d;
    if constexpr (P::kLaterInsideWeighsMargin)
      if (near > 0 && d <= 0) w = margin;
    ++near;
    sumX += w * area->mappedX;
    sumY += w * area->mappedY;
    weights += w;
  }
  if (near >= 2) {
    best->mappedX = Low32(DivTrunc(sumX, weights));
    best->mappedY = Low32(DivTrunc(sumY, weights));
  }
  return best;
}
// Engine A's: its CalRect areas with the margin 3u.
CalArea* FindCalArea(std::int32_t x, std::int32_t y, EngineStateCore& s);

// The icon a new Track at (x, y) lands on: the first icon group within
// `margin` numbers `group` (from 1), its first listed icon holding the
// mapped point numbers `icon` and is the answer (its entry in `params`);
// a group without one sets `group` to 255. No group near: 255 when the
// nearest area lies beyond margin + margin / 2 (P says whether no area
// counts so), else 0.
template <typename P>
const std::uint8_t* LocateIconOf(std::int32_t x, std::int32_t y, Ref<IconGroupOf<typename P::Area>> groups,
                                 Ref<typename P::Area> areas, std::int32_t margin, std::int32_t outerMargin,
                                 const std::uint8_t* params, EngineArena& a, std::uint8_t& group, std::uint8_t& icon) {
  using Area = typename P::Area;
  using Node = IconGroupOf<Area>;
  constexpr std::uint8_t kOutside = 255;
  group = 0;
  icon = 0;
  std::uint8_t number = 0;
  for (Node* g = a.At(groups); g != nullptr; g = a.At(Ref<Node>(g->next))) {
    ++number;
    Area& area = *a.At(Ref<Area>(g->area));
    if (!MapToCalArea(x, y, area) || area.distance > margin) continue;
    group = number;
    const std::int32_t mx = area.mappedX, my = area.mappedY;
    std::uint8_t n = 0;
    for (IconCell* cell = a.At(Ref<IconCell>(g->icons)); cell != nullptr && params != nullptr;
         cell = a.At(Ref<IconCell>(cell->next))) {
      ++n;
      // Left, Top, Right, Bottom from byte 4 of the entry.
      const std::uint8_t* e = params + static_cast<std::uint32_t>(cell->entry);
      if (dev::LoadI16(e + 4) <= mx && mx <= dev::LoadI16(e + 8) && dev::LoadI16(e + 6) <= my &&
          my <= dev::LoadI16(e + 10)) {
        icon = n;
        return e;
      }
    }
    group = kOutside;
    return nullptr;
  }
  if (!areas) {
    if constexpr (P::kNoAreaIsOutside) group = kOutside;
    return nullptr;
  }
  const Area* area = FindCalAreaOf<P>(x, y, areas, margin, a);
  if (area == nullptr || area->distance > outerMargin) group = kOutside;
  return nullptr;
}

}  // namespace engine
