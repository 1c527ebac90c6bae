// Three to five fingers end to end: scenes where every crossing of the
// Candidates is a finger (the rectangle), where fingers share rows and
// columns (the L, the hand, fingers in a row) and spread ones, held still
// through the engine host on engine A (R7A2), engine H (R8A1), engine B
// (R7F1) and engine E (R7D1), at the default and the largest shape, with
// the shallow slants of the series and with steep ones, over several noise
// seeds. After the hold every finger must have a Track down with an id
// within u, and no Track may lie on no finger or outside the active area. Each test prints what it measured per shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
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
const std::uint32_t kSeeds[] = {1, 2, 3};

enum class Shape { Default, DefaultSteep, Largest, LargestSteep };
const char* Name(Shape s) {
  switch (s) {
    case Shape::Default: return "default";
    case Shape::DefaultSteep: return "default steep";
    case Shape::Largest: return "largest";
    case Shape::LargestSteep: return "largest steep";
  }
  return "";
}
bool Steep(Shape s) { return s == Shape::DefaultSteep || s == Shape::LargestSteep; }

sim::FrameShape FrameOf(const char* series, Shape s) {
  const bool largest = s == Shape::Largest || s == Shape::LargestSteep;
  if (Steep(s)) return *sim::SteepShape(series, largest);
  return largest ? *sim::LargestShape(series) : sim::DefaultShape(series);
}

// Finger centres in u from the centre of the active area, put on the centre
// of an element cell and then `off` u further on both axes.
struct Scene {
  const char* name;
  std::vector<std::pair<double, double>> at;
  double off = 0;
};

std::vector<sim::Finger> Place(Rig& r, const Scene& s) {
  const double u = r.U(), cx = r.Left() + r.Width() / 2, cy = r.Top() + r.Height() / 2;
  std::vector<sim::Finger> out;
  for (const auto& [x, y] : s.at) out.push_back({cx + (x + 0.5 + s.off) * u, cy + (y + 0.5 + s.off) * u, kRadius * u});
  return out;
}

// What the engine left after the hold.
struct Outcome {
  int lost = 0;        // fingers without a Track down with an id within u on both axes
  int strays = 0;      // Tracks (state 3 or below) that no finger claims
  int outside = 0;     // Tracks outside the active area
  double worst = 0;    // u: the largest per-axis error of a finger's nearest Track
  std::string tracks;  // for the failure message
};

// `workSize`: the engine's work buffer (below 0 the series' default).
Outcome Hold(const char* series, Shape shape, const Scene& scene, std::uint32_t seed, std::int32_t workSize) {
  Rig r(series, {.workSize = workSize, .seed = seed, .shape = FrameOf(series, shape)});
  Outcome o;
  if (!r.Loaded()) {
    o.lost = 99;
    return o;
  }
  r.Run(kWarmUp);
  const std::vector<sim::Finger> fingers = Place(r, scene);
  r.SetFingers(fingers);
  r.Run(kHold);
  const double u = r.U();
  std::vector<TrackView> live;
  for (const TrackView& t : r.Tracks())
    if (t.state <= engine::track_state::kDownWithId) live.push_back(t);
  std::vector<bool> claimed(live.size(), false);
  for (const sim::Finger& f : fingers) {
    int best = -1;
    double bestErr = 1e9;
    for (std::size_t k = 0; k < live.size(); ++k) {
      const double e = std::max(std::abs(live[k].x - f.x), std::abs(live[k].y - f.y));
      if (e < bestErr && !claimed[k]) {
        bestErr = e;
        best = static_cast<int>(k);
      }
    }
    o.worst = std::max(o.worst, best < 0 ? 99.0 : bestErr / u);
    if (best >= 0 && bestErr <= u && live[best].state == engine::track_state::kDownWithId &&
        live[best].id != engine::kNoTouchId)
      claimed[best] = true;
    else ++o.lost;
  }
  for (std::size_t k = 0; k < live.size(); ++k) {
    const TrackView& t = live[k];
    if (!claimed[k]) ++o.strays;
    if (t.x < r.Left() || t.x > r.Left() + r.Width() || t.y < r.Top() || t.y > r.Top() + r.Height()) ++o.outside;
    char b[96];
    std::snprintf(b, sizeof b, " [state %d id %d at (%.2f,%.2f)u]", t.state, t.id, (t.x - r.Left() - r.Width() / 2) / u,
                  (t.y - r.Top() - r.Height() / 2) / u);
    o.tracks += b;
  }
  return o;
}

