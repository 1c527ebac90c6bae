// Engine E's Create over engine B's hand-written image: where it differs
// from engine B (one byte a beam, its 240-byte state and 76-byte groups,
// kind 0 openable, the cluster block kept), the buffer it needs, and the
// refusals of its group reader.
#include <gtest/gtest.h>

#include <functional>

#include "EngineEFixture.h"
#include "engine/kernel/ClipLine.h"
#include "engine/stages/EngineCommon.h"
#include "sim/ScanPatternGen.h"
#include "sim/SeriesDescription.h"

namespace enginee_test {
namespace {

using imageb::Group;
using imageb::Layout;

struct CreateCase {
  const char* what;
  std::function<void(Layout&)> change;
  std::uint8_t expected;
};

TEST(EngineECreate, TheGroupReaderRefusesWhatTheFormatDoesNotAllow) {
  const CreateCase cases[] = {
      {"the image as written", [](Layout&) {}, 0},
      {"block beam count differs", [](Layout& l) { l.blockBeamsDelta = 1; }, 4},
      {"kind 7", [](Layout& l) { l.axis1[1].kind = 7; }, 4},
      {"an axis-1 kind among the axis-0 groups", [](Layout& l) { l.axis0[1].kind = 4; }, 4},
      {"kind 0 among the axis-0 groups", [](Layout& l) { l.axis0[1].kind = 0; }, 0},
      {"group mark", [](Layout& l) { l.axis0[0].mark = 0xFFFD; }, 4},
      {"empty list", [](Layout& l) { l.axis1[1].entries.clear(); }, 4},
      {"step kind 01", [](Layout& l) { l.axis0[0].entries[2] = 0x4002; }, 4},
      {"step kinds 10 and 11",
       [](Layout& l) {
         l.axis0[0].entries = {0, 0x8001, 0xC002, 3};
       },
       0},
      {"index = beam count", [](Layout& l) { l.axis1[0].entries[1] = 10; }, 4},
      {"entry list running past the block", [](Layout& l) { l.axis1[1].endMark = false; }, 4},
      {"fewer than 12 bytes for a group",
       [](Layout& l) {
         l.counts = {2, 3};
       },
       4},
      {"equal frame y lines", [](Layout& l) { l.frameY[1] = l.frameY[0]; }, 4},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l;
    c.change(l);
    Engine e;
    e.image = imageb::Image(l);
    EXPECT_EQ(e.Create(), c.expected);
    EXPECT_EQ(e.h.state != nullptr, c.expected == 0);
  }
}

// Header, state, clip context, one word per beam, the groups, the frame pair
// of one byte a beam and the ring of 10 ids.
TEST(EngineECreate, TheBufferItNeedsFromTheRecordSizes) {
  constexpr std::uint32_t kBeams = 10, kGroups = 4, kRing = 10;
  const std::uint32_t need = 60 + 240 + static_cast<std::uint32_t>(sizeof(engine::ClipContext)) + 4 * kBeams +
                             kGroups * 76 + 2 * (28 + kBeams) + kRing;
  for (const std::uint32_t size : {need - 1, need}) {
    Engine e;
    EXPECT_EQ(e.Create(static_cast<std::int32_t>(size)), size < need ? 5 : 0) << size;
  }
}

TEST(EngineECreate, EightBitFramesAndTheStateAtTheTop) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& st = e.St();
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&st) - e.buffer.data(), kDefaultWork - 240);
  EXPECT_EQ(engine::GeometryOf<EngineE>(st.core).frameLength, 10);
  for (engine::EngineFrame* f : {e.h.current, e.h.spare}) {
    EXPECT_EQ(static_cast<std::uint8_t>(f->marker), 0x7B);
    EXPECT_EQ(static_cast<std::uint8_t>(f->scanMode), 0xFF);
    EXPECT_EQ(static_cast<std::uint16_t>(f->beamCount), 10);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<std::uint32_t>(f->status[i]), 0xFFFFFFFFu);
    EXPECT_EQ(Ref<std::uint8_t>(f->data).off, static_cast<std::uint32_t>(engine::FrameBytes(f) - e.buffer.data()));
  }
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(e.h.spare) - reinterpret_cast<std::uint8_t*>(e.h.current), -(28 + 10));
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.frameInterval), 10);
  // Every word unstable after creation, and one a group does not list also ungrouped.
  Layout l;
  l.axis1[1].entries = {8};
  Engine f;
  f.image = imageb::Image(l);
  ASSERT_EQ(f.Create(), 0);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(f.Word(i), i == 9 ? 0x30000000u : 0x20000000u) << i;
}

