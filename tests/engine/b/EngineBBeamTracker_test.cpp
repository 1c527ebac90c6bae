// Engine B's binary beam tracker rule by rule at its boundaries, its step,
// the in-place output, the second family's vector length and the result of
// a frame.
#include <gtest/gtest.h>

#include "EngineBFrameFixture.h"
#include "drawing/DisplayList.h"
#include "engine/stages/BeamTracker.h"
#include "engine/b/BeamTrackerB.h"
#include "engine/b/FreeIdRing.h"
#include "support/FakeSections.h"

namespace engineb_test {
namespace {

using engine::b::FrameStepB;
using engine::b::TrackBinaryBeam;

constexpr std::uint32_t HB = 0x80000000u;  // has been blocked
constexpr std::uint32_t BL = 0x40000000u;  // blocked now
constexpr std::uint32_t UN = 0x20000000u;
constexpr std::uint32_t NR = 0x08000000u;  // near a Shadow
constexpr std::uint32_t FA = 0x01000000u;  // falling
constexpr std::uint32_t W(std::uint32_t flags, std::uint32_t counter, std::uint32_t ref) {
  return flags | counter << 16 | ref;
}

TEST(EngineBBeamTracker, StepFromTheInterval) {
  const std::pair<int, int> rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {40, 20}, {41, 20}, {255, 20}};
  for (auto [interval, step] : rows) EXPECT_EQ(FrameStepB(interval), step) << interval;
}

struct Row {
  const char* rule;
  std::uint32_t word;
  std::uint16_t release, reading;
  std::uint32_t wordAfter;
  std::uint16_t releaseAfter;
  std::uint8_t out;
};

// Step 2 throughout; reference 500 unless the row needs another. A blocked
// beam's release level is 600 in rules 1 and 2: it blocked below a clear
// reference of 610.
TEST(EngineBBeamTracker, RuleTable) {
  const Row rows[] = {
      {"1a counter runs", W(HB | BL | NR, 10, 500), 600, 500, W(HB | BL | NR, 12, 500), 600, 128},
      {"1a at 150 the near mark ends", W(HB | BL | NR, 150, 500), 600, 500, W(HB | BL, 0, 500), 600, 128},
      {"1b a rise of 9 below the release level holds", W(HB | BL | NR, 0, 500), 600, 509, W(HB | BL | NR, 2, 500), 600,
       128},
      {"1b above the release level releases", W(HB | BL | NR, 0, 500), 600, 601, W(HB | NR, 2, 601), 600, 0},
      {"1c at the release level holds", W(HB | BL | NR, 0, 500), 600, 600, W(HB | BL | NR, 2, 500), 600, 128},
      {"1d drop of 8 falls by a quarter", W(HB | BL | NR, 0, 500), 600, 492, W(HB | BL | NR, 2, 498), 600, 128},
      {"1d drop of 4 falls by 1", W(HB | BL | NR, 0, 500), 600, 496, W(HB | BL | NR, 2, 499), 600, 128},
      {"2a forced release at 150", W(HB | BL, 150, 500), 600, 480, W(HB, 0, 480), 600, 0},
      {"2b a rise of 9 below the release level holds", W(HB | BL, 10, 500), 600, 509, W(HB | BL, 12, 500), 600, 128},
      {"2b at the release level holds", W(HB | BL, 10, 500), 600, 600, W(HB | BL, 12, 500), 600, 128},
      {"2b above the release level releases", W(HB | BL, 10, 500), 600, 601, W(HB, 0, 601), 600, 0},
      {"2b below the reference follows it", W(HB | BL, 10, 500), 600, 450, W(HB | BL, 12, 450), 600, 128},
      {"2b counter 149 still runs", W(HB | BL, 149, 500), 600, 500, W(HB | BL, 151, 500), 600, 128},
      {"3b rise follows", W(NR, 0, 500), 0, 520, W(NR, 2, 520), 0, 0},
      {"3c drop of 10 stays clear", W(NR, 0, 500), 0, 490, W(NR, 2, 500), 0, 0},
      {"3d drop of 11 blocks, counter runs on", W(NR, 4, 500), 0, 489, W(HB | BL | NR, 6, 489), 490, 128},
      {"3a at 150 the near mark ends", W(NR, 150, 500), 0, 500, W(0, 0, 500), 0, 0},
      {"4a drop of 11 blocks", W(0, 30, 500), 0, 489, W(HB | BL, 0, 489), 490, 128},
      {"4a a deep drop keeps the level where it blocked", W(0, 30, 100), 0, 5, W(HB | BL, 0, 5), 90, 128},
      {"4c drop of 10 starts falling", W(0, 30, 500), 0, 490, W(FA, 0, 500), 0, 0},
      {"4b falling counter runs", W(FA, 30, 500), 0, 490, W(FA, 32, 500), 0, 0},
      {"4b falling at 150 follows down", W(FA, 150, 500), 0, 490, W(FA, 150, 498), 0, 0},
      {"4b reference 5 is unstable", W(FA, 150, 6), 0, 4, W(UN | FA, 150, 5), 0, 0},
      {"4b reference 6 is not", W(FA, 150, 7), 0, 5, W(FA, 150, 6), 0, 0},
      {"4d equal clears the counter", W(0, 30, 500), 0, 500, W(0, 0, 500), 0, 0},
      {"4e rise ends falling", W(FA, 30, 500), 0, 600, W(0, 0, 499), 0, 0},
      {"4e a reference of 0 stays", W(FA, 30, 0), 0, 3, W(0, 0, 0), 0, 0},
      {"4f rise counter runs", W(0, 30, 500), 0, 520, W(0, 32, 500), 0, 0},
      {"4f at 150 rises by a quarter", W(0, 150, 500), 0, 520, W(0, 150, 505), 0, 0},
      {"4f reaching 200 stays unstable", W(UN, 150, 199), 0, 204, W(UN, 150, 200), 0, 0},
      {"4f past 200 is stable", W(UN, 150, 200), 0, 203, W(0, 150, 201), 0, 0},
  };
  for (const Row& r : rows) {
    const engine::b::BinaryBeam b = TrackBinaryBeam(r.word, r.release, r.reading, 2);
    EXPECT_EQ(b.word, r.wordAfter) << r.rule << std::hex << " got 0x" << b.word;
    EXPECT_EQ(b.release, r.releaseAfter) << r.rule;
    EXPECT_EQ(b.degree, r.out) << r.rule;
  }
}

// Every beam's output byte lands at offset i while the readings after it
// are still to be read: alternating blocked and released beams, the last
// one included, come out alternating.
TEST(EngineBBeamTracker, OutputBytesOverTheReadings) {
  FrameEngine e;
  ASSERT_EQ(e.Create(), 0);
  const std::uint32_t beams = 44;
  std::vector<std::uint16_t> readings(beams);
  for (std::uint32_t i = 0; i < beams; ++i) {
    e.SetWord(i, W(HB | BL, 0, 1000));
    dev::StoreU16(e.WordAt(i) + 4, 1005);
    readings[i] = i % 2 == 0 ? 1000 : 1009;  // held, released
  }
  e.Push(readings);
  EngineB::TrackBeams(e.St(), e.image.data());
  for (std::uint32_t i = 0; i < beams; ++i) {
    EXPECT_EQ(e.Data()[i], i % 2 == 0 ? 128 : 0) << i;
    EXPECT_EQ(e.Word(i), i % 2 == 0 ? W(HB | BL, 5, 1000) : W(HB, 0, 1009)) << i;
  }
}

// 200 idle frames bring every reference to the reading and clear the
// unstable mark; a covered beam then blocks with its release level, while
// no touch id is in use the frame answers 105.
TEST(EngineBBeamTracker, IdleFramesThenOneCoveredBeam) {
  FrameEngine e;
  ASSERT_EQ(e.Create(), 0);
  std::vector<std::uint16_t> readings(44, 1000);
  for (int f = 0; f < 200; ++f) ASSERT_EQ(e.Frame(readings), 105) << f;
  for (std::uint32_t i = 0; i < 44; ++i) {
    EXPECT_EQ(e.Word(i) & 0xFFFFu, 1000u) << i;
    EXPECT_EQ(e.Word(i) & (UN | BL | HB), 0u) << i;
    EXPECT_EQ(e.Data()[i], 0) << i;
  }
  readings[7] = 600;
  EXPECT_EQ(e.Frame(readings), 105);
  EXPECT_EQ(e.Word(7), W(HB | BL, 0, 600));
  EXPECT_EQ(dev::LoadU16(e.WordAt(7) + 4), 990);
  for (std::uint32_t i = 0; i < 44; ++i) EXPECT_EQ(e.Data()[i], i == 7 ? 128 : 0) << i;
}

TEST(EngineBBeamTracker, ResultFollowsTheIdsInUse) {
  FrameEngine e;
  ASSERT_EQ(e.Create(engineb_test::kDefaultWork, 2), 0);
  const std::vector<std::uint16_t> readings(44, 1000);
  EXPECT_EQ(e.Frame(readings), 105);
  const std::uint8_t id = engine::b::TakeFreeId(e.St());
  EXPECT_EQ(e.Frame(readings), 0);
  engine::b::ReturnFreeId(e.St(), id);
  EXPECT_EQ(e.Frame(readings), 105);
}

// The second family divides a lone leg by the cosine of angle index 0 like
// any other ratio; the first gives the leg back. Cosine k of the image is
// 16384 - 100 k and angle index q is q mod 46.
TEST(EngineBVectorLength, GoldenValues) {
  FrameEngine e;
  ASSERT_EQ(e.Create(), 0);
  const EngineState& st = e.St();
  const std::uint8_t* img = e.image.data();
  struct Golden {
    std::int32_t dx, dy;
    std::int16_t length;
  };
  const Golden rows[] = {
      {0, 0, 0},        {7, 0, 7},        // 7 * 16384 / 16384
      {0, -7, 7},       {100, 100, 137},  // 1638400 / cos 45 = 11884
      {-100, 100, 137}, {3, 4, 4},        // q = 192, index 8: 65536 / 15584
      {300, 100, 393},                    // q = 85, index 39: 4915200 / 12484
      {100, 300, 393},
  };
  for (const Golden& g : rows) EXPECT_EQ(EngineB::VectorLength(g.dx, g.dy, st, img), g.length) << g.dx << "," << g.dy;

  // Cosine 0 halved: the lone leg doubles here, and only here.
  const std::uint32_t cos0 = static_cast<std::uint32_t>(st.core.cosineTable);
  dev::StoreU16(e.image.data() + cos0, 8192);
  EXPECT_EQ(EngineB::VectorLength(7, 0, st, img), 14);
  EXPECT_EQ(EngineB::VectorLength(0, 7, st, img), 14);
  EXPECT_EQ(engine::VectorLength(7, 0, st.core, img), 7);
  EXPECT_EQ(EngineB::VectorLength(0, 0, st, img), 0);
}

}  // namespace
}  // namespace engineb_test

