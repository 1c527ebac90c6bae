// The series list of sim/EngineSeries.def as a table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct EngineSeries {
  const char* name;
  char engine;  // its folder: 'a' is engine/a
  std::uint8_t seriesType;
  std::int32_t workSize;
  bool tracks;
};

inline constexpr EngineSeries kEngineSeries[] = {
#define ENGINE_SERIES(series, engine, type, work, tracks) {#series, #engine[0], type, work, tracks},
#include "sim/EngineSeries.def"
#undef ENGINE_SERIES
};

// The series whose engine makes Tracks.
// Whether the engine gives each of ten spread fingers (rig::Spread) its own
// Track with an id at the series' work size. Engine B on the simulated R7F1
// frame does not: past the last beam of a slanted staircase the group sees
// nothing, and its Shadow open at that end covers the whole wedge up to the
// side. Near that side no group refutes the crossings of other fingers'
// strips there, so they stay as ghost Tracks, and the ghost Candidate shares
// every Shadow of the real finger beside it, whose support is then 0 and
// which never goes down. Engine E on R7D1 does from about 28,000 bytes: in
// the 17,664 of its default the frame's records for ten fingers run out of
// room, and the Candidates left pair into ghosts.
inline bool SeparatesTenFingers(const EngineSeries& s) { return s.engine != 'b' && s.engine != 'e'; }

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