struct Ends {
  std::uint8_t low, high;
};

std::vector<Ends> GroupEnds(Engine& e, int axis) {
  std::vector<Ends> out;
  engine::EngineArena& a = e.Arena();
  for (const engine::e::ScanGroup* g = a.At(engine::e::FirstGroup(e.St(), axis)); g != nullptr;
       g = a.At(Ref<engine::e::ScanGroup>(g->next)))
    out.push_back({g->lowEdge, g->highEdge});
  return out;
}

// A group's ends are its starts less half the width byte, stepped u plus the
// width byte per beam, less half the width byte again: with a width byte of 10
// the second axis-0 group (kind 2, start -120, two beams) ends at
// -125 + 2 x 50 - 5 = -30, inside; one of eight beams from -160 ends at 230,
// outside. The active x pair is -160, 160.
TEST(EngineECreate, EndFlagsWithTheWidthByteAndKindZero) {
  struct Case {
    const char* what;
    std::function<void(Layout&)> change;
    Ends second0;
  };
  const Case cases[] = {
      {"kind 2 inside", [](Layout& l) { l.width = 10; }, {0x42, 0x82}},
      {"kind 0 opens like kind 2", [](Layout& l) { l.width = 10, l.axis0[1].kind = 0; }, {0x40, 0x80}},
      {"kind 1 never", [](Layout& l) { l.width = 10, l.axis0[1].kind = 1; }, {0x01, 0x01}},
      {"from the low line past the high one",
       [](Layout& l) {
         l.width = 10;
         l.axis0[1].start1 = l.axis0[1].start2 = -160;
         l.axis0[1].entries = {4, 5, 0, 1, 2, 3, 6, 7};
       },
       {0x02, 0x02}},
      // Two beams from 60 end at 150 (at 160 without the half widths).
      {"the last band inside the high line",
       [](Layout& l) {
         l.width = 10;
         l.axis0[1].start1 = l.axis0[1].start2 = 60;
       },
       {0x42, 0x82}},
      // An odd width byte counts its half truncated: from 68 the ends are 160.
      {"an odd width byte",
       [](Layout& l) {
         l.width = 11;
         l.axis0[1].start1 = l.axis0[1].start2 = 68;
       },
       {0x42, 0x02}},
      // Paired-beam flags do not move the ends: two steps of 40 from 70 end at 150.
      {"paired flags",
       [](Layout& l) {
         l.axis0[1].flags = 0x02;
         l.axis0[1].start1 = l.axis0[1].start2 = 70;
       },
       {0x42, 0x82}},
      // Without the width byte, 8 steps of 40 from -159 end at 161.
      {"one unit above the low line, past the high one",
       [](Layout& l) {
         l.axis0[1].start1 = l.axis0[1].start2 = -159;
         l.axis0[1].entries = {4, 5, 0, 1, 2, 3, 6, 7};
       },
       {0x42, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l;
    c.change(l);
    Engine e;
    e.image = imageb::Image(l);
    ASSERT_EQ(e.Create(), 0);
    const std::vector<Ends> a0 = GroupEnds(e, 0);
    ASSERT_EQ(a0.size(), 2u);
    EXPECT_EQ(a0[0].low, 1);  // the first group of an axis never opens
    EXPECT_EQ(a0[0].high, 1);
    EXPECT_EQ(a0[1].low, c.second0.low);
    EXPECT_EQ(a0[1].high, c.second0.high);
  }
}

// Group 0's entries lie at 14, 16, 18, 20 of the group block, its mark at
// 12; the cluster block starts after the last group, at 72.
TEST(EngineECreate, TheClusterBlockIsKeptOnlyWhenSoundAsAWhole) {
  const std::uint32_t blockAt = 4 + 20 + 16 + 18 + 14;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> trailer;
    bool kept;
  };
  const Case cases[] = {
      {"three sound clusters", {'D', 1, 3, 0, 0x01, 2, 14, 0, 16, 0, 0x01, 1, 18, 0, 0x02, 1, 20, 0}, true},
      {"no cluster", {'D', 1, 0, 0, 0x01}, false},
      {"not a cluster block", {'X', 1, 1, 0, 0x01, 1, 14, 0}, false},
      {"an offset at the block", {'D', 1, 1, 0, 0x01, 1, 72, 0}, false},
      {"an offset straddling the block", {'D', 1, 1, 0, 0x01, 1, 71, 0}, false},
      {"an entry of an index past the beams", {'D', 1, 1, 0, 0x01, 1, 12, 0}, false},  // the mark 0xFFFE
      {"a cluster running past the end", {'D', 1, 1, 0, 0x01, 3, 14, 0, 16, 0}, false},
      {"a count past the clusters", {'D', 1, 2, 0, 0x01, 1, 14, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l;
    l.trailer = c.trailer;
    Engine e;
    e.image = imageb::Image(l);
    e.params = ParamsE(Flags(0x00200400u));
    ASSERT_EQ(e.Create(), 0);
    const EngineState& st = e.St();
    EXPECT_EQ(st.clusterBlock != 0u, c.kept);
    EXPECT_EQ(Ref<engine::e::ClusterState>(st.clustersFirst).off != 0, c.kept);
    if (!c.kept) continue;
    EXPECT_EQ(static_cast<std::uint32_t>(st.clusterBlock), static_cast<std::uint32_t>(st.groupBlock) + blockAt + 2);
    // Two bytes a cluster, each with its kind and no run.
    const std::uint32_t first = Ref<engine::e::ClusterState>(st.clustersFirst).off;
    EXPECT_EQ(Ref<engine::e::ClusterState>(st.clustersLast).off - first, 4u);
    const std::uint8_t* cs = e.buffer.data() + first;
    EXPECT_EQ(std::vector<std::uint8_t>(cs, cs + 6), (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 2}));
  }
}

// The largest simulated R7D1 within the host's 17,664 bytes: Create needs
// exactly its records and no byte more.
TEST(EngineECreate, TheLargestSimulatedPatternFitsTheDefaultBuffer) {
  const sim::SeriesDescription d = *sim::DescribeSeries("R7D1", *sim::LargestShape("R7D1"));
  const auto beams = static_cast<std::uint32_t>(d.beams.size());
  const auto groups = static_cast<std::uint32_t>(d.groups.size());
  constexpr std::uint32_t kRing = 10;
  const std::uint32_t need = 60 + 240 + static_cast<std::uint32_t>(sizeof(engine::ClipContext)) + 4 * beams +
                             76 * groups + 2 * (28 + beams) + kRing;
  EXPECT_LE(need, static_cast<std::uint32_t>(kDefaultWork));
  for (const std::uint32_t size : {need - 1, need}) {
    Engine e;
    e.image = sim::BuildScanPattern(d);
    ASSERT_FALSE(e.image.empty());
    EXPECT_EQ(e.Create(static_cast<std::int32_t>(size), kRing), size < need ? 5 : 0) << size;
  }
}

}  // namespace
}  // namespace enginee_test
