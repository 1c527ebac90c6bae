// Engine G's frame exchange through bytes written by hand: the status word
// the device reports and the one the engine answers, the frame interval,
// and the drawings of a frame (the scanned cells, the touch rectangles).
#include <gtest/gtest.h>

#include <cstring>

#include "EngineGFixture.h"
#include "drawing/DisplayList.h"
#include "support/FakeSections.h"

namespace engineg_test {
namespace {

std::uint8_t* Raw(engine::EngineFrame* f) { return reinterpret_cast<std::uint8_t*>(f); }

// The device's report into the spare frame as the host copies it: stamp,
// length and status word, little-endian, then the readings.
void Report(Engine& e, std::uint32_t stamp, const std::uint8_t (&status)[4], std::uint8_t reading = 100) {
  std::uint8_t* f = Raw(e.h.spare);
  const std::uint8_t head[] = {static_cast<std::uint8_t>(stamp), static_cast<std::uint8_t>(stamp >> 8),
                               static_cast<std::uint8_t>(stamp >> 16), static_cast<std::uint8_t>(stamp >> 24)};
  std::memcpy(f + 4, head, 4);
  f[2] = 8, f[3] = 0;
  std::memcpy(f + 8, status, 4);
  std::memset(f + 28, reading, 8);
}

TEST(EngineGFrames, TheStatusWordInAndTheAnswerOut) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  engine::EngineFrame* before = e.h.current;
  engine::EngineFrame* fresh = e.h.spare;
  // Level 2 (0x40000000), cells 0 and 27 (bits 1 and 28), bit 0 set.
  Report(e, 1000, {0x03, 0x00, 0x00, 0x50});
  ASSERT_EQ(EngineG::FeedFrame(e.h), 0);
  const EngineState& st = e.St();
  EXPECT_EQ(static_cast<std::uint32_t>(st.deviceLevel), 0x40000000u);
  EXPECT_EQ(static_cast<std::uint32_t>(st.deviceZones), 0x10000002u);
  EXPECT_EQ(Ref<std::uint8_t>(st.core.frameData).off, Ref<std::uint8_t>(fresh->data).off);
  // The pair swapped; the retired frame carries the answer, level 7 and every cell.
  EXPECT_EQ(e.h.current, fresh);
  EXPECT_EQ(e.h.spare, before);
  const std::uint8_t answer[] = {0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(Raw(before) + 8, answer, 4), 0);

  // Zone bits beyond the 28 cells never reach the level bits.
  e.St().modeWord = 0x20000000u;
  e.St().zoneBits = 0xFFFFFFFFu;
  Report(e, 1010, {0, 0, 0, 0});
  ASSERT_EQ(EngineG::FeedFrame(e.h), 0);
  const std::uint8_t masked[] = {0xFE, 0xFF, 0xFF, 0x3F};
  EXPECT_EQ(std::memcmp(Raw(fresh) + 8, masked, 4), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(e.St().deviceZones), 0u);
}

// The interval takes a later stamp less than 255 ms on; anything else keeps it.
TEST(EngineGFrames, TheIntervalRule) {
  struct Case {
    std::uint32_t last, stamp;
    std::uint8_t interval;
  };
  for (const Case c : {Case{1000, 1001, 1}, Case{1000, 1254, 254}, Case{1000, 1255, 10}, Case{1000, 1000, 10},
                       Case{1000, 999, 10}, Case{0xFFFFFFF0u, 5, 10}}) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    e.St().core.frameTime = c.last;
    Report(e, c.stamp, {0xFE, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(EngineG::FeedFrame(e.h), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.frameInterval), c.interval) << c.last << " to " << c.stamp;
    EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.frameTime), c.stamp);
  }
}

// Level 4: the cells the device scanned, as their records' scan rectangles
// (the image's record k holds 8k .. 8k + 3 there); level 2: the touch
// rectangles, text and frame in one colour. Every frame answers 105.
TEST(EngineGFrames, TheFramesDrawings) {
  imageb::Params p = Flags(0x400);
  p.touchRects = {{0, 32767, 0, 32767, 7}};
  Engine e;
  e.params = ParamsG(p);
  ASSERT_EQ(e.Create(), 0);
  Report(e, 100, {0x00, 0x02, 0x00, 0x10});  // cells 8 and 27
  ASSERT_EQ(EngineG::FeedFrame(e.h), 0);
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  for (const std::uint8_t level : {4, 2, 1}) {
    SCOPED_TRACE(int{level});
    list.detailLevel = level;
    ASSERT_EQ(EngineG::ProcessFrame(e.h, &list), 105);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
    for (const drawing::DisplayLine* l = list.lines(); l != nullptr; l = l->next) lines.emplace_back(l->a, l->colour);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
    if (level == 4)
      for (int k : {8, 27}) {
        const auto x0 = static_cast<std::int16_t>(8 * k), y0 = static_cast<std::int16_t>(8 * k + 1);
        const auto x1 = static_cast<std::int16_t>(8 * k + 2), y1 = static_cast<std::int16_t>(8 * k + 3);
        for (auto pt : {drawing::PackPoint(x0, y0), drawing::PackPoint(x1, y0), drawing::PackPoint(x1, y1),
                        drawing::PackPoint(x0, y1)})
          want.emplace_back(pt, 0xD0FFFF00u);
      }
    if (level >= 2)
      for (auto pt : {drawing::PackPoint(-160, -80), drawing::PackPoint(160, -80), drawing::PackPoint(160, 80),
                      drawing::PackPoint(-160, 80)})
        want.emplace_back(pt, 0xFF00FF00u);
    EXPECT_EQ(lines, want);
    const drawing::DisplayText* t = list.texts();
    if (level >= 2) {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->colour, 0xFF00FF00u);
      EXPECT_EQ(t->text[0], u'7');
      EXPECT_EQ(std::vector<int>({t->x, t->y}), std::vector<int>({-160, -80}));
    } else {
      EXPECT_EQ(t, nullptr);
    }
  }
}

}  // namespace
}  // namespace engineg_test
