/*
 * Chooses the zone cells to be scanned next and writes them as a 128-bit mask. Tracks first set
 * countdowns on the cells they touch or head for; a second pass then runs the countdowns down and
 * gathers the masks of the cells still asked for. UpdateZoneStatus decides whether that mask, all
 * ones or the previous result stands. The countdowns live in the cells and carry a request from
 * frame to frame.
 */
#include "engine/d/ZoneStatusD.h"

#include "engine/kernel/Polygon.h"
#include "engine/stages/ZoneStatus.h"
#include "engine/d/TrackD.h"

namespace engine::d {

namespace {

// Edges count as inside: a cell ending at 100 overlaps a box starting at 100.
bool Overlaps(const scanimage::ZoneCellRecord& r, std::int32_t minX, std::int32_t minY, std::int32_t maxX,
              std::int32_t maxY) {
  return static_cast<std::int16_t>(r.left) <= maxX && minX <= static_cast<std::int16_t>(r.right) &&
         static_cast<std::int16_t>(r.top) <= maxY && minY <= static_cast<std::int16_t>(r.bottom);
}

}  // namespace

void ComputeZoneMask(std::uint32_t (&mask)[4], EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  for (auto& w : mask) w = 0;
  // Leaves an empty mask and the countdowns as they were.
  if (image == nullptr) return;
  const std::int32_t reach = st.fourHundredUPerD;
  for (const TrackD* t = a.At(FirstTrack<TrackD>(s)); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    const std::uint8_t state = t->state;
    if (state < trackd::kReleased) {
      const Polygon* kept = a.At(Ref<Polygon>(t->keptPolygon));
      if (kept == nullptr) continue;
      const std::uint32_t w = t->candidateWord;
      const std::int32_t strong = static_cast<std::uint8_t>(w >> 8), exclusive = static_cast<std::uint8_t>(w >> 16);
      // A clear touch: room for it to move; a new one may move further.
      const std::int32_t m = exclusive + 2 >= strong ? (t->framesWithCandidate <= 2 ? 2 * reach : reach) : 0;
      // With 6 strong, 4 exclusive earn the margin and 3 leave the bare outline.
      const std::int32_t x0 = kept->minX - m, y0 = kept->minY - m, x1 = kept->maxX + m, y1 = kept->maxY + m;
      zonestatus::ForEachZoneCell<ZoneCellD>(s, [&](ZoneCellD& c) {
        // A countdown of 1 asks for this frame; a longer one already running is not cut short.
        if (c.countdown == 0 && Overlaps(zonestatus::RecordOf(c, image), x0, y0, x1, y1)) c.countdown = 1;
      });
    } else if (state == trackd::kReleased) {
      // Where it would be a frame on.
      const std::int32_t x = 2 * t->predictedX - t->rawX, y = 2 * t->predictedY - t->rawY;
      // Carries the step from raw to predicted once more: raw 100 and predicted 110 give 120.
      zonestatus::ForEachZoneCell<ZoneCellD>(s, [&](ZoneCellD& c) {
        if (c.countdown < kReleasedCellMs && zonestatus::Holds(zonestatus::RecordOf(c, image), x, y))
          c.countdown = kReleasedCellMs;
      });
    }
  }
  // Runs after all Tracks, so a cell wanted by several is counted down once.
  const std::int32_t interval = s.frameInterval;
  zonestatus::ForEachZoneCell<ZoneCellD>(s, [&](ZoneCellD& c) {
    const std::int32_t left = c.countdown;
    bool asked = left > 0;
    if (asked) {
      // A cell with 100 left at an interval of 16 is asked for and keeps 84; one with 10 left is
      // asked for a last time.
      c.countdown = static_cast<std::uint16_t>(left > interval ? left - interval : 0);
    } else {
      const std::uint8_t* row = a.At(Ref<std::uint8_t>(c.rowFlag));
      const std::uint8_t* column = a.At(Ref<std::uint8_t>(c.columnFlag));
      // The sum decides, so 8 + 8 passes and so does 16 + 0.
      asked = row != nullptr && column != nullptr && *row + *column >= kCrossedFlags;
    }
    if (!asked) return;
    const scanimage::ZoneCellRecord& r = zonestatus::RecordOf(c, image);
    for (int k = 0; k < 4; ++k) mask[k] |= static_cast<std::uint32_t>(r.mask[k]);
  });
}

void UpdateZoneStatus(EngineState& st, const std::uint8_t* image) {
  // Returns before ComputeZoneMask, so the countdowns stand still while the switch is off.
  if (st.core.zoneStatusSwitch == 0) {
    for (auto& w : st.resultZoneMask) w = 0xFFFFFFFFu;
    return;
  }
  std::uint32_t mask[4];
  if (const std::int32_t timer = st.beamResetTimers[0]; timer != 0) {
    // The device scans everything after a reset; the countdowns still run.
    const std::int32_t interval = st.core.frameInterval;
    st.beamResetTimers[0] = static_cast<std::uint16_t>(timer > interval ? timer - interval : 0);
    // Called for the countdowns; the mask itself is discarded.
    ComputeZoneMask(mask, st, image);
    return;
  }
  ComputeZoneMask(mask, st, image);
  const bool none = (mask[0] | mask[1] | mask[2] | mask[3]) == 0;
  for (int k = 0; k < 4; ++k) st.resultZoneMask[k] = none ? 0xFFFFFFFFu : mask[k];
}

}  // namespace engine::d
