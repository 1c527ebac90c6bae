// Steady drawing and pool cycles take no memory from the system after the
// first cycle. This program replaces the global operator new to count calls.
#include <gtest/gtest.h>

#include "support/CountingNew.h"

#include "device/Pools.h"
#include "drawing/DisplayList.h"

namespace {

class NoSections : public drawing::SectionMaker {
 public:
  drawing::SectionView Create(const std::string&, std::size_t) override { return {}; }
  void Destroy(const std::string&, const drawing::SectionView&, std::size_t) override {}
};

constexpr int kCycles = 1000;

// Runs `cycle` kCycles times; returns the allocations made after the first.
template <typename F>
long AllocationsAfterFirstCycle(F cycle) {
  cycle();
  const long before = testsupport::Allocations();
  for (int i = 1; i < kCycles; ++i) cycle();
  return testsupport::Allocations() - before;
}

}  // namespace

TEST(SteadyState, DisplayListClearAndDrawCyclesAllocateNothingAfterTheFirst) {
  NoSections none;
  drawing::DisplayList list(none);
  int tracks[8] = {};
  int lines = 0;
  const long extra = AllocationsAfterFirstCycle([&] {
    // More than one chunk's worth, so the first clear has to grow the kept chunk.
    for (int i = 0; i < 12000; ++i) list.AddRect(0, 0, static_cast<std::int16_t>(i), 5, 1);
    for (int i = 0; i < 200; ++i) list.AddText(u"123", i, i, 2);
    for (int i = 0; i < 200; ++i) list.FillQuad({1, 2, 3, 4}, 3);
    for (int i = 0; i < 200; ++i) list.AddArm(i, i, 5, 0, -5, 0, 4);
    for (int& t : tracks) {
      list.GetTouchTrace(&t, 1, 2);
      for (int k = 0; k < 10; ++k) {
        list.AddPathPoint(1, 2, 3);
        list.AddOutlinePoint(4, 5);
      }
    }
    lines = list.lineCount();
    list.Clear();
  });
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(lines, 48000);
}

TEST(SteadyState, PoolResetCyclesAllocateNothingAfterTheFirst) {
  {
    dev::BlockPool pool;
    EXPECT_EQ(AllocationsAfterFirstCycle([&] {
                for (int i = 0; i < 3000; ++i) {
                  void* p = pool.Alloc(static_cast<std::size_t>(i % 700));
                  if (i % 3 == 0) pool.Free(p);
                }
                pool.Alloc(dev::kPoolChunkSize + 10);  // an oversized block as well
                pool.Reset();
              }),
              0);
  }
  {
    dev::FixedPool pool(48, 0x10000);
    EXPECT_EQ(AllocationsAfterFirstCycle([&] {
                for (int i = 0; i < 1000; ++i) {
                  void* p = pool.Alloc();
                  if (i % 2 == 0) pool.Free(p);
                }
                pool.Reset();
              }),
              0);
  }
  {
    dev::ChunkPool pool(0x4000);
    void* held[500];
    EXPECT_EQ(AllocationsAfterFirstCycle([&] {
                for (int i = 0; i < 500; ++i) held[i] = pool.Alloc(static_cast<std::size_t>(40 + i % 100));
                for (void* p : held) pool.Free(p);
              }),
              0);
    EXPECT_EQ(pool.liveBytes(), 0u);
  }
}