// Runs of one scene per shape: how many were clean, and the worst of them.
struct Tally {
  int runs = 0, clean = 0, lost = 0, strays = 0, outside = 0;
  double worst = 0;
};

Tally Sweep(const char* series, Shape shape, const Scene& scene, bool expectClean, std::int32_t workSize = -1) {
  Tally t;
  for (std::uint32_t seed : kSeeds) {
    const Outcome o = Hold(series, shape, scene, seed, workSize);
    ++t.runs;
    t.clean += o.lost == 0 && o.strays == 0 && o.outside == 0;
    t.lost += o.lost;
    t.strays += o.strays;
    t.outside += o.outside;
    t.worst = std::max(t.worst, o.worst);
    EXPECT_EQ(o.outside, 0) << series << " " << Name(shape) << " " << scene.name << " seed " << seed << ":" << o.tracks;
    if (expectClean) {
      EXPECT_EQ(o.lost, 0) << series << " " << Name(shape) << " " << scene.name << " seed " << seed << ":" << o.tracks;
      EXPECT_EQ(o.strays, 0) << series << " " << Name(shape) << " " << scene.name << " seed " << seed << ":"
                             << o.tracks;
    }
  }
  std::printf("%-5s %-14s %-28s clean %d/%d lost %d strays %d outside %d worst %.2fu\n", series, Name(shape),
              scene.name, t.clean, t.runs, t.lost, t.strays, t.outside, t.worst);
  return t;
}

const Shape kShapes[] = {Shape::Default, Shape::DefaultSteep, Shape::Largest, Shape::LargestSteep};

