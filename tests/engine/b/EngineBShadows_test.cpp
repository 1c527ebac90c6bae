// Engine B's shadow stage on crafted beam words and degrees: edges, open
// ends and placeholders, bridging, widening, gap filling and the order of
// the shadowed-group lists; and where a lone blocked beam's Shadow lies
// with an element gap.
#include <gtest/gtest.h>

#include <string>

#include "EngineBFrameFixture.h"
#include "engine/kernel/BeamGeometry.h"
#include "engine/b/ShadowsB.h"

namespace engineb_test {
namespace {

using engine::Shadow;
using engine::b::ScanGroup;

constexpr std::uint32_t kStable = 0xC0000000u;
constexpr std::uint32_t kUnstable = 0xE0000000u;
constexpr std::uint32_t kBlockedBefore = 0x80000000u;

struct Edges {
  std::int16_t low1, low2, high1, high2;
  std::uint8_t flags;
  std::uint16_t count;
};

struct Strip : FrameEngine {
  explicit Strip(const imageb::Layout& l = StripLayout()) : FrameEngine(l) {
    EXPECT_EQ(Create(), 0);
    Push(std::vector<std::uint16_t>(44, 0));
  }
  // '#' stable blocked, 'u' unstable blocked, '.' clear, 'o' clear but
  // blocked before; blocked beams get degree 128, clear ones 0.
  void Paint(std::uint32_t first, const std::string& beams) {
    for (std::size_t i = 0; i < beams.size(); ++i) {
      const char c = beams[i];
      const std::uint32_t w = c == '#' ? kStable : c == 'u' ? kUnstable : c == 'o' ? kBlockedBefore : 0;
      SetWord(first + static_cast<std::uint32_t>(i), w);
      Data()[first + i] = (c == '#' || c == 'u') ? 128 : 0;
    }
  }
  bool Extract(ScanGroup& g) { return engine::b::ExtractGroupShadows(g, St(), image.data()); }
  std::vector<Edges> Shadows(const ScanGroup& g) {
    std::vector<Edges> out;
    const Shadow* sh = engine::b::FirstShadowOf(St(), g);
    for (int i = 0; sh != nullptr && i < static_cast<std::uint16_t>(g.shadowCount); ++i)
      out.push_back({sh[i].low1, sh[i].low2, sh[i].high1, sh[i].high2, sh[i].flags,
                     static_cast<std::uint16_t>(sh[i].blockedCount)});
    return out;
  }
};

void ExpectShadows(const std::vector<Edges>& got, const std::vector<Edges>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].low1, want[i].low1) << what << " #" << i;
    EXPECT_EQ(got[i].low2, want[i].low2) << what << " #" << i;
    EXPECT_EQ(got[i].high1, want[i].high1) << what << " #" << i;
    EXPECT_EQ(got[i].high2, want[i].high2) << what << " #" << i;
    EXPECT_EQ(got[i].flags, want[i].flags) << what << " #" << i;
    EXPECT_EQ(got[i].count, want[i].count) << what << " #" << i;
  }
}

// Group 1 (kind 1, no end flags): beam k's low edge is -160 + 10 k; 2u = 20.
TEST(EngineBShadows, RunsOfGroupOne) {
  struct Case {
    const char* what;
    std::string beams;
    std::vector<std::pair<int, int>> degrees;  // beam, degree
    std::vector<Edges> shadows;
  };
  const Case cases[] = {
      {"degrees 0 and 128 put the edges on beam boundaries", "....###.........", {}, {{-120, -120, -90, -90, 1, 3}}},
      {"a lone beam widens to 2u", ".....#..........", {}, {{-115, -115, -95, -95, 1, 1}}},
      {"sub-beam edges from the end degrees",
       "....###.........",
       {{3, 64}, {7, 32}},
       // start: sum 64 + 128 = 192 moves the edge down 5; end: 128 + 32 = 160 up 2
       {{-125, -125, -88, -88, 1, 3}}},
      {"a clear beam of degree L2 or more is bridged", "...##.##........", {{5, 100}}, {{-130, -130, -80, -80, 1, 5}}},
      {"below L2 the runs stay apart, split at half its degree",
       "...##.##........",
       {{5, 40}},
       {{-130, -130, -109, -109, 1, 2}, {-101, -101, -80, -80, 1, 2}}},
      {"a neighbour u away limits widening to u/4",
       "...#.#..........",
       {},
       {{-132, -132, -118, -118, 1, 1}, {-112, -112, -98, -98, 1, 1}}},
      {"as many unstable beams as stable ones is weak",
       "...#u.#uu.......",
       {},
       {{-130, -130, -110, -110, 0x11, 2}, {-100, -100, -70, -70, 0x11, 3}}},
      {"a leading run starts at the group's start", "###.............", {}, {{-160, -160, -130, -130, 1, 3}}},
      {"a trailing run ends at the group's end", ".............###", {}, {{-30, -30, 0, 0, 1, 3}}},
  };
  for (const Case& c : cases) {
    Strip e;
    e.Paint(0, c.beams);
    for (auto [beam, degree] : c.degrees) e.Data()[beam] = static_cast<std::uint8_t>(degree);
    ScanGroup& g = e.Group(0, 0);
    ASSERT_TRUE(e.Extract(g)) << c.what;
    ExpectShadows(e.Shadows(g), c.shadows, c.what);
    int solid = 0;
    for (const Edges& s : c.shadows) solid += (s.flags & 0x10) == 0;
    EXPECT_EQ(static_cast<std::uint16_t>(g.solidCount), solid) << c.what;
  }
}

