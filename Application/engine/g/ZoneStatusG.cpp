/*
 * Chooses what the device scans next: how deep a level and which zone cells. UpdateZoneStatus
 * first runs StepModeWord, which moves the scan level by the candidate cluster count and the frame
 * interval, and then UpdateZoneCells, which marks cells from the Track predictions and gathers
 * them into a bit mask. The results land in modeWord and zoneBits of the engine state. Both halves
 * use levelTimerHigh: it delays a step down in level and, while it runs, keeps zoneBits as they
 * are.
 */
#include "engine/g/ZoneStatusG.h"

#include "engine/kernel/EngineTypes.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/ZoneStatus.h"
#include "engine/g/TrackG.h"

namespace engine::g {

namespace {

// Outside the reset the low timer is a step counter: only 0, 1 and 2 or more are told apart.
constexpr std::uint16_t kStepUp = 33;
constexpr std::uint16_t kStepDown = 15;
constexpr std::uint32_t kRestedMs = 200;
constexpr std::uint32_t kEstablishedMs = 200;
constexpr std::uint8_t kEstablishedFrames = 3;

using zonestatus::RecordOf;

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

// Stops at 0 instead of wrapping: 10 less a 16 ms frame gives 0, 500 gives 484.
std::uint16_t CountDown(std::uint16_t v, std::int32_t t) { return static_cast<std::uint16_t>(v > t ? v - t : 0); }

// A reference that leads nowhere counts as 0 and adds nothing to the sum of flags.
std::int32_t Flag(EngineArena& a, Ref<std::uint8_t> r) {
  const std::uint8_t* p = a.At(r);
  return p != nullptr ? *p : 0;
}

// The callback returns false to end the walk early.
template <typename F>
void ForEachTrack(EngineState& s, F f) {
  EngineArena& a = StateArena(s.core);
  for (TrackG* t = a.At(FirstTrack<TrackG>(s.core)); t != nullptr; t = a.At(Ref<TrackG>(t->next)))
    if (!f(*t)) return;
}

// Level 1 when a Track reaches beyond the Central area or every established
// Track has rested long enough; else level 0 stays.
void AskForLevel1(EngineState& s) {
  EngineArena& a = StateArena(s.core);
  bool outside = false;
  ForEachTrack(s, [&](TrackG& t) {
    const Polygon* k = a.At(Ref<Polygon>(t.keptPolygon));
    outside = k != nullptr &&
              (k->minX < s.centralX0 || k->maxX > s.centralX1 || k->minY < s.centralY0 || k->maxY > s.centralY1);
    return !outside;
  });
  bool established = false, moving = false;
  if (!outside)
    ForEachTrack(s, [&](TrackG& t) {
      // A young Track neither counts nor blocks: beside a rested Track of 4 frames and 201 ms, one
      // of 3 frames is passed over and level 1 is still asked for. With young Tracks alone,
      // established stays false.
      if (t.framesWithCandidate <= kEstablishedFrames || static_cast<std::uint32_t>(t.age) <= kEstablishedMs)
        return true;
      established = true;
      moving = t.slowTime < kRestedMs;
      return !moving;
    });
  if (outside || (established && !moving)) {
    s.modeWord = mode_word::kUpToLevel1;
    // At 0 the next frame without Candidates scans up to level 2 at once.
    s.levelTimerLow = 0;
  }
}

// The thresholds depend on the current level, so small changes do not flip it. From level 0 a
// count of 3 goes straight to level 2; there the same count steps down to level 1 only once
// levelTimerHigh is spent, and climbing back from level 1 takes 5.
void StepModeWord(EngineState& s) {
  const std::int32_t t = s.core.frameInterval;
  const std::uint32_t n = s.candidateClusterMax;
  const std::uint32_t m = s.modeWord;
  if (s.core.scanLevelSwitch == 0) {
    s.modeWord = mode_word::kEveryLevel;
    return;
  }
  if (m == mode_word::kEveryLevel) {
    // Here the low timer still counts milliseconds; a rest of at most one frame stays behind as
    // the first step value.
    if (s.levelTimerLow > t) s.levelTimerLow = CountDown(s.levelTimerLow, t);
    else s.modeWord = mode_word::kLevel0;
    return;
  }
  if (n == 0) {
    // Without Candidates: levels up to 2 in every third frame, level 0 in the others.
    const std::uint16_t step = s.levelTimerLow;
    // The cycle runs 0, 1, 2, 0. A leftover 33 or 15 falls in the last case, so the first empty
    // frame scans level 0 and the second up to level 2.
    s.levelTimerLow = static_cast<std::uint16_t>(step == 0 ? 1 : step == 1 ? 2 : 0);
    s.modeWord = step == 0 ? mode_word::kUpToLevel2 : mode_word::kLevel0;
    return;
  }
  if (m == mode_word::kUpToLevel2) {
    if (n >= 4) {
      s.levelTimerLow = kStepUp;
    } else if (s.levelTimerHigh > t) {
      s.levelTimerHigh = CountDown(s.levelTimerHigh, t);
    } else {
      s.levelTimerLow = kStepDown;
      s.modeWord = n >= 2 ? mode_word::kUpToLevel1 : mode_word::kLevel0;
    }
  } else if (m == mode_word::kUpToLevel1) {
    if (n >= 5) {
      s.modeWord = mode_word::kUpToLevel2;
      s.levelTimerLow = kStepUp;
    } else if (n >= 2) {
      s.levelTimerLow = kStepUp;
    } else if (s.levelTimerHigh > t) {
      s.levelTimerHigh = CountDown(s.levelTimerHigh, t);
    } else {
      s.modeWord = mode_word::kLevel0;
    }
  } else if (n >= 3) {
    s.modeWord = mode_word::kUpToLevel2;
    s.levelTimerLow = kStepUp;
  }
  // Tested after the steps above, so a level just dropped to 0 can rise to 1 in the same frame.
  if (s.modeWord == mode_word::kLevel0) AskForLevel1(s);
}

}  // namespace

std::uint32_t UpdateZoneCells(EngineState& s, const std::uint8_t* image) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  const std::uint32_t first = Ref<std::uint8_t>(core.zoneCellsFirst).off,
                      end = Ref<std::uint8_t>(core.zoneCellsEnd).off;
  if (image == nullptr || first == 0) return 0;
  const std::int32_t t = core.frameInterval;
  auto cell = [&](std::uint32_t at) -> ZoneCellG& { return *reinterpret_cast<ZoneCellG*>(a.Base() + at); };
  ForEachTrack(s, [&](TrackG& tr) {
    const std::int32_t x = tr.predictedX, y = tr.predictedY;
    if (tr.state < track_g::kReleased) {
      // Row-major: past the first fresh cell that starts below the point, none can hold it.
      for (std::uint32_t at = first; at + sizeof(ZoneCellG) <= end; at += sizeof(ZoneCellG)) {
        ZoneCellG& c = cell(at);
        // Leaving counting cells alone keeps a live Track from cutting a released Track's 500 ms
        // down to 1.
        if (c.hits != 0) continue;
        const scanimage::ZoneCellRecord& r = RecordOf(c, image);
        if (I16(r.top) > y) break;
        if (I16(r.left) <= x && x <= I16(r.right) && y <= I16(r.bottom)) c.hits = 1;
      }
    } else if (tr.state == track_g::kReleased) {
      // Cells already counting are looked at too: a hit refills them to 500 in every frame the
      // Track stays released.
      for (std::uint32_t at = first; at + sizeof(ZoneCellG) <= end; at += sizeof(ZoneCellG)) {
        ZoneCellG& c = cell(at);
        const scanimage::ZoneCellRecord& r = RecordOf(c, image);
        if (c.hits < kReleasedCellMs && I16(r.left) <= x && x <= I16(r.right) && I16(r.top) <= y && y <= I16(r.bottom))
          c.hits = kReleasedCellMs;
      }
    }
    return true;
  });
  std::uint32_t mask = 0;
  for (std::uint32_t at = first; at + sizeof(ZoneCellG) <= end; at += sizeof(ZoneCellG)) {
    ZoneCellG& c = cell(at);
    // Read before the countdown, so the 1 set by a live Track still counts in this frame. At 10 ms
    // a frame, a cell set to 500 is asked for in 50 frames, this one included.
    bool asked = c.hits != 0;
    if (asked) c.hits = CountDown(c.hits, t);
    else asked = Flag(a, Ref<std::uint8_t>(c.rowFlag)) + Flag(a, Ref<std::uint8_t>(c.columnFlag)) >= kCrossedFlags;
    if (asked) mask |= static_cast<std::uint32_t>(RecordOf(c, image).mask[0]);
  }
  return mask << 1;
}

void UpdateZoneStatus(EngineState& s, const std::uint8_t* image) {
  // Runs before the switch test, so the level keeps moving with zone selection off.
  StepModeWord(s);
  if (s.core.zoneStatusSwitch == 0) {
    s.zoneBits = status_word::kZoneMask;
    return;
  }
  if (s.levelTimerHigh != 0) {
    // Right after a reset the device scans every cell; the countdowns still run.
    s.levelTimerHigh = CountDown(s.levelTimerHigh, s.core.frameInterval);
    UpdateZoneCells(s, image);
    return;
  }
  const std::uint32_t cells = UpdateZoneCells(s, image);
  s.zoneBits = cells != 0 ? cells : status_word::kZoneMask;
}

}  // namespace engine::g