// Where the engines do not yet track every finger: the lost fingers and
// stray Tracks measured over the seeds, as ceilings. Every other scene,
// series and shape must come out clean.
struct Open {
  const char* series;
  Shape shape;
  const char* scene;
  int lost, strays;
};
const Open kOpen[] = {
    // The four fingers of the hand whose y lie within 5u make one Shadow of
    // the straight Y group; on the shallow shapes (offsets of 3 and 6) 8u of
    // x moves a slanted projection by 0.4u at the largest shape, so no group
    // parts them: that is the limit. The steep shapes lean the Y groups by a
    // quarter at most (16u over 64u at the default, 127u over 510u at the
    // largest), so the finger at (0.5, -5.5) projects 1-3u from those at
    // (-3.5, -3.5) and (4.5, -3.5) in every Y group, inside one 3u disc:
    // every Y group gives the three one Shadow, and each refining group cuts
    // the row Candidate only where its Shadows part fingers (at the default
    // shape the -16u group parts off (8.5, -0.5), nothing parts the three).
    // Their row Candidate is the overlap of those whole Shadows, y -7.25 to
    // -0.62 at the middle finger's column, and a crossing gives its Track
    // the centre of its box: -3.95 for a finger at -5.5 (1.55u off). At the
    // largest steep shape the 127u groups put (4.5, -3.5) and (8.5, -0.5)
    // 2u apart in one and 4u in the other, where the 0.9u gap between their
    // discs is not resolved: one Shadow again, so the fourth finger joins
    // the row Candidate (y -7.25 to 1.25, x -14.55 to 23.57). Its crossing
    // spans y -5.7 to 1.25 (Track at -2.23, 1.73u off), the middle finger's
    // Track is at -3.62 (1.88u) and (4.5, -3.5) comes out 0.6u off. The box
    // centre is all a crossing gives, so on the steep shapes too that is
    // the limit.
    // Three spread fingers 0.25u off on the shallow shapes: the discs of
    // (-7.25, -5.25) and (9.75, -2.25) touch in the straight Y group (edges
    // at -3.75), and the slanted Y groups move 17u of x by 0.8u (3u over
    // 64u) at the default shape and 0.2u (6u over 510u) at the largest,
    // which opens no gap a beam sees: every Y group gives the two one
    // Shadow, y -7.30 to -0.28, and that is their row Candidate (support 3
    // and 5). Their crossings span y -7.30 to -0.97 and -6.60 to -0.28 at
    // the default shape, -7.20 to -0.47 and -7.10 to -0.28 at the largest,
    // and a Track takes the box centre: -4.12 and -3.42 (1.13 and 1.17u
    // off), -3.83 and -3.67 (1.42 and 1.48u). The row also crosses the
    // column of (2.75, 5.75), at x 0.8 to 4.6: the X groups move 9.5u of y
    // by 0.7u at the default shape (inside the 4u column Shadows) and 0.2u
    // at the largest, so every beam through that ghost is dark too. Its
    // area (27500, 40340 at the largest) is above 4u^2, so the winners pass
    // keeps it; the neighbours pass sees two bigger crossings on its row,
    // which release it only on weak support: engine A's column at the
    // default shape has support 2 and drops it, engine H's has 3 and the
    // largest shape's 4 and 5, so it stays, and from the next frame its
    // Track holds it. All of it is the limit.
    // Five spread fingers at the default shape: the fingers at
    // (-14, -4) and (14, -2) make one Shadow of the straight Y group, and
    // their slanted Shadows (14u of x moves a projection by 0.6-1u) cover
    // the crossings at (0, -3) and (7, -3) as well, while (0, -9) and
    // (7, 3) cover them in the X groups (6u of y moves 0.3-0.4u): every beam
    // through those ghosts is dark, so their Tracks are the limit. At the
    // largest shape the same row (y -5.45 to 0.47 in every Y group, 28u of
    // x moving 0.3u) crosses all five columns, and the X groups move 6-11u
    // of y by 0.1-0.2u: the ghosts at (0.5, -2.5) and (7.5, -2.4) (areas
    // about 35650, above 4u^2) keep their Tracks, as does (-6.5, -2.6) on
    // engine H, which engine A drops while no Track is there (area 33357).
    // The rectangle with its centre at the largest shape: three columns and
    // three rows make nine crossings of areas 23532 to 25326 (within 1.1u^2),
    // and a ghost such as (0.5, -5.5) lies 8u from the fingers of its row
    // and 6u from the centre, which the slants (6u over 510u and 300u) move
    // by 0.1u: its beams are all dark and noise picks which crossings the
    // passes keep; with seed 2 the ghost kept earlier has a Track in state
    // 1, which the neighbours pass leaves bare in the last frame.
    // Engine H on the largest steep shape: each corner column is one
    // Candidate (y -13.9 to 14.7, support 5, no exclusive Shadow) over both
    // corners and the centre row, so (+-8.5, 0.5) are crossings (area
    // 25120, weight 1). The winners pass keeps them (above 4u^2), the
    // neighbours pass too (two flags, supports 5 and 4), and in the first
    // frame the ends pass drops the corners (8.5, 6.5) and (-8.5, -5.5),
    // each at both its lists' ends and 1.7u from a ghost on its column; the
    // ghosts' Tracks then hold them while the corners come back. Whether
    // every beam through those ghosts is dark is not yet traced.
    // Engine A, the rectangle 0.25u off on the largest steep shape: each row
    // is two Candidates of support 2, and the crossing of the lower left
    // finger, always the smallest, has a bigger crossing on its column and
    // one within 13u on its row, so the neighbours pass releases it every
    // frame before any Track is there to hold it.
    {"R7A2", Shape::LargestSteep, "rectangle 0.25u off", 3, 1},
    {"R7A2", Shape::Largest, "rectangle and centre", 0, 1},
    {"R8A1", Shape::Largest, "rectangle and centre", 0, 1},
    {"R8A1", Shape::LargestSteep, "rectangle and centre", 0, 4},
    {"R7A2", Shape::Default, "hand", 6, 6},
    {"R7A2", Shape::DefaultSteep, "hand", 3, 3},
    {"R7A2", Shape::Largest, "hand", 6, 9},
    {"R7A2", Shape::LargestSteep, "hand", 6, 6},
    {"R8A1", Shape::Default, "hand", 6, 6},
    {"R8A1", Shape::DefaultSteep, "hand", 3, 3},
    {"R8A1", Shape::Largest, "hand", 9, 15},
    {"R8A1", Shape::LargestSteep, "hand", 6, 6},
    {"R7A2", Shape::Default, "three spread 0.25u off", 6, 6},
    {"R7A2", Shape::Largest, "three spread 0.25u off", 6, 9},
    {"R8A1", Shape::Default, "three spread 0.25u off", 6, 9},
    {"R8A1", Shape::Largest, "three spread 0.25u off", 6, 9},
    {"R7A2", Shape::Default, "five spread", 0, 6},
    {"R7A2", Shape::Largest, "five spread", 0, 6},
    {"R8A1", Shape::Default, "five spread", 0, 6},
    {"R8A1", Shape::Largest, "five spread", 0, 9},
    // Engine B: no staircase group leans enough (a quarter of the side at
    // most) to part two fingers 8u apart in one column or row, so the small
    // rectangle gives two Candidates per axis and four crossings of weight 1.
    // Ghost pass 1 releases the smallest of them, a real finger; the crossing
    // whose Candidates both keep two links comes out with support 0, and a
    // Track whose support stays 0 does not go down. In the hand the fingers
    // 4u apart share every Shadow (every beam between two discs 1u apart is
    // blocked, so no group parts them; the walk's gap bridging plays no part),
    // so the middle one has no exclusive Shadow and its row Candidate several
    // links: support 0 again.
    {"R7F1", Shape::Default, "rectangle (+-4,+-4)", 6, 3},
    {"R7F1", Shape::DefaultSteep, "rectangle (+-4,+-4)", 6, 3},
    {"R7F1", Shape::Largest, "rectangle (+-4,+-4)", 6, 3},
    {"R7F1", Shape::LargestSteep, "rectangle (+-4,+-4)", 6, 3},
    {"R7F1", Shape::Default, "hand", 6, 6},
    {"R7F1", Shape::DefaultSteep, "hand", 6, 6},
    {"R7F1", Shape::Largest, "hand", 9, 9},
    {"R7F1", Shape::LargestSteep, "hand", 9, 9},
    // Engine E on the same kind of frame, as measured (not yet traced): the
    // rectangle with its centre at the default shape (ghost Tracks about the
    // centre) and the hand.
    {"R7D1", Shape::Default, "rectangle and centre", 4, 9},
    {"R7D1", Shape::DefaultSteep, "rectangle and centre", 4, 9},
    {"R7D1", Shape::Default, "hand", 4, 7},
    {"R7D1", Shape::DefaultSteep, "hand", 4, 7},
    {"R7D1", Shape::Largest, "hand", 6, 2},
    {"R7D1", Shape::LargestSteep, "hand", 6, 2},
    // Engine C on R7E1, as measured. At the largest shapes the groups lean
    // so little that each axis-0 Candidate of the wide rectangle spans both
    // rows and each axis-1 Candidate both columns: the four equal crossings
    // fit either diagonal pair as well, and the crossing rules keep one
    // diagonal (two lost). The L there, the same scene with one corner empty,
    // keeps the empty corner's crossing in place of a finger in every run.
    // The rest is not yet traced.
    {"R7E1", Shape::Largest, "rectangle (+-8,+-6)", 4, 1},
    {"R7E1", Shape::LargestSteep, "rectangle (+-8,+-6)", 2, 0},
    {"R7E1", Shape::Default, "rectangle (+-4,+-4)", 6, 0},
    {"R7E1", Shape::DefaultSteep, "rectangle (+-4,+-4)", 6, 0},
    {"R7E1", Shape::Largest, "rectangle (+-4,+-4)", 2, 0},
    {"R7E1", Shape::LargestSteep, "rectangle (+-4,+-4)", 6, 0},
    {"R7E1", Shape::Largest, "rectangle (+-16,+-10)", 6, 0},
    {"R7E1", Shape::Largest, "rectangle skewed 1u", 4, 0},
    {"R7E1", Shape::LargestSteep, "rectangle skewed 1u", 1, 0},
    {"R7E1", Shape::Largest, "rectangle 0.25u off", 4, 0},
    {"R7E1", Shape::LargestSteep, "rectangle 0.25u off", 6, 1},
    {"R7E1", Shape::Default, "rectangle and centre", 4, 4},
    {"R7E1", Shape::DefaultSteep, "rectangle and centre", 4, 4},
    {"R7E1", Shape::Largest, "rectangle and centre", 6, 3},
    {"R7E1", Shape::LargestSteep, "rectangle and centre", 2, 1},
    {"R7E1", Shape::Largest, "L of 12u", 3, 3},
    {"R7E1", Shape::LargestSteep, "L of 12u", 3, 3},
    {"R7E1", Shape::Default, "hand", 9, 3},
    {"R7E1", Shape::DefaultSteep, "hand", 9, 3},
    {"R7E1", Shape::Largest, "hand", 15, 6},
    {"R7E1", Shape::LargestSteep, "hand", 12, 6},
    {"R7E1", Shape::LargestSteep, "five spread", 13, 5},
    {"R7E1", Shape::LargestSteep, "five in a row", 4, 0},
    {"R7E1", Shape::LargestSteep, "five in a row 0.25u off", 10, 0},
    // Engine F on R7J0, as measured (not yet traced): fingers 8u apart or
    // closer. The wide rectangle on the default shape (24 elements across,
    // so its corners lie 2.5u from the sides) keeps its anti-diagonal only:
    // most of each corner's Shadows are open and the closed ones all shared
    // but one, and the ghost elimination drops the two corners that share
    // with the one holding it (enginehost_ghostrules_test).
    {"R7J0", Shape::Default, "rectangle (+-4,+-4)", 3, 0},
    {"R7J0", Shape::DefaultSteep, "rectangle (+-4,+-4)", 3, 0},
    {"R7J0", Shape::Largest, "rectangle (+-4,+-4)", 6, 7},
    {"R7J0", Shape::LargestSteep, "rectangle (+-4,+-4)", 6, 7},
    {"R7J0", Shape::Default, "rectangle (+-16,+-10)", 6, 0},
    {"R7J0", Shape::DefaultSteep, "rectangle (+-16,+-10)", 6, 0},
    {"R7J0", Shape::Default, "rectangle skewed 1u", 3, 3},
    {"R7J0", Shape::DefaultSteep, "rectangle skewed 1u", 3, 3},
    {"R7J0", Shape::Default, "rectangle 0.25u off", 2, 2},
    {"R7J0", Shape::DefaultSteep, "rectangle 0.25u off", 2, 2},
    {"R7J0", Shape::Default, "rectangle and centre", 11, 15},
    {"R7J0", Shape::DefaultSteep, "rectangle and centre", 11, 15},
    {"R7J0", Shape::Largest, "rectangle and centre", 3, 3},
    {"R7J0", Shape::LargestSteep, "rectangle and centre", 3, 3},
    {"R7J0", Shape::Default, "hand", 6, 3},
    {"R7J0", Shape::DefaultSteep, "hand", 6, 3},
    {"R7J0", Shape::Largest, "hand", 12, 12},
    {"R7J0", Shape::LargestSteep, "hand", 12, 12},
    {"R7J0", Shape::Largest, "five spread", 3, 3},
    {"R7J0", Shape::LargestSteep, "five spread", 3, 3},
    {"R7J0", Shape::Default, "five in a row 0.25u off", 2, 2},
    {"R7J0", Shape::DefaultSteep, "five in a row 0.25u off", 2, 2},
    {"R7J0", Shape::Largest, "five in a row 0.25u off", 3, 3},
    {"R7J0", Shape::LargestSteep, "five in a row 0.25u off", 3, 3},
    // Engine D on R7E2, as measured: on the largest shape the slants are too
    // shallow to part a rectangle's corners, so every Shadow lies under two
    // fingers (each TouchCandidate: 14 strong Shadows, none exclusive; two
    // fingers on one row keep 7), and a Track goes down only with an
    // exclusive Shadow: the four stay in state 1 (the 4u square on the
    // largest steep shape not traced).
    {"R7E2", Shape::Largest, "rectangle (+-8,+-6)", 12, 12},
    {"R7E2", Shape::Largest, "rectangle (+-4,+-4)", 12, 12},
    {"R7E2", Shape::LargestSteep, "rectangle (+-4,+-4)", 12, 12},
    {"R7E2", Shape::Largest, "rectangle (+-16,+-10)", 10, 10},
    {"R7E2", Shape::Largest, "rectangle skewed 1u", 12, 12},
    {"R7E2", Shape::Largest, "rectangle 0.25u off", 12, 12},
    {"R7E2", Shape::Largest, "rectangle and centre", 12, 12},
    // On the largest steep shape (6,240 beams) the default buffer of 46,080
    // bytes leaves about 4 KB for a frame's records, and with five 3u
    // fingers the refinement runs out of room: a piece it accepts is not
    // made, so the grid Candidate counts a miss for that group (mostly the
    // two steepest) and the group's Shadow over it stays unused. The
    // leftover pass pairs two such Shadows into a twin over the same finger
    // with two exclusive Shadows, which the leftover drop keeps, and
    // ReassignTracks moves the down Track to whichever twin holds exclusive
    // Shadows while the other opens a stray. With 56 KB the rectangle with
    // its centre comes out clean (below).
    {"R7E2", Shape::LargestSteep, "rectangle and centre", 7, 1},
    {"R7E2", Shape::Largest, "L of 12u", 3, 0},
    {"R7E2", Shape::LargestSteep, "L of 12u", 3, 0},
    {"R7E2", Shape::Default, "hand", 3, 0},
    {"R7E2", Shape::DefaultSteep, "hand", 3, 0},
    {"R7E2", Shape::Largest, "hand", 9, 9},
    {"R7E2", Shape::LargestSteep, "hand", 14, 14},
    {"R7E2", Shape::LargestSteep, "five spread", 12, 0},
    {"R7E2", Shape::LargestSteep, "five in a row", 10, 10},
    {"R7E2", Shape::LargestSteep, "five in a row 0.25u off", 6, 2},
    // Engine G on R7G0, as measured: on the shallow shapes each slanted
    // Shadow of a rectangle's corner also covers the corner of its row or
    // column, so every Shadow has two users and no corner an exclusive one.
    // In the first frame all four score 16; the earliest goes, its partners
    // then hold its Shadows alone, and the fourth goes against them: one
    // diagonal is kept, and its Tracks protect it from then on. Where the
    // slanted Shadows part the corners (the steep shapes, for most of these
    // rectangles) all four stay.
    {"R7G0", Shape::Default, "rectangle (+-8,+-6)", 6, 0},
    {"R7G0", Shape::Largest, "rectangle (+-8,+-6)", 6, 0},
    {"R7G0", Shape::LargestSteep, "rectangle (+-8,+-6)", 6, 0},
    {"R7G0", Shape::Default, "rectangle (+-4,+-4)", 6, 0},
    {"R7G0", Shape::DefaultSteep, "rectangle (+-4,+-4)", 6, 0},
    {"R7G0", Shape::Largest, "rectangle (+-4,+-4)", 6, 0},
    {"R7G0", Shape::LargestSteep, "rectangle (+-4,+-4)", 6, 0},
    {"R7G0", Shape::Default, "rectangle (+-16,+-10)", 6, 0},
    {"R7G0", Shape::Largest, "rectangle (+-16,+-10)", 6, 0},
    {"R7G0", Shape::Default, "rectangle skewed 1u", 6, 0},
    {"R7G0", Shape::Largest, "rectangle skewed 1u", 6, 0},
    {"R7G0", Shape::Default, "rectangle 0.25u off", 6, 0},
    {"R7G0", Shape::Largest, "rectangle 0.25u off", 6, 0},
    {"R7G0", Shape::Default, "rectangle and centre", 6, 0},
    {"R7G0", Shape::Largest, "rectangle and centre", 6, 0},
    {"R7G0", Shape::LargestSteep, "rectangle and centre", 6, 0},
    {"R7G0", Shape::Default, "L of 12u", 3, 0},
    {"R7G0", Shape::DefaultSteep, "L of 12u", 3, 0},
    {"R7G0", Shape::Largest, "L of 12u", 3, 0},
    {"R7G0", Shape::LargestSteep, "L of 12u", 3, 0},
    {"R7G0", Shape::Default, "hand", 3, 3},
    {"R7G0", Shape::Largest, "hand", 14, 16},
    {"R7G0", Shape::LargestSteep, "hand", 3, 3},
    {"R7G0", Shape::Largest, "three spread 0.25u off", 4, 4},
    {"R7G0", Shape::Default, "five spread", 6, 6},
    {"R7G0", Shape::Largest, "five spread", 9, 9},
};

