/*
 * Decides which zone cells and scan level engine A asks for next, and maps positions through
 * calibration areas to icons. UpdateZoneStatusA runs once a frame: ZoneCellMask ages the countdown
 * stored in each cell and returns the wanted cells, from which the StatusWord is built.
 * MapToCalArea leaves its result inside the CalArea itself, so FindCalArea and LocateIcon read it
 * from there, and a later mapping through the same area overwrites it.
 */
#include "engine/ZoneStatus.h"

#include "device/ByteOrder.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/ScanSections.h"

namespace engine {

namespace {

using status_word::kEverything;
using status_word::kLevelMask;  // level 7

constexpr std::uint8_t kStateLostLong = track_state::kLost + 1;  // the second lost frame
constexpr std::uint16_t kLostCountdown = 10;  // ms a lost Track keeps its cell
constexpr std::uint16_t kSeenCountdown = 1;
constexpr std::uint32_t kOldTrackAge = 300;   // ms
constexpr std::uint8_t kHoldOffAfterTimer = 50;
constexpr std::uint8_t kHoldOffRepeat = 10;
constexpr std::uint8_t kOutside = 255;

// Icon entry record: i16 Left, Top, Right, Bottom from byte 4.
constexpr std::size_t kIconLeft = 4, kIconTop = 6, kIconRight = 8, kIconBottom = 10;

TrackA* FirstTrack(EngineStateCore& s) { return StateArena(s).At(Ref<TrackA>{Ref<Track>(s.tracks).off}); }
TrackA* NextTrack(EngineArena& a, const TrackA& t) { return a.At(Ref<TrackA>(t.next)); }

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

// All four edges are inclusive, so a point can lie in several cells at once when their rectangles
// touch or overlap.
bool Holds(const ZoneCellA& c, std::int32_t x, std::int32_t y) {
  return I16(c.left) <= x && x <= I16(c.right) && I16(c.top) <= y && y <= I16(c.bottom);
}

// extent x along / half, the product in 64 bits, truncated toward zero.
std::int64_t Scaled(std::int32_t extent, std::int64_t along, std::int32_t half) {
  return DivTrunc(static_cast<std::int64_t>(extent) * along, half);
}

// Configure refuses areas with a zero length or half length; a record that
// has one anyway is never mapped, so nothing divides by it.
bool Mappable(const CalArea& area) {
  return I16(area.hLength) != 0 && I16(area.vLength) != 0 && I16(area.hHalf) != 0 && I16(area.vHalf) != 0;
}

}  // namespace

std::uint32_t ZoneCellMask(EngineStateA& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneCellsFirst).off, end = Ref<std::uint8_t>(s.zoneCellsEnd).off;
  if (first == 0) return 0;
  const std::int32_t interval = s.frameInterval;
  std::uint32_t mask = 0;
  for (std::uint32_t at = first; at + sizeof(ZoneCellA) <= end; at += sizeof(ZoneCellA)) {
    auto& c = *reinterpret_cast<ZoneCellA*>(a.Base() + at);
    std::int32_t countdown = c.countdown;
    // A cell already at the full countdown has nothing to gain from the Tracks, so the walk is
    // skipped.
    if (countdown < kLostCountdown) {
      bool seen = false, lost = false;
      for (TrackA* t = FirstTrack(s); t != nullptr; t = NextTrack(a, *t)) {
        // The predicted position is tested, so the cell opens where the Track is expected rather
        // than where it was last seen.
        if (!Holds(c, I16(t->head.predictedX), I16(t->head.predictedY))) continue;
        seen = true;
        if (t->head.state == kStateLostLong) lost = true;
      }
      // A lost Track restarts the countdown even while one is running; a Track merely seen starts
      // one only from 0.
      if (lost) countdown = kLostCountdown;
      else if (countdown == 0 && seen) countdown = kSeenCountdown;
    }
    if (countdown != 0) {
      mask |= c.mask;
      // The cell joins the mask before its countdown shrinks, so even a countdown of 1 lasts one
      // frame. At an interval of 8 a countdown of 10 falls to 2, then to 0, and covers two frames
      // unless a lost Track renews it.
      countdown = countdown > interval ? countdown - interval : 0;
    } else if (*a.At(Ref<std::uint8_t>(c.rowFlag)) != 0 && *a.At(Ref<std::uint8_t>(c.columnFlag)) != 0) {
      // With no countdown running, the cell needs both its row flag and its column flag.
      mask |= c.mask;
    }
    c.countdown = static_cast<std::uint16_t>(countdown);
  }
  return mask;
}

