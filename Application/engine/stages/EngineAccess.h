// What the engine host reads and writes in an engine's state, in plain
// values. Engines A and H keep these fields in their shared core; the other
// engines supply the same accessors over their own layouts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/kernel/Polygon.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/TrackRecord.h"

namespace engine {

// The geometry an engine read from the scan pattern, in device units.
struct EngineGeometry {
  std::uint8_t d = 0, u = 0, gap = 0;
  std::int16_t outerYMin = 0, outerYMax = 0, outerXMin = 0, outerXMax = 0;
  std::int16_t rowYMin = 0, rowYMax = 0, rowXMin = 0, rowXMax = 0;
  std::int16_t activeX = 0, activeY = 0, activeWidth = 0, activeHeight = 0;
  std::uint8_t zoneColumns = 0, zoneRows = 0;
  std::uint16_t frameLength = 0;  // the longest frame the engine accepts
  std::uint16_t beamCount = 0;
};

// The frame clock of the engines whose frame pair the host swaps: the last
// frame's time stamp, the interval before it and its data (a buffer offset).
struct FrameClock {
  std::uint32_t time = 0;
  std::uint8_t interval = 0;
  std::uint32_t data = 0;
};

// One state record per beam, `stride` bytes apart from `base`; none before
// the engine has made them.
struct BeamStates {
  std::uint8_t* base = nullptr;
  std::uint32_t stride = 0;
};

// One Track of the last frame as plain values: what the engine's tracker
// leaves in the state, read without writing it.
struct TrackValue {
  std::uint32_t key = 0;  // the Track's offset in the work buffer: the same while it lives
  std::uint8_t state = 0;
  std::uint8_t id = 0;      // kNoTouchId: none given
  std::uint16_t flags = 0;  // bit 0: down
  bool down = false;
  std::int16_t x = 0, y = 0;  // current position, device units
  bool reports = false;       // the Track reports a point this frame
  std::int16_t reportX = 0, reportY = 0;
  std::uint16_t speed = 0;
};

inline EngineGeometry CoreGeometry(const EngineStateCore& s) {
  EngineGeometry g;
  g.d = s.d;
  g.u = s.u;
  g.gap = s.gap;
  g.outerYMin = s.outerYa;
  g.outerYMax = s.outerYb;
  g.outerXMin = s.outerXa;
  g.outerXMax = s.outerXb;
  g.rowYMin = s.rowYMin;
  g.rowYMax = s.rowYMax;
  g.rowXMin = s.rowXMin;
  g.rowXMax = s.rowXMax;
  g.activeX = s.activeX;
  g.activeY = s.activeY;
  g.activeWidth = s.activeWidth;
  g.activeHeight = s.activeHeight;
  g.zoneColumns = s.zoneColumns;
  g.zoneRows = s.zoneRows;
  g.frameLength = s.frameBeams;
  g.beamCount = s.totalBeams;
  return g;
}

inline std::uint16_t CoreFrameLength(const EngineStateCore& s) { return s.frameBeams; }
inline void SetCoreMaxTouches(EngineStateCore& s, std::uint8_t m) { s.maxTouches = m; }

inline FrameClock CoreFrameClock(const EngineStateCore& s) {
  return FrameClock{s.frameTime, s.frameInterval, Ref<std::uint8_t>(s.frameData).off};
}
inline void SetCoreFrameClock(EngineStateCore& s, const FrameClock& c) {
  s.frameTime = c.time;
  s.frameInterval = c.interval;
  s.frameData = Ref<std::uint8_t>{c.data};
}

// The point a Track reports this frame: its output cell at `cell` from the
// buffer base, none when 0.
inline void SetReportedPoint(TrackValue& v, const std::uint8_t* base, std::uint32_t cell) {
  v.reports = cell != 0;
  if (v.reports) {
    const auto& p = *reinterpret_cast<const PolygonVertex*>(base + cell);
    v.reportX = p.x;
    v.reportY = p.y;
  } else {
    v.reportX = v.reportY = 0;
  }
}

// The Tracks of the state's list, in list order, into `out`; the number of
// Tracks (more than `out` holds when it is short). T is the engine's Track
// record, which keeps the shared head and tail.
template <typename T>
std::size_t CoreTrackValues(const EngineStateCore& s, std::span<TrackValue> out) {
  const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(&s) - static_cast<std::uint32_t>(s.self);
  std::size_t n = 0;
  for (std::uint32_t off = Ref<Track>(s.tracks).off; off != 0; ++n) {
    const T& t = *reinterpret_cast<const T*>(base + off);
    if (n < out.size()) {
      TrackValue& v = out[n];
      v.key = off;
      v.state = t.head.state;
      v.id = t.head.id;
      v.flags = t.head.flags;
      v.down = (v.flags & kTrackDown) != 0;
      v.x = t.head.currentX;
      v.y = t.head.currentY;
      v.speed = t.head.speed;
      SetReportedPoint(v, base, t.tail.pairsOrOutput);
    }
    off = Ref<T>(t.next).off;
  }
  return n;
}

// Engines A and H: one BeamWord per beam.
inline BeamStates CoreBeamStates(EngineStateCore& s) {
  std::uint32_t* first = StateArena(s).At(Ref<std::uint32_t>(s.beamWordsFirst));
  return BeamStates{reinterpret_cast<std::uint8_t*>(first), first != nullptr ? 4u : 0u};
}

}  // namespace engine