TEST(EngineBShadows, AFullyBlockedGroupIsNotListed) {
  Strip e;
  e.Paint(0, "################");
  ScanGroup& g = e.Group(0, 0);
  EXPECT_FALSE(e.Extract(g));
  EXPECT_EQ(static_cast<std::uint16_t>(g.shadowCount), 0);
  engine::b::ExtractShadowsB(e.St(), e.image.data());
  EXPECT_EQ(engine::b::ShadowedHead(e.St(), 0), &e.Group(0, 1));
}

// Group 2 (kind 2) starts at -150 and ends at -30, both inside the active
// x range: low-end byte 0x42, high-end byte 0x82.
TEST(EngineBShadows, OpenEndsOfGroupTwo) {
  {
    Strip e;
    e.Paint(16, "............");
    ScanGroup& g = e.Group(0, 1);
    ASSERT_EQ(static_cast<std::uint8_t>(g.lowEdge), 0x42);
    ASSERT_EQ(static_cast<std::uint8_t>(g.highEdge), 0x82);
    ASSERT_TRUE(e.Extract(g));
    // Zero-width weak placeholders at both ends, widened to 2u.
    ExpectShadows(e.Shadows(g), {{-160, -160, -140, -140, 0x52, 0}, {-40, -40, -20, -20, 0x92, 0}}, "clear");
    EXPECT_EQ(static_cast<std::int16_t>(g.lowWidening), 10);
    EXPECT_EQ(static_cast<std::int16_t>(g.highWidening), 10);
    EXPECT_EQ(static_cast<std::uint16_t>(g.solidCount), 0);
  }
  {
    Strip e;
    e.Paint(16, "###.......##");
    ScanGroup& g = e.Group(0, 1);
    ASSERT_TRUE(e.Extract(g));
    ExpectShadows(e.Shadows(g), {{-150, -150, -120, -120, 0x42, 3}, {-50, -50, -30, -30, 0x82, 2}}, "blocked ends");
    EXPECT_EQ(static_cast<std::int16_t>(g.lowWidening), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(g.solidCount), 2);
  }
  // The last beam is the first clear one after a run. With its degree below
  // L2 the Shadow takes it and stays open at the high end; at L2 the Shadow
  // closes and a weak end placeholder follows, q = p x (H / 2) / 128 below
  // the end (-35 .. -30, widened by 7: the Shadow before ends at -35, and a
  // gap that is not positive sets no limit).
  struct EndCase {
    std::uint8_t degree;
    std::vector<std::uint8_t> flags;
    std::uint16_t lastCount;
    std::int16_t lastHigh;
  };
  for (const EndCase& c : {EndCase{0, {0x52, 0x82}, 2, -30}, EndCase{128, {0x52, 2, 0x92}, 0, -23}}) {
    Strip e;
    e.Paint(16, "..........#.");
    e.Data()[27] = c.degree;
    ScanGroup& g = e.Group(0, 1);
    ASSERT_TRUE(e.Extract(g));
    const std::vector<Edges> got = e.Shadows(g);
    ASSERT_EQ(got.size(), c.flags.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].flags, c.flags[i]) << int(c.degree) << " #" << i;
    EXPECT_EQ(got.back().count, c.lastCount) << int(c.degree);
    EXPECT_EQ(got.back().high1, c.lastHigh) << int(c.degree);
  }
}

