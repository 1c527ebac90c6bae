// The series with a built engine, in the order of the engine list
// (engine/Engines.def) and of each engine's series there. The end-to-end
// suites, the benchmarks and the fuzz build run over this list; each series
// is simulated by its file sim/Series<name>.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sensor/EngineHost.h"
#include "sensor/SeriesTraits.h"

namespace sim {

struct EngineSeries {
  const char* name;
  char engine;  // its folder: 'a' is engine/a
  std::uint8_t seriesType;
  std::int32_t workSize;  // the default of the series' host row
  // Whether the engine's frame path makes Tracks yet: the suites that follow
  // fingers take only those series. Every engine of the list does.
  bool tracks;
};

// A parametrised test prints a series by its name.
inline void PrintTo(const EngineSeries& s, std::ostream* os) { *os << s.name; }

namespace detail {

template <typename F>
constexpr void ForEachListedSeries(F&& f) {
  using namespace sensor;
  using enum SeriesType;
#define ENGINE(folder, Entry, layout, exchange, workSize, restoresMaxTouches, ...) \
  for (const SeriesType series : {__VA_ARGS__}) f(#folder[0], series, workSize);
#include "engine/Engines.def"
#undef ENGINE
}

constexpr std::size_t ListedSeriesCount() {
  std::size_t n = 0;
  ForEachListedSeries([&](char, sensor::SeriesType, std::int32_t) { ++n; });
  return n;
}

}  // namespace detail

inline constexpr std::array<EngineSeries, detail::ListedSeriesCount()> kEngineSeries = [] {
  std::array<EngineSeries, detail::ListedSeriesCount()> out{};
  std::size_t at = 0;
  detail::ForEachListedSeries([&](char engine, sensor::SeriesType series, std::int32_t workSize) {
    out[at++] = {sensor::TraitsOf(series).name.data(), engine, static_cast<std::uint8_t>(series), workSize, true};
  });
  return out;
}();

// The series whose engine makes Tracks.
// Whether the engine gives each of ten spread fingers (rig::Spread) its own
// Track with an id at the series' work size. Engine B on the simulated R7F1
// frame does not, by its merge and touch-down rules as written. Past the last
// beam of a slanted staircase the group sees nothing, and its Shadow open at
// that end covers the wedge up to the side: with u = 8, d = 1 an axis-0
// Candidate x 212..260, y -199..40 with no finger on it, whose crossings with
// two fingers' rows, (223,-19) area 339 and (238,-112) area 328, survive
// ghost pass 1: the first beside the crossing (162,-12) of area 743, as its
// column neighbour, the second, is smaller; the second as it is above
// 4u^2 = 256 once its row neighbour is gone. Each has bigger links on two
// sides only. Merging then costs the rightmost finger, at (208,62), its
// support: the sliver where its column meets the row of the finger at
// (162,-12), box 207..215 x -29..-8, area 79, is below 4u^2 and half the 172
// of the ghost crossing it overlaps, and shares neither of its Candidates,
// so both Shadow lists merge into the ghost's and every Shadow of the
// finger's column is used twice. Its row's Shadows are shared with the other
// rows' Candidates, so its crossing has support 0, and a Track of kind 0 with
// support 0 never goes down. With u = 12, d = 2 it is the same at 1.5 times
// the size (sliver area 198 against 417).
// Engine E on R7D1 does from about 21,000-23,000 bytes: ten fingers'
// Shadows, Candidates, Polygons and shadow cells need about 21,000 bytes of
// records at the candidate stage's peak, more than the 17,664 of its
// default, and the Candidates left pair into ghosts.
// Engine F on R7J0 has three Tracks with ids after 20 frames, not one per
// finger, and the work buffer is not why: at the 17,664-byte default no
// take of either end is refused. In the fingers' first frame the 13,851
// free bytes hold 32 Shadows (512), then the crossing's 49 Candidates with
// their rings and Polygons (7,808 at the top end: 730 cells, 58 Polygon
// heads, 53 Candidates), leaving 4,895 at the least; three Tracks with their
// kept Polygons and path nodes take 556. At 60,000 bytes the same three
// Tracks come. The candidate rules as written are the limit. The fingers
// stand 6.7 units apart on x (u = 40, a finger 100 across) and overlap on
// y, so a group's Shadow holds several of them: the straight axis-0 group
// has 5 Shadows for the 10, the straight axis-1 group one run (29 of its 42
// beams), and three of the five axis-1 groups (26, 16 and 10 beams) have
// every beam blocked and are left out. A crossing cut by every other group
// is a cut of such unions: the 49 Candidates are up to 256 x 289, and every
// Shadow has two or more users, so none has an exclusive one. The merge
// thus takes each into the first Candidate it overlaps that shares enough
// Shadows, which keeps its own Polygon: 11 are left, of areas 575 to
// 34,913, and a finger's region can end in a ghost's (x -428..-180,
// y -25..305 over the finger at (-267,80) into x -316..-185, y -76..32,
// centre (-250,-22)). With no Track and no exclusive Shadow each score is
// 16, so the ghost removal goes by fewest closed Shadows, then the smaller
// area: the finger at (-480,-240), its ring mostly open-end Shadows (3
// closed), goes second. The ghosts at (-250,-22) and (453,-43) gain two
// exclusive Shadows each as their neighbours go, which protects them and
// scores nothing against others; they stay with (-43,-136), the only one on
// a finger (-53,-133).
// Engine G on R7G0, with full scans and with its status word honoured alike,
// has ten Tracks with ids, but three of them stand 4u-9u off their fingers,
// on ghost crossings in the fingers' rows and columns. In the fingers' first
// frame there is no Track yet: 31 Candidates, each with 6 strong Shadows all
// shared, score 16 alike, and the ghost removal drops the earliest on a tie.
// Confirmation is counted within the scoring pass, so the real finger last
// in the list is the only one that sees (-114,-314) confirmed and goes at 48
// against 16; (-809,-188) and (-347,556) later go as the highest, at 144,
// for the Shadows they share with fingers already confirmed. Tracks open
// on the ghosts (-808,185), (-576,545), (-346,400), which from then on are
// protected as tracked. The arena is not short (32,535 bytes free there).
inline bool SeparatesTenFingers(const EngineSeries& s) {
  return s.engine != 'b' && s.engine != 'e' && s.engine != 'f' && s.engine != 'g';
}


// Whether the reported points of a finger moving at 1u a frame or more
// follow its speed (a slope within 5 %). Engine F's come out at 0.85 to
// 0.94 of it on the line and the circle, as its filter is written: the
// output step trails P by 2u/3 and then by two steps (S = (Q + 2S) / 3),
// and the speed gain that would place P ahead grows only above
// (2000u/d) x 32 / 1000 per 32 ms (320 on R7J0), where 2u a frame stays
// (about 300, 326 at its peak, a gain of 0 ms). A short line from rest
// ends before that lag settles.
inline bool ReportsFastMovesAtSpeed(const EngineSeries& s) { return s.engine != 'f'; }

// Whether ProcessFrame's result says a touch was found: engines F and G
// answer 105 in every frame, whatever they find.
inline bool ResultReportsTouches(const EngineSeries& s) { return s.engine != 'f' && s.engine != 'g'; }

// Whether option tag 4 lowers the engine's maximum touch count: engine C
// reads the maximum from the handle only.
inline bool LowersMaximumByTag4(const EngineSeries& s) { return s.engine != 'c'; }

// Frames a Track whose finger has lifted coasts in state 3 before it ends:
// two in engine A, three in engine H, and in engine B once the Track is
// 100 ms old. Engine D ends it at once when the frame has no Shadow at all;
// engine F's missed Track goes from state 3 straight to 7; engine G's keeps
// state 3 for one missed frame.
inline int CoastFramesAfterLift(const EngineSeries& s) {
  return s.engine == 'a' ? 2 : s.engine == 'd' || s.engine == 'f' ? 0 : s.engine == 'g' ? 1 : 3;
}

// Whether a released short press leaves a ReleasedPoint: engines D, F and G
// keep their tap memory in their own state instead.
inline bool KeepsReleasedPoints(const EngineSeries& s) { return s.engine != 'd' && s.engine != 'f' && s.engine != 'g'; }

// Frames of a still touch before its first reported point beyond the ones
// before its id: engine D's point filter averages a still start for 100 ms,
// and engine F's output filter, which engine G shares, waits until the touch
// is 100 ms old.
inline int StillStartFrames(const EngineSeries& s) {
  return s.engine == 'd' || s.engine == 'f' || s.engine == 'g' ? 10 : 0;
}

// Frames of 10 ms from a cold start before a still finger is seen. Engine
// D's references rise only after a beam has counted to 80 twice (once
// unstable, once more when it turns stable with its counter cleared), so on
// R7E2 they reach a 1.1u finger's shadowed reading about frame 42; a finger
// already down by then is learnt as the light (measured: down at frame 41,
// never seen; at 42, tracked).
inline int ColdStartFrames(const EngineSeries& s) { return s.engine == 'd' ? 80 : 40; }

inline std::vector<EngineSeries> TrackingSeries() {
  std::vector<EngineSeries> out;
  for (const EngineSeries& s : kEngineSeries)
    if (s.tracks) out.push_back(s);
  return out;
}

inline const EngineSeries* FindEngineSeries(const std::string& name) {
  for (const EngineSeries& s : kEngineSeries)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace sim
