// Engine C with crafted long-form groups whose beam words and degrees a
// test paints.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "EngineCFixture.h"
#include "engine/c/ShadowsC.h"

namespace enginec_test {

using engine::LongScanGroup;
using engine::Shadow;

constexpr std::uint32_t kStable = 0xC0000000u;
constexpr std::uint32_t kUnstable = 0xE0000000u;

// Entry k of a 12-beam group: first edge (20k - 120, 20k - 117) in the two
// coordinates, second edge 20 further; s0 10, s1 30, t0 10, t1 50. mirror
// negates the first coordinate (kind 10 walks it downwards).
inline std::vector<imagec::Entry> Strip(std::uint16_t firstBeam, int mirror = 1) {
  std::vector<imagec::Entry> out;
  for (int k = 0; k < 12; ++k) {
    imagec::Entry e;
    e.a0 = static_cast<std::int16_t>(mirror * (20 * k - 120));
    e.a1 = static_cast<std::int16_t>(20 * k - 117);
    e.b0 = static_cast<std::int16_t>(mirror * (20 * k - 100));
    e.b1 = static_cast<std::int16_t>(20 * k - 97);
    e.index = static_cast<std::uint16_t>(firstBeam + k);
    e.steps[0] = 10, e.steps[1] = 30, e.steps[2] = 10, e.steps[3] = 50;
    out.push_back(e);
  }
  return out;
}

inline imagec::Layout StripLayout(std::vector<imagec::Group> axis0) {
  imagec::Layout l;
  l.blocks = {imagec::Block{{1, 1, 16, 16}, 64}};
  l.axis0 = std::move(axis0);
  l.axis1 = {imagec::Group{0x80, 4, 0xFFFE, imagec::Beams({63}), true}};
  return l;
}

struct Edges {
  std::int16_t low0, low1, high0, high1;
  std::uint8_t flags;
  std::uint16_t count;
  bool operator==(const Edges&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Edges& e) {
  return o << "{" << e.low0 << "," << e.low1 << " .. " << e.high0 << "," << e.high1 << " flags " << int(e.flags)
           << " count " << e.count << "}";
}

struct Bench : Engine {
  explicit Bench(imagec::Layout l) {
    image = imagec::Image(l);
    EXPECT_EQ(Create(), 0);
    St().core.frameData = h.spare->data;
  }
  std::uint8_t* Degrees() { return Arena().At(Ref<std::uint8_t>(St().core.frameData)); }
  // '#' stable blocked, 'u' unstable blocked, '.' free; degrees default to 128
  // for blocked beams and 0 for free ones.
  void Paint(std::uint32_t first, const std::string& beams, std::vector<std::pair<int, int>> degrees = {}) {
    for (std::size_t i = 0; i < beams.size(); ++i) {
      const char c = beams[i];
      SetWord(first + static_cast<std::uint32_t>(i), c == '#' ? kStable : c == 'u' ? kUnstable : 0x80000000u);
      Degrees()[first + i] = c == '.' ? 0 : 128;
    }
    for (auto [k, d] : degrees) Degrees()[first + static_cast<std::uint32_t>(k)] = static_cast<std::uint8_t>(d);
  }
  LongScanGroup& Group(int axis, int i) {
    auto* g = Arena().At(Ref<LongScanGroup>{St().core.firstGroup[axis].Off()});
    while (i-- > 0) g = Arena().At(Ref<LongScanGroup>(g->next));
    return *g;
  }
  std::vector<Edges> Shadows(const LongScanGroup& g) {
    std::vector<Edges> out;
    if (!Ref<Shadow>(g.lastShadow)) return out;
    const Shadow* sh = Arena().At(Ref<Shadow>(g.firstShadow));
    for (int i = 0; i < static_cast<std::uint16_t>(g.shadowCount); ++i)
      out.push_back({sh[i].low1, sh[i].low2, sh[i].high1, sh[i].high2, sh[i].flags,
                     static_cast<std::uint16_t>(sh[i].blockedCount)});
    return out;
  }
};

}  // namespace enginec_test
