// Engine G's shadow stage on hand-set beam words and degrees: the plain
// walk's runs, the degree a single clear beam shares, the widening, and the
// ShadowGroupList with its level gate.
#include <gtest/gtest.h>

#include <vector>

#include "EngineGFixture.h"
#include "device/ByteOrder.h"
#include "engine/g/CandidatesG.h"

namespace engineg_test {
namespace {

using engine::g::ScanGroupG;
using engine::g::ShadowG;

constexpr std::uint32_t kBlocked = 0xC0000000u;

struct Bench {
  Engine e;
  Bench() {
    EXPECT_EQ(e.Create(), 0);
    e.St().core.frameData = Ref<std::uint8_t>(e.h.current->data);
    e.St().deviceLevel = 0xE0000000u;
  }
  ScanGroupG& Group(int axis) { return const_cast<ScanGroupG&>(e.Group(axis)); }
  std::uint8_t* Degrees() { return e.Arena().At(Ref<std::uint8_t>(e.St().core.frameData)); }
  // Group beams 0-3 (axis 0) and 4-7 (axis 1): blocked ones at degree 128,
  // clear ones at `clear`.
  void Set(int axis, const char* pattern, std::uint8_t clear = 0) {
    for (int k = 0; k < 4; ++k) {
      const int beam = 4 * axis + k;
      const bool b = pattern[k] == 'B';
      dev::StoreU32(e.Arena().Base() + Ref<std::uint32_t>(e.St().core.beamWordsFirst).off + 4 * beam, b ? kBlocked : 0x100u);
      Degrees()[beam] = b ? 128 : clear;
    }
  }
  std::vector<ShadowG> Shadows(int axis) {
    ScanGroupG& g = Group(axis);
    const ShadowG* first = engine::g::FirstShadowOf(e.St(), g);
    return first == nullptr ? std::vector<ShadowG>{} : std::vector<ShadowG>(first, first + engine::g::ShadowCountOf(g));
  }
  std::uint8_t Extract(int axis) { return engine::g::ExtractPlainShadows(Group(axis), e.St(), e.h.image, nullptr); }
};

TEST(EngineGShadows, PlainRunsAndTheirEnds) {
  Bench b;
  ScanGroupG& g = b.Group(0);
  const int a = static_cast<std::uint16_t>(g.step), s = static_cast<std::int16_t>(g.start1);
  ASSERT_GT(a, 0);
  b.e.St().shadowWiden = 0;
  b.e.St().shadowMinWidth = 0;
  g.lowEdge = g.kind;
  g.highEdge = g.kind;
  // Every beam blocked: nothing, and the group keeps no Shadow.
  b.Set(0, "BBBB");
  EXPECT_EQ(b.Extract(0), 0);
  EXPECT_TRUE(b.Shadows(0).empty());
  // None blocked: processed, without Shadows.
  b.Set(0, "CCCC");
  EXPECT_EQ(b.Extract(0), 1);
  EXPECT_TRUE(b.Shadows(0).empty());
  // A leading run from the group's start; clear neighbours at degree 0 pull
  // the far edge back by a whole pitch (128 - 128 - 0).
  b.Set(0, "BCCC");
  ASSERT_EQ(b.Extract(0), 1);
  std::vector<ShadowG> sh = b.Shadows(0);
  ASSERT_EQ(sh.size(), 1u);
  EXPECT_EQ(static_cast<std::int16_t>(sh[0].low1), s);
  EXPECT_EQ(static_cast<std::int16_t>(sh[0].high1), s + a);
  EXPECT_EQ(static_cast<std::uint16_t>(sh[0].blockedCount), 1);
  // An open high end with a clear last beam: a zero-beam weak marker there.
  g.highEdge = static_cast<std::uint8_t>(g.kind | 0x80);
  b.Set(0, "CCCC", 64);
  ASSERT_EQ(b.Extract(0), 1);
  sh = b.Shadows(0);
  ASSERT_EQ(sh.size(), 1u);
  EXPECT_EQ(static_cast<std::uint8_t>(sh[0].flags), static_cast<std::uint8_t>(g.kind | 0x80 | 0x10));
  EXPECT_EQ(static_cast<std::int16_t>(sh[0].high1), s + 4 * a);
  EXPECT_EQ(static_cast<std::int16_t>(sh[0].low1), s + 4 * a - a * 64 / 128);
  EXPECT_EQ(static_cast<std::uint16_t>(sh[0].blockedCount), 0);
}

// Two runs around one clear beam share its degree: each edge moves by half
// of it against a clear beam of degree 0.
TEST(EngineGShadows, OneClearBeamSharesItsDegree) {
  auto edges = [](std::uint8_t clear) {
    Bench b;
    b.e.St().shadowWiden = 0;
    b.e.St().shadowMinWidth = 0;
    b.Set(0, "BCBC");
    b.Degrees()[1] = clear;
    EXPECT_EQ(b.Extract(0), 1);
    const std::vector<ShadowG> sh = b.Shadows(0);
    EXPECT_EQ(sh.size(), 2u);
    return sh.size() == 2u ? std::vector<int>{sh[0].high1, sh[1].low1, static_cast<std::uint16_t>(b.Group(0).step)}
                           : std::vector<int>{0, 0, 0};
  };
  const std::vector<int> zero = edges(0), forty = edges(40);
  const int a = zero[2];
  EXPECT_EQ(forty[0] - zero[0], 20 * a / 128);
  EXPECT_EQ(zero[1] - forty[1], 20 * a / 128);
}

// A narrow Shadow widens on both sides, never past a quarter of the gap.
TEST(EngineGShadows, WideningHeldToAQuarterGap) {
  Bench b;
  b.Set(0, "BCBC");
  const int a = static_cast<std::uint16_t>(b.Group(0).step);
  b.e.St().shadowWiden = static_cast<std::int16_t>(a);  // more than any quarter gap here
  b.e.St().shadowMinWidth = 0;
  ASSERT_EQ(b.Extract(0), 1);
  const std::vector<ShadowG> sh = b.Shadows(0);
  ASSERT_EQ(sh.size(), 2u);
  Bench raw;
  raw.Set(0, "BCBC");
  raw.e.St().shadowWiden = 0;
  raw.e.St().shadowMinWidth = 0;
  ASSERT_EQ(raw.Extract(0), 1);
  const std::vector<ShadowG> r = raw.Shadows(0);
  const int quarter = (r[1].low1 - r[0].high1) / 4;
  EXPECT_EQ(r[0].high1 + quarter, sh[0].high1);
  EXPECT_EQ(r[1].low1 - quarter, sh[1].low1);
  EXPECT_EQ(r[0].low1 - sh[0].low1, sh[0].high1 - r[0].high1);  // symmetric
}

// The list: a group above the device's level takes no part; without axis-0
// Shadows the list begins with the axis-1 group.
TEST(EngineGShadows, TheListAndTheLevelGate) {
  Bench b;
  b.Set(0, "BBBB");
  b.Set(1, "CBCC");
  engine::g::ExtractShadows(b.e.St(), b.e.h.image, nullptr);
  ASSERT_EQ(engine::g::ShadowGroupHead(b.e.St()), &b.Group(1));
  EXPECT_EQ(engine::g::NextShadowGroup(b.e.St(), b.Group(1)), nullptr);
  EXPECT_EQ(b.Shadows(1).size(), 1u);
  b.Group(1).levelWord = 0x40000000u;
  b.e.St().deviceLevel = 0x20000000u;
  engine::g::ExtractShadows(b.e.St(), b.e.h.image, nullptr);
  EXPECT_EQ(engine::g::ShadowGroupHead(b.e.St()), nullptr);
  EXPECT_TRUE(b.Shadows(1).empty());  // nothing left over from the frame before
}

}  // namespace
}  // namespace engineg_test