void UpdateZoneStatusA(EngineStateA& st) {
  EngineStateCore& s = st.core;
  const std::uint32_t requested = st.requestedScanLevel;
  if (s.zoneStatusSwitch == 0) {
    // With the switch off all cells are requested, and the cell countdowns stand still because
    // ZoneCellMask is not called.
    st.ownZoneMask = status_word::kZoneMask;
    st.statusWord = requested | status_word::kZoneMask;
    return;
  }
  if (st.zoneTimer != 0) {
    // Right after a reset the device scans everything; the countdowns still run.
    const std::int32_t left = static_cast<std::int32_t>(st.zoneTimer) - s.frameInterval;
    st.zoneTimer = static_cast<std::uint16_t>(left < 0 ? 0 : left);
    // Called only to advance the countdowns; its mask is dropped, and ownZoneMask keeps the value
    // it had.
    ZoneCellMask(st);
    if (st.ownZoneMask != 0) {
      st.statusHoldOff = kHoldOffAfterTimer;
      st.statusWord = requested | st.ownZoneMask;
      return;
    }
  } else {
    const std::uint32_t own = ZoneCellMask(st);
    st.ownZoneMask = own;
    if (own != 0) {
      if (requested == kLevelMask) {
        // The request is already the full level, so the Tracks cannot raise it and are not
        // examined.
        st.statusWord = own | kLevelMask;
        return;
      }
      // Tracks that have settled down: scanning every level costs them nothing.
      std::uint32_t limit = static_cast<std::uint32_t>(s.u) / 4;
      // The bound doubles while the previous StatusWord holds the full level, which stops flicker
      // around one speed. With u = 40 the bound is 10, or 20 once at the full level: speed 15 does
      // not start it but does not end it either. The word must therefore be read before it is
      // replaced below.
      if ((st.statusWord & kLevelMask) == kLevelMask) limit *= 2;
      bool old = false, fast = false;
      EngineArena& a = StateArena(s);
      for (TrackA* t = FirstTrack(s); t != nullptr; t = NextTrack(a, *t)) {
        // Younger Tracks are left out altogether: they neither allow the full level nor block it.
        if (t->head.age <= kOldTrackAge) continue;
        old = true;
        if (t->head.speed > limit) fast = true;
      }
      st.statusWord = old && !fast ? own | kLevelMask : requested | own;
      return;
    }
  }
  // No cell to scan.
  if (s.scanLevelSwitch == 0) {
    st.statusWord = kEverything;
  } else if (st.statusHoldOff > 0) {
    // After the timer phase set 50, fifty such frames pass before kEverything is sent. From then
    // on ten of them lie between two full requests, so every eleventh frame without a cell asks
    // for everything.
    st.statusHoldOff = static_cast<std::uint8_t>(st.statusHoldOff - 1);
    st.statusWord = status_word::kAllCellsLevel0Bit0;
  } else {
    st.statusHoldOff = kHoldOffRepeat;
    st.statusWord = kEverything;
  }
}

bool MapToCalArea(std::int32_t x, std::int32_t y, CalArea& area) {
  if (!Mappable(area)) return false;
  // Signed distance of the point from the axis through (sx, sy) along (dx, dy).
  const auto along = [&](std::int64_t sx, std::int64_t sy, std::int64_t dx, std::int64_t dy, std::int32_t length) {
    // The cross product divided by the axis length gives the distance, with the sign telling the
    // side. For an axis from (0, 0) along (0, 100) of length 100, the point (30, 50) gives -3000 /
    // 100 = -30.
    return DivTrunc((y - sy) * dx - (x - sx) * dy, length);
  };
  std::int64_t distance = 0;
  const std::int64_t a = along(I16(area.vStartX), I16(area.vStartY), I16(area.vDeltaX), I16(area.vDeltaY), I16(area.vLength));
  const std::int64_t hLimit = I16(area.hLimit), vLimit = I16(area.vLimit);
  // The sign picks the extent for that side. With a = -30, hHalf = 60, rightExtent = 600 and
  // centreX = 1000, the mapped x is 1000 + 300 = 1300.
  area.mappedX = Low32(area.centreX - Scaled(a >= 0 ? area.leftExtent : area.rightExtent, a, I16(area.hHalf)));
  // Only the part beyond the limit counts, so a point within both limits has distance 0; the
  // excesses of the two axes are added.
  if (const std::int64_t m = a < 0 ? -a : a; m > hLimit) distance += m - hLimit;
  const std::int64_t b = along(I16(area.hStartX), I16(area.hStartY), I16(area.hDeltaX), I16(area.hDeltaY), I16(area.hLength));
  area.mappedY = Low32(area.centreY + Scaled(b >= 0 ? area.bottomExtent : area.topExtent, b, I16(area.vHalf)));
  if (const std::int64_t m = b < 0 ? -b : b; m > vLimit) distance += m - vLimit;
  area.distance = Low32(distance);
  return true;
}

