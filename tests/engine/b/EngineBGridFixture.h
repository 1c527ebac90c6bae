// Engine B on a frame with three groups per axis, u = 10 and d = 1: on
// axis 0 a straight group (kind 1) and two slanted ones (kinds 2 and 3)
// between the y lines -120 (side 1) and 120 (side 2); on axis 1 a straight
// group (kind 4) and two slanted ones (kinds 5 and 6) between the x lines 200
// (side 1) and -200 (side 2). The active rectangle is x -160..160, y -80..80;
// no group has an open end. Discs over the frame block the beams whose centre
// line passes within their radius; every beam starts stable with reference
// 1000 and reads 500 when blocked.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineBFrameFixture.h"
#include "engine/kernel/Arena.h"
#include "engine/stages/Ghosts.h"

namespace engineb_test {

struct GridGroup {
  std::uint8_t kind;
  std::int16_t start1, start2;
  std::uint16_t count;
};

inline const std::vector<GridGroup>& GridGroups() {
  static const std::vector<GridGroup> groups = {
      {1, -160, -160, 32}, {2, -240, -160, 40}, {3, -160, -240, 40},
      {4, -80, -80, 16},   {5, -160, -80, 24},  {6, -80, -160, 24},
  };
  return groups;
}

inline imageb::Layout GridLayout(std::uint8_t u = 10) {
  imageb::Layout l;
  l.u = u;
  l.d = 1;
  l.width = 0;
  std::uint16_t beam = 0;
  l.axis0.clear();
  l.axis1.clear();
  for (const GridGroup& g : GridGroups()) {
    imageb::Group out{0, g.kind, g.start1, g.start2, 0xFFFE, {}, true};
    for (std::uint16_t k = 0; k < g.count; ++k) out.entries.push_back(beam++);
    (g.kind <= 3 ? l.axis0 : l.axis1).push_back(out);
  }
  l.beams = beam;
  return l;
}

struct Disc {
  double x, y, r;
};

struct GridEngine : FrameEngine {
  static constexpr std::uint16_t kClear = 1000, kBlocked = 500;

  // Another unit moves no beam of the discs' model: only for crafted Shadows.
  explicit GridEngine(std::uint8_t u = 10) : FrameEngine(GridLayout(u)) {
    EXPECT_EQ(Create(), 0);
    Idle();
  }
  std::uint16_t Beams() const { return static_cast<std::uint16_t>(GridLayout().beams); }
  // Every beam free and stable at the clear reading.
  void Idle() {
    for (std::uint32_t b = 0; b < Beams(); ++b) {
      SetWord(b, kClear);
      dev::StoreU16(WordAt(b) + 4, 0);
    }
  }
  // The beams a set of discs blocks, in beam order.
  static std::vector<bool> Covered(const std::vector<Disc>& discs) {
    std::vector<bool> out;
    for (const GridGroup& g : GridGroups()) {
      for (int k = 0; k < g.count; ++k) {
        const double c1 = g.start1 + 10.0 * k + 5, c2 = g.start2 + 10.0 * k + 5;
        double px, py, qx, qy;
        if (g.kind <= 3) px = c1, py = -120, qx = c2, qy = 120;
        else px = 200, py = c1, qx = -200, qy = c2;
        bool hit = false;
        for (const Disc& d : discs) {
          const double dx = qx - px, dy = qy - py;
          const double dist = std::fabs((d.x - px) * dy - (d.y - py) * dx) / std::sqrt(dx * dx + dy * dy);
          hit = hit || dist < d.r;
        }
        out.push_back(hit);
      }
    }
    return out;
  }
  std::vector<std::uint16_t> Readings(const std::vector<Disc>& discs) const {
    std::vector<std::uint16_t> r;
    for (bool c : Covered(discs)) r.push_back(c ? kBlocked : kClear);
    return r;
  }
  // One frame's stages up to the TouchCandidates, without the tracker.
  void Run(const std::vector<Disc>& discs, drawing::DisplayList* list = nullptr) {
    Push(Readings(discs));
    EngineState& st = St();
    engine::ArenaDropFrameTop(Arena());
    if (Arena().shadowMark != 0) engine::ArenaDropToShadowMark(Arena());
    EngineB::TrackBeams(st, image.data());
    EngineB::ExtractShadows(st, image.data());
    EngineB::BuildCandidates(st, image.data(), list);
  }
  // Up to the Shadows only.
  void Shadows(const std::vector<Disc>& discs) {
    Push(Readings(discs));
    EngineState& st = St();
    engine::ArenaDropFrameTop(Arena());
    if (Arena().shadowMark != 0) engine::ArenaDropToShadowMark(Arena());
    EngineB::TrackBeams(st, image.data());
    EngineB::ExtractShadows(st, image.data());
  }
  struct Touch {
    std::uint8_t kind, closed, exclusive;
    std::int16_t x, y, width, height;
    std::uint32_t area;
  };
  std::vector<Touch> Touches() {
    std::vector<Touch> out;
    engine::EngineArena& a = Arena();
    for (auto* t = a.At(engine::Ref<engine::TouchCandidate>(St().core.touchCandidates)); t != nullptr;
         t = a.At(engine::Ref<engine::TouchCandidate>(t->next))) {
      const engine::TouchBox& b = *a.At(engine::Ref<engine::TouchBox>(t->box));
      out.push_back({t->misses, t->support, t->exclusive, b.centreX, b.centreY, b.width, b.height, b.area});
    }
    return out;
  }
  // Group `index` of the axis in file order.
  engine::b::ScanGroup& G(int axis, int index) { return Group(axis, index); }
};

}  // namespace engineb_test