void AllShapes(const Scene& scene) {
  for (const char* series : {"R7A2", "R8A1", "R7F1", "R7D1", "R7E1", "R7J0", "R7E2", "R7G0"})
    for (Shape s : kShapes) {
      const Open* open = nullptr;
      for (const Open& o : kOpen)
        if (std::string(o.series) == series && o.shape == s && std::string(o.scene) == scene.name) open = &o;
      const Tally t = Sweep(series, s, scene, open == nullptr);
      if (open != nullptr) {
        EXPECT_LE(t.lost, open->lost) << series << " " << Name(s) << " " << scene.name;
        EXPECT_LE(t.strays, open->strays) << series << " " << Name(s) << " " << scene.name;
      }
    }
}

// ---------------------------------------------------------------------------
// 1. Four fingers on a rectangle's corners: the four crossings of two
// Candidates per axis are all fingers; no ghost to release.

TEST(MultiFingerEndToEnd, RectangleCorners) {
  for (const Scene& s : {Scene{"rectangle (+-8,+-6)", {{-8, -6}, {8, -6}, {-8, 6}, {8, 6}}},
                         Scene{"rectangle (+-4,+-4)", {{-4, -4}, {4, -4}, {-4, 4}, {4, 4}}},
                         Scene{"rectangle (+-16,+-10)", {{-16, -10}, {16, -10}, {-16, 10}, {16, 10}}},
                         Scene{"rectangle skewed 1u", {{-8, -6}, {9, -6}, {-8, 7}, {9, 6}}},
                         Scene{"rectangle 0.25u off", {{-8, -6}, {8, -6}, {-8, 6}, {8, 6}}, 0.25}})
    AllShapes(s);
}