CalArea* FindCalArea(std::int32_t x, std::int32_t y, EngineStateA& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::int64_t c = static_cast<std::int16_t>(s.threeUnit);
  CalArea* best = nullptr;
  int near = 0;
  std::int64_t sumX = 0, sumY = 0, weights = 0;
  for (CalArea* area = a.At(Ref<CalArea>(s.calAreas)); area != nullptr; area = a.At(Ref<CalArea>(area->next))) {
    if (!MapToCalArea(x, y, *area)) continue;
    const std::int32_t d = area->distance;
    // The strict comparison keeps the earlier area in the list when distances are equal.
    if (best == nullptr || d < best->distance) best = area;
    if (d >= c) continue;
    // Areas that nearly hold the point share it, the nearer the more.
    ++near;
    // With c = 30, areas at distances 0 and 10 weigh 30 and 20; mapped x values 100 and 200 then
    // blend to 7000 / 50 = 140. The test above keeps each weight positive, so the sum of weights
    // cannot be 0 when the blend is made.
    sumX += (c - d) * area->mappedX;
    sumY += (c - d) * area->mappedY;
    weights += c - d;
  }
  if (near >= 2) {
    // Only the mapped position of the best area is replaced; its distance remains its own.
    best->mappedX = Low32(DivTrunc(sumX, weights));
    best->mappedY = Low32(DivTrunc(sumY, weights));
  }
  return best;
}

const std::uint8_t* LocateIcon(TrackA& t, EngineStateA& st, const std::uint8_t* params) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  // Both bytes are cleared first, so the returns that set nothing report 0 for no group and no
  // icon.
  t.iconGroup = 0;
  t.icon = 0;
  const std::int32_t x = I16(t.head.currentX), y = I16(t.head.currentY);
  const std::int32_t c = static_cast<std::int16_t>(s.threeUnit);
  std::uint8_t group = 0;
  for (IconGroup* g = a.At(Ref<IconGroup>(st.iconGroups)); g != nullptr; g = a.At(Ref<IconGroup>(g->next))) {
    // Groups are numbered from 1 in list order, and a group that is passed over still uses up its
    // number.
    ++group;
    CalArea& area = *a.At(Ref<CalArea>(g->area));
    if (!MapToCalArea(x, y, area) || area.distance > c) continue;
    t.iconGroup = group;
    const std::int32_t mx = area.mappedX, my = area.mappedY;
    std::uint8_t icon = 0;
    for (IconCell* cell = a.At(Ref<IconCell>(g->icons)); cell != nullptr && params != nullptr;
         cell = a.At(Ref<IconCell>(cell->next))) {
      ++icon;
      // The cell stores a byte offset into the parameter block, so the returned pointer is valid
      // only as long as params is.
      const std::uint8_t* e = params + static_cast<std::uint32_t>(cell->entry);
      if (dev::LoadI16(e + kIconLeft) <= mx && mx <= dev::LoadI16(e + kIconRight) && dev::LoadI16(e + kIconTop) <= my &&
          my <= dev::LoadI16(e + kIconBottom)) {
        t.icon = icon;
        return e;
      }
    }
    // The first group whose area takes the point ends the search. If none of its icons holds the
    // mapped point, the group byte becomes 255 and later groups are not tried.
    t.iconGroup = kOutside;
    return nullptr;
  }
  // Without calibration areas there is nothing to lie outside of.
  if (!Ref<CalArea>(s.calAreas)) return nullptr;
  const CalArea* area = FindCalArea(x, y, st);
  // The tolerance is wider here than for a group, by threeHalfUnit; within it the group byte stays
  // 0.
  if (area == nullptr || area->distance > c + static_cast<std::int16_t>(s.threeHalfUnit)) t.iconGroup = kOutside;
  return nullptr;
}

}  // namespace engine