namespace engineb_test {
namespace {

// An engine on the strip layout with a parameter block, drawing into a list
// at one detail level.
struct DrawingEngine {
  DrawingEngine(const imageb::Params& p, std::uint8_t level) {
    list.detailLevel = level;
    e.params = imageb::Block(p);
  }
  testsupport::FakeSections sections;
  drawing::DisplayList list{sections};
  FrameEngine e;
};

// The same frames at detail level 0 and at level 4 leave the same work
// buffer: drawing reads the engine, never writes it.
TEST(EngineBFrame, DrawingNeverChangesResults) {
  imageb::Params p;
  p.touchRects = {imageb::TouchRect{100, 20000, 100, 20000, 3}};
  std::vector<std::vector<std::uint8_t>> buffers;
  for (std::uint8_t level : {std::uint8_t{0}, std::uint8_t{4}}) {
    DrawingEngine d(p, level);
    drawing::DisplayList& list = d.list;
    FrameEngine& e = d.e;
    ASSERT_EQ(e.Create(), 0);
    std::vector<std::uint16_t> readings(44, 900);
    for (int f = 0; f < 60; ++f) {
      if (f >= 40) readings[3] = readings[20] = readings[30] = static_cast<std::uint16_t>(400 + f);
      ASSERT_EQ(e.Frame(readings, &list), 105) << int(level) << " frame " << f;
    }
    if (level == 4) {
      EXPECT_GT(list.lineCount(), 0);
    }
    buffers.push_back(e.buffer);
  }
  EXPECT_TRUE(buffers[0] == buffers[1]);
}

// The touch rectangles are drawn by left edge, not in record order; equal
// edges keep record order. Level 1 draws none.
TEST(EngineBFrame, TouchRectsDrawnInLeftEdgeOrder) {
  imageb::Params p;
  p.touchRects = {imageb::TouchRect{20000, 30000, 100, 9000, 7}, imageb::TouchRect{100, 9000, 100, 9000, 3},
                  imageb::TouchRect{20000, 25000, 9000, 20000, 5}};
  for (std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
    DrawingEngine d(p, level);
    ASSERT_EQ(d.e.Create(), 0);
    ASSERT_EQ(d.e.Frame(std::vector<std::uint16_t>(44, 900), &d.list), 105);
    std::u16string order;
    std::vector<std::int32_t> lefts;
    for (const drawing::DisplayText* t = d.list.texts(); t != nullptr; t = t->next) {
      order += t->text;
      lefts.push_back(t->x);
    }
    if (level == 1) {
      EXPECT_TRUE(order.empty());
      continue;
    }
    EXPECT_EQ(order, u"375");
    ASSERT_EQ(lefts.size(), 3u);
    EXPECT_LT(lefts[0], lefts[1]);
    EXPECT_EQ(lefts[1], lefts[2]);
  }
}

}  // namespace
}  // namespace engineb_test