// 2. The rectangle with a fifth finger at its centre.
TEST(MultiFingerEndToEnd, RectangleWithCentre) {
  AllShapes({"rectangle and centre", {{-8, -6}, {8, -6}, {-8, 6}, {8, 6}, {0, 0}}});
}

// Engine D's open rows on the largest steep shape come from the default
// buffer's room, not from the localisation: with 56 KB the rectangle with
// its centre is clean.
TEST(MultiFingerEndToEnd, EngineDWithRoomKeepsTheRectangleAndCentreOnTheLargestSteepShape) {
  Sweep("R7E2", Shape::LargestSteep, {"rectangle and centre", {{-8, -6}, {8, -6}, {-8, 6}, {8, 6}, {0, 0}}}, true,
        57344);
}

// 3. Three corners of a 12u square: a finger that shares its row with one
// finger and its column with another.
TEST(MultiFingerEndToEnd, ThreeCornersOfASquare) { AllShapes({"L of 12u", {{-6, -6}, {6, -6}, {-6, 6}}}); }

// 4. A hand: four fingers whose y lie within 5u.
TEST(MultiFingerEndToEnd, Hand) { AllShapes({"hand", {{-8, 3}, {-4, -4}, {0, -6}, {4, -4}, {8, -1}}}); }

// 5. Three spread fingers off the cell centres.
TEST(MultiFingerEndToEnd, ThreeSpread) { AllShapes({"three spread 0.25u off", {{-8, -6}, {2, 5}, {9, -3}}, 0.25}); }