TEST(EngineBShadows, GapFilling) {
  struct Case {
    const char* what;
    int group;
    std::string beams;
    std::string filled;  // 'f' where the hard bit is expected
  };
  const Case cases[] = {
      {"5-2-5 then clear", 0, ".#####oo#####...", "......ff........"},
      {"4-2-4 then clear", 0, ".####oo####.....", "................"},
      {"a gap of 3 after 7", 0, "#######ooo####..", ".......fff......"},
      {"a gap of 4 is never filled", 0, "#######oooo####.", "................"},
      {"a leading clear stretch is never filled", 0, "oo#####.........", "................"},
      {"ending in a run needs the high-end flag", 0, "......#####oo###", "................"},
      {"ending in a run with the high-end flag", 1, ".#####oo####", "......ff...."},
      {"the final run's length is not compared", 1, "..#####oo#", ".......ff."},
      {"ending clear with the high-end flag", 1, "...#######oo", "..........ff"},
      {"ending clear after a short run", 1, ".....####.oo", "............"},
  };
  for (const Case& c : cases) {
    Strip e;
    const std::uint32_t first = c.group == 0 ? 0 : 16;
    e.Paint(first, c.beams);
    engine::b::FillShadowGaps(e.Group(0, c.group), e.St(), e.image.data());
    for (std::size_t i = 0; i < c.beams.size(); ++i) {
      const bool hard = (e.Word(first + static_cast<std::uint32_t>(i)) & 0x40000000u) != 0;
      const bool wasBlocked = c.beams[i] == '#' || c.beams[i] == 'u';
      EXPECT_EQ(hard, wasBlocked || c.filled[i] == 'f') << c.what << " beam " << i;
    }
  }
  // A filled beam that was never blocked keeps the bit but is not blocked.
  Strip e;
  e.Paint(0, ".#####..#####...");
  engine::b::FillShadowGaps(e.Group(0, 0), e.St(), e.image.data());
  EXPECT_EQ(e.Word(6), 0x40000000u);
  // A filled beam that was blocked before joins the run for this frame.
  Strip f;
  f.Paint(0, ".#####oo#####...");
  ASSERT_TRUE(f.Extract(f.Group(0, 0)));
  ExpectShadows(f.Shadows(f.Group(0, 0)), {{-150, -150, -30, -30, 1, 12}}, "filled run");
}

TEST(EngineBShadows, ListOrderAndTheSpareWord) {
  struct Case {
    const char* what;
    std::string g1, g2, g3;
    std::vector<int> order;  // axis-0 group indexes
  };
  const Case cases[] = {
      {"more solid Shadows stand first behind the head", "..#.............", "..#.........", ".#...#......", {0, 2, 1}},
      {"equal counts keep chain order", "..#.............", "..#.........", ".#..........", {0, 1, 2}},
      {"the head is the first group listed", "################", "..#.........", ".#..#...#...", {1, 2}},
  };
  for (const Case& c : cases) {
    Strip e;
    e.Paint(0, c.g1);
    e.Paint(16, c.g2);
    e.Paint(28, c.g3);
    const std::uint32_t low = e.Arena().low;
    engine::b::ExtractShadowsB(e.St(), e.image.data());
    EXPECT_EQ(static_cast<std::uint32_t>(e.Arena().shadowMark), low) << c.what;
    std::vector<int> order;
    for (ScanGroup* g = engine::b::ShadowedHead(e.St(), 0); g != nullptr;
         g = e.Arena().At(Ref<ScanGroup>(g->shadowedNext)))
      for (int i = 0; i < 3; ++i)
        if (g == &e.Group(0, i)) order.push_back(i);
    EXPECT_EQ(order, c.order) << c.what;
    // The axis-1 group has no Shadow and is listed all the same.
    EXPECT_EQ(engine::b::ShadowedHead(e.St(), 1), &e.Group(1, 0)) << c.what;
    EXPECT_EQ(engine::b::FirstShadowOf(e.St(), e.Group(1, 0)), nullptr) << c.what;
  }
}

// With an element gap the beams step u + gap and each one's band is the
// element: a lone blocked beam's Shadow is centred on that band, on both
// sides, wherever the beam lies in the group.
TEST(EngineBShadows, ALoneBeamCentresOnItsBandWithAGap) {
  for (std::uint8_t gap : {0, 2, 4, 6}) {
    for (int k : {0, 1, 5, 14}) {
      Strip e(StripLayout(gap));
      std::string beams(16, '.');
      beams[static_cast<std::size_t>(k)] = '#';
      e.Paint(0, beams);
      ScanGroup& g = e.Group(0, 0);
      ASSERT_TRUE(e.Extract(g));
      const std::vector<Edges> got = e.Shadows(g);
      ASSERT_EQ(got.size(), 1u);
      const engine::beams::Steps st = engine::beams::StepsOf(10, gap, 0, 1);
      const engine::beams::Band band = engine::beams::BandOf(st, -160, 1, k);
      EXPECT_EQ((got[0].low1 + got[0].high1) / 2.0, band.Centre()) << int(gap) << " beam " << k;
      EXPECT_EQ((got[0].low2 + got[0].high2) / 2.0, band.Centre()) << int(gap) << " beam " << k;
    }
  }
}

}  // namespace
}  // namespace engineb_test
