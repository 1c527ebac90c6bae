// Engine D over straight groups whose beam words and degrees a test paints:
// fingers block every beam whose band they overlap; Tracks are placed by hand.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineDFixture.h"
#include "engine/d/CandidatesD.h"

namespace engined_test {

using engine::Candidate;
using engine::Shadow;
using engine::d::ScanGroupD;
using engine::d::TrackD;

// The blocked and lit words differ in bit 30 alone; bit 31 is set in both.
constexpr std::uint32_t kStable = 0xC0000000u;
constexpr std::uint32_t kLit = 0x80000000u;

// n perpendicular beams of width w from `start`, indices from `first`.
inline std::vector<imagec::Entry> Straight(std::uint16_t first, int n, int start, int w = 20) {
  // Neighbouring beams share an edge with no gap or overlap: from -160 with width 20, beam 0 spans
  // -160..-140 and beam 15 ends at 160.
  std::vector<imagec::Entry> out;
  for (int k = 0; k < n; ++k) {
    imagec::Entry e;
    e.a0 = e.a1 = static_cast<std::int16_t>(start + w * k);
    e.b0 = e.b1 = static_cast<std::int16_t>(start + w * k + w);
    e.index = static_cast<std::uint16_t>(first + k);
    out.push_back(e);
  }
  return out;
}

// Two groups per axis over the active rectangle (-160..160 by -80..80), u = 40:
// axis 0 kinds 1 and 2 (beams 0-15, 32-47), axis 1 kinds 4 and 5 (16-23, 48-55).
inline imagec::Layout GridLayout() {
  imagec::Layout l;
  l.blocks = {imagec::Block{{1, 1, 16, 16}, 64}};
  // Both groups of an axis cover the same bands under different beam indices, so a finger blocks
  // the same places in each unless Paint is told one is dark.
  l.axis0 = {imagec::Group{0x80, 1, 0xFFFE, Straight(0, 16, -160), true},
             imagec::Group{0x80, 2, 0xFFFE, Straight(32, 16, -160), true}};
  l.axis1 = {imagec::Group{0x80, 4, 0xFFFE, Straight(16, 8, -80), true},
             imagec::Group{0x80, 5, 0xFFFE, Straight(48, 8, -80), true}};
  return l;
}

// A centre and a half-width. Each axis is tested on its own, so the shape is a square of side 2r.
struct Finger {
  int x, y, r;
};

// Keeps its layout in l, because Paint and Unblock find a group's beams by walking the entries.
struct Bench : Engine {
  explicit Bench(imagec::Layout lay = GridLayout(), std::vector<std::uint8_t> levels = {1, 1, 1, 1})
      : l(std::move(lay)) {
    image = LevelImage(l, levels);
    EXPECT_EQ(Create(), 0);
    // Must come before Paint, which writes the degrees through this reference.
    St().core.frameData = h.spare->data;
    St().scanModeIn = 1;
    St().core.tracks = Ref<engine::Track>{};
    Paint({});
  }
  imagec::Layout l;
  std::uint8_t* Degrees() { return Arena().At(Ref<std::uint8_t>(St().core.frameData)); }
  // Word and degree are set together so that they never disagree about a beam.
  void Beam(std::uint32_t b, bool blocked) {
    SetWord(b, blocked ? kStable : kLit);
    Degrees()[b] = blocked ? 128 : 0;
  }
  // Every beam of every group lit, then blocked under the fingers; the
  // groups in `dark` see nothing (axis, index).
  void Paint(const std::vector<Finger>& fingers, std::vector<std::pair<int, int>> dark = {}) {
    // Each call rewrites every beam of the layout, so fingers from an earlier call do not linger.
    for (int axis = 0; axis < 2; ++axis) {
      const auto& groups = axis == 0 ? l.axis0 : l.axis1;
      for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        bool off = false;
        for (auto [da, dg] : dark) off = off || (da == axis && dg == static_cast<int>(gi));
        for (const imagec::Entry& e : groups[gi].entries) {
          bool blocked = false;
          for (const Finger& f : fingers) {
            const int c = axis == 0 ? f.x : f.y;
            // Strict on both sides, so a beam that only touches the finger's edge stays lit. A
            // finger at x = 10 with r = 10 spans 0..20 and blocks beam 8 (0..20), not beam 7
            // (-20..0).
            blocked = blocked || (!off && e.a0 < c + f.r && e.b0 > c - f.r);
          }
          Beam(e.index, blocked);
        }
      }
    }
  }
  // The beams of one group under one finger lit again.
  void Unblock(int axis, int group, const Finger& f) {
    // Same overlap test as Paint. A beam shared with another finger is lit too, so call this after
    // Paint.
    for (const imagec::Entry& e : (axis == 0 ? l.axis0 : l.axis1)[group].entries) {
      const int c = axis == 0 ? f.x : f.y;
      if (e.a0 < c + f.r && e.b0 > c - f.r) Beam(e.index, false);
    }
  }
  ScanGroupD& Group(int axis, int i) {
    // Follows i links from the axis's first group; i must be below the number of groups on that
    // axis.
    auto* g = Arena().At(Ref<ScanGroupD>{St().core.firstGroup[axis].Off()});
    while (i-- > 0) g = Arena().At(Ref<ScanGroupD>(g->next));
    return *g;
  }
  // Puts the Track at the head of the list, so the last one made is visited first. Fields not set
  // here are zero.
  TrackD& NewTrack(std::uint8_t state, int px, int py, std::uint32_t flags = engine::d::trackd::kDownFlag) {
    engine::EngineArena& a = Arena();
    TrackD& t = *a.At(Ref<TrackD>{engine::ArenaTakeLow(a, sizeof(TrackD))});
    std::memset(static_cast<void*>(&t), 0, sizeof(TrackD));
    t.state = state;
    t.flags = flags;
    t.predictedX = static_cast<std::int16_t>(px);
    t.predictedY = static_cast<std::int16_t>(py);
    t.next = Ref<TrackD>{St().core.tracks.Off()};
    St().core.tracks = Ref<engine::Track>{a.RefOf(&t).off};
    return t;
  }
  // Stops at the refined stage, where LocaliseAll leaves the stopping point at its default.
  void Localise() { engine::d::Localise(St(), image.data(), nullptr, engine::d::LocaliseUntil::kRefined); }
  void LocaliseAll() { engine::d::Localise(St(), image.data(), nullptr); }
  engine::Box BoxOf(const Candidate& c) { return engine::LoadBox(Arena().At(Ref<engine::Polygon>(c.polygon))); }
  // Edges count as inside, unlike the strict overlap in Paint.
  static bool Holds(const engine::Box& b, int x, int y) {
    return b.minX <= x && x <= b.maxX && b.minY <= y && y <= b.maxY;
  }
  // Flattens the per-cell lists in cell order; an empty cell adds nothing.
  std::vector<Candidate*> GridCandidates() {
    std::vector<Candidate*> out;
    const engine::d::GridSpan g = engine::d::Grid(St());
    for (int k = 0; k < g.count; ++k)
      for (Candidate* c = Arena().At(Ref<Candidate>(g.first[k].candidates)); c != nullptr;
           c = Arena().At(Ref<Candidate>(c->next)))
        out.push_back(c);
    return out;
  }
  std::vector<Candidate*> TouchList() {
    std::vector<Candidate*> out;
    for (Candidate* c = Arena().At(Ref<Candidate>(St().touchList)); c != nullptr;
         c = Arena().At(Ref<Candidate>(c->next)))
      out.push_back(c);
    return out;
  }
  // Tests the finger's centre only, ignoring its radius; an empty list gives false.
  bool AnyHolds(const std::vector<Candidate*>& cs, const Finger& f) {
    for (Candidate* c : cs)
      if (Holds(BoxOf(*c), f.x, f.y)) return true;
    return false;
  }
};

}  // namespace engined_test