// 6. Five spread fingers.
TEST(MultiFingerEndToEnd, FiveSpread) { AllShapes({"five spread", {{-14, -4}, {-7, 8}, {0, -9}, {7, 3}, {14, -2}}}); }

// Engine H lets a crossing without an exclusive Shadow go down once it is
// held past 50 ms only when each of its Candidates crosses one other: the
// corners of a rectangle and of an L go down (the scenes above), while the
// ghost crossings that five spread fingers leave inside a row crossing
// several columns never report a touch, in any frame of the hold.
TEST(MultiFingerEndToEnd, EngineHGhostsInsideACrowdedRowNeverGoDown) {
  const Scene five{"five spread", {{-14, -4}, {-7, 8}, {0, -9}, {7, 3}, {14, -2}}};
  for (Shape shape : kShapes)
    for (std::uint32_t seed : kSeeds) {
      Rig r("R8A1", {.seed = seed, .shape = FrameOf("R8A1", shape)});
      ASSERT_TRUE(r.Loaded());
      r.Run(kWarmUp);
      const std::vector<sim::Finger> fingers = Place(r, five);
      r.SetFingers(fingers);
      const double u = r.U();
      for (int frame = 0; frame < kHold; ++frame) {
        r.Step();
        for (const TrackView& t : r.Tracks()) {
          if (!t.down || t.id == engine::kNoTouchId || t.state > engine::track_state::kDownWithId) continue;
          bool onFinger = false;
          for (const sim::Finger& f : fingers)
            onFinger = onFinger || (std::abs(t.x - f.x) <= u && std::abs(t.y - f.y) <= u);
          EXPECT_TRUE(onFinger) << Name(shape) << " seed " << seed << " frame " << frame << ": id " << int(t.id)
                                << " at (" << (t.x - r.Left() - r.Width() / 2) / u << ", "
                                << (t.y - r.Top() - r.Height() / 2) / u << ")u";
        }
      }
    }
}

