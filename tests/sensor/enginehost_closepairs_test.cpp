// Two 3u fingers close together in a row or a column, end to end through the
// engine host: how close each engine still gives each finger its own Track.
// A pair is parted when two Tracks are down with ids, each within u of its
// finger on both axes. Every separation runs on both small geometries (u 16
// with d 1, u 12 with d 2), in a row and in a column, at offsets of 0, a
// quarter and a half element from the element cells, over three noise seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/stages/TrackRecord.h"
#include "sim/SeriesDescription.h"
#include "tracking_rig.h"

using rig::Rig;
using rig::TrackView;

namespace {

constexpr int kWarmUp = 100;
constexpr int kHold = 30;
constexpr double kRadius = 1.5;  // u: discs of 3u

struct Place {
  std::uint8_t unit, divisor;
  bool column;
  double offset;  // u, from the centre of an element cell on both axes
  std::uint32_t seed;
};

std::vector<Place> Places() {
  std::vector<Place> out;
  for (const auto& [unit, divisor] : {std::pair<std::uint8_t, std::uint8_t>{16, 1}, {12, 2}})
    for (const bool column : {false, true})
      for (const double offset : {0.0, 0.25, 0.5})
        for (const std::uint32_t seed : {1u, 2u, 3u}) out.push_back({unit, divisor, column, offset, seed});
  return out;
}

bool Parted(const char* series, const Place& p, double separation) {
  rig::RigOptions o;
  o.shape = sim::DefaultShape(series);
  o.shape.unit = p.unit;
  o.shape.divisor = p.divisor;
  o.seed = p.seed;
  Rig r(series, o);
  if (!r.Loaded()) return false;
  r.Run(kWarmUp);
  const double u = r.U();
  const double x = r.Left() + r.Width() / 2 + (0.5 + p.offset) * u, y = r.Top() + r.Height() / 2 + (0.5 + p.offset) * u;
  const std::vector<sim::Finger> fingers = {
      {x, y, kRadius * u}, {x + (p.column ? 0 : separation * u), y + (p.column ? separation * u : 0), kRadius * u}};
  r.SetFingers(fingers);
  r.Run(kHold);
  std::vector<TrackView> down;
  for (const TrackView& t : r.Tracks())
    if (t.state == engine::track_state::kDownWithId && t.id != engine::kNoTouchId) down.push_back(t);
  int claimed = 0;
  for (const sim::Finger& f : fingers)
    for (auto k = down.begin(); k != down.end(); ++k)
      if (std::abs(k->x - f.x) <= u && std::abs(k->y - f.y) <= u) {
        down.erase(k);
        ++claimed;
        break;
      }
  return claimed == 2;
}

// Separations in u, centre to centre; the discs' gap is 3u less.
struct Limit {
  const char* series;
  double partsNowhere;     // no place parts the pair at this separation (nor at 3u)
  double partsSomewhere;   // some place parts it
  double partsEverywhere;  // every place parts it; 0: none up to 6u does
};

const Limit kLimits[] = {
    // Engines A and H: a Shadow is one run of blocked beams, and nothing
    // fills a gap next to runs this short (ExtractGroupShadows, the hard-gap
    // fill only beside runs of 4 x gap + 8). A beam 3/8 covered is blocked,
    // one a quarter covered is not: up to 3.5u (a 0.5u gap; 3.625u measured)
    // every beam between the discs is blocked in every group, each X group
    // (row) or Y group (column) gives one Shadow over both and one Candidate
    // holds the pair; from 4u the straight or a slanted group, whichever
    // beam grid the gap falls on, has a beam clear between them. The first
    // gap that parts is 0.75u for 2u, 3u and 4u discs alike.
    {"R7A2", 3.5, 4, 4},
    {"R8A1", 3.5, 4, 4},
    // Engine B: FillShadowGaps fills a clear stretch of 1 to 3 beams after a
    // run when 2 x gap + 1 is at most the run before or after it. 3u discs
    // block runs of 3 or 4 beams, so one clear beam between them is filled
    // (3 <= 3) and two are not (5 > 4): at 4u every group gives one Shadow;
    // from 4.5u a group with two clear beams between the discs parts them at
    // most places, at every place from 5u.
    {"R7F1", 4, 4.5, 5},
    // Engine C: FillShortGaps, the same rule for gaps of 1 or 2 beams, so
    // again one clear beam between runs of 3 or 4 is filled. Since it turns
    // on the runs' length, the limit grows with the disc: 2u discs (runs of
    // 2 or 3) part from a 0.75u gap at a half-element offset, 4u discs (runs
    // up to 5, which fill two-beam gaps too) not even 3u apart at offset 0.
    {"R7E1", 4, 4.5, 5},
    // Engine E: its run walk bridges no clear beam, and from 4u its X or Y
    // groups give two Shadows; but at 4u, a half element off in a row and a
    // quarter off in a column, one finger's candidate has no exclusive
    // Shadow (the other's share all of them), and a Track goes down only
    // with an exclusive Shadow (UpdateTrackStateCore, candidateExclusive):
    // its Track stays in state 1 beside the finger.
    {"R7D1", 3.5, 4, 4.5},
    // Engine F: its run walk bridges no clear beam either (kBridges false)
    // and parts some places from 4u, but from 4u to 8u the pair's second
    // Track is missing at some places, or placed 1.2-1.9u off across the row
    // or column the two share (5u in a row at offset 0: Tracks 1.25u and
    // 1.88u off in y); a quarter element off in a row, 6u to 8u part in at
    // most one run of the six. A single finger at those places is within 0.13u. Not yet
    // traced: the same as the multi-finger table's F entries for fingers 8u
    // apart or closer.
    {"R7J0", 3.5, 4, 0},
    // Engine D: engine C's walk without the gap filling, so the same clear
    // beam as engines A and H parts the pair: from 4u at every place (engine
    // C with its gap filling taken out parts 35 of the 36 at 4u as well).
    {"R7E2", 3.5, 4, 4},
    // Engine G: the second family's run walk, no bridged beam, no gap
    // filling: as engines A and H, one Shadow in every X group at 3.5u; at
    // 4u two in the straight group at offset 0, in the slanted ones at a
    // quarter and a half element.
    {"R7G0", 3.5, 4, 4},
};

TEST(CloseFingersEndToEnd, PartedFromTheSeparationTheirShadowsLeaveAClearBeamBetween) {
  const std::vector<Place> places = Places();
  for (const Limit& l : kLimits) {
    SCOPED_TRACE(l.series);
    std::printf("%-5s", l.series);
    for (const double separation : {3.0, 3.5, 4.0, 4.5, 5.0, 6.0}) {
      int parted = 0;
      std::string where;
      for (const Place& p : places)
        if (Parted(l.series, p, separation)) {
          ++parted;
          if (where.empty())
            where = "u" + std::to_string(p.unit) + "/d" + std::to_string(p.divisor) + (p.column ? " column" : " row") +
                    " offset " + std::to_string(p.offset) + " seed " + std::to_string(p.seed);
        }
      std::printf("  %.1fu %2d/%zu", separation, parted, places.size());
      if (separation == 3.0 || separation == l.partsNowhere) {
        EXPECT_EQ(parted, 0) << separation << "u apart, parted at " << where;
      }
      if (separation == l.partsSomewhere) {
        EXPECT_GT(parted, 0) << separation << "u apart";
      }
      if (separation == l.partsEverywhere) {
        EXPECT_EQ(parted, static_cast<int>(places.size())) << separation << "u apart";
      }
    }
    std::printf("\n");
  }
}

}  // namespace