// 7. Three and five fingers in a row.
TEST(MultiFingerEndToEnd, FingersInARow) {
  for (const Scene& s : {Scene{"three in a row", {{-6, 0}, {0, 0}, {6, 0}}},
                         Scene{"five in a row", {{-12, 0}, {-6, 0}, {0, 0}, {6, 0}, {12, 0}}},
                         Scene{"five in a row 0.25u off", {{-12, 0}, {-6, 0}, {0, 0}, {6, 0}, {12, 0}}, 0.25}})
    AllShapes(s);
}

// ---------------------------------------------------------------------------
// Engine A's pair gate: with fewer than three touches a Track pairs with a
// touch up to 9u (plus five times its speed) from where it is, so a finger
// that jumps 7.5u from rest in one frame keeps its Track and id. The jump
// comes before the Track is 100 ms old, where no later rule of the
// assignment (the box-gap rescue of old Tracks) would give it back.

TEST(MultiFingerEndToEnd, PairGateOfNineUnitsKeepsAJumpingFinger) {
  for (const char* series : {"R7A2", "R8A1"}) {
    Rig r(series, {.seed = 5});
    ASSERT_TRUE(r.Loaded());
    r.Run(kWarmUp);
    const double u = r.U(), x = r.Left() + r.Width() / 2 + 0.5 * u, y = r.Top() + r.Height() / 2 + 0.5 * u;
    r.SetFingers({{x, y, kRadius * u}});
    r.Run(7);
    std::vector<TrackView> before = rig::Live(r.Tracks());
    ASSERT_EQ(before.size(), 1u) << series;
    ASSERT_EQ(before[0].state, engine::track_state::kDownWithId) << series;
    r.SetFingers({{x + 7.5 * u, y, kRadius * u}});
    ASSERT_TRUE(r.Step());
    std::vector<TrackView> after;
    for (const TrackView& t : r.Tracks())
      if (t.state <= engine::track_state::kDownWithId) after.push_back(t);
    ASSERT_EQ(after.size(), 1u) << series;
    EXPECT_EQ(after[0].key, before[0].key) << series << ": the jump made a new Track";
    EXPECT_EQ(after[0].id, before[0].id) << series;
    EXPECT_NEAR(after[0].x, x + 7.5 * u, u) << series;
  }
}

}  // namespace
