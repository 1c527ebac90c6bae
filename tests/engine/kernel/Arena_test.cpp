#include <gtest/gtest.h>

#include <vector>

#include "device/ByteOrder.h"
#include "engine/kernel/Arena.h"

using namespace engine;

namespace {
struct Buf {
  explicit Buf(std::int32_t size) : bytes(static_cast<std::size_t>(size), 0x0F) {
    a = ArenaInit(bytes.data(), size, 68);
  }
  std::vector<std::uint8_t> bytes;
  EngineArena* a;
};
}  // namespace

TEST(Arena, HeaderLayoutByteForByte) {
  Buf b(1000);
  ASSERT_NE(b.a, nullptr);
  const std::uint8_t expect[60] = {
      0x44, 0,    0, 0, 0xAC, 0x03, 0, 0,  // Track size 68, capacity 940
      0x3C, 0,    0, 0, 0xE8, 0x03, 0, 0,  // low 60, top 1000
      0x3C, 0,    0, 0, 0xE8, 0x03, 0, 0,  // shadow mark, group mark
      0xE8, 0x03, 0, 0, 0xE8, 0x03, 0, 0,  // frame mark, creation mark
      0x3C, 0,    0, 0,                    // low base
  };
  EXPECT_EQ(std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.begin() + 60),
            std::vector<std::uint8_t>(expect, expect + 60));
}

TEST(Arena, SizeMustExceedTheHeader) {
  std::vector<std::uint8_t> bytes(61);
  EXPECT_EQ(ArenaInit(bytes.data(), 60, 68), nullptr);
  EXPECT_EQ(ArenaInit(bytes.data(), 0, 68), nullptr);
  EXPECT_NE(ArenaInit(bytes.data(), 61, 68), nullptr);
}

TEST(Arena, EndsGrowTowardEachOtherAndRefuseToCross) {
  Buf b(60 + 100);
  EngineArena& a = *b.a;
  EXPECT_EQ(ArenaTake(a, FreeList::LowTrack), 60u);  // 68 bytes up
  EXPECT_EQ(static_cast<std::uint32_t>(a.low), 128u);
  EXPECT_EQ(ArenaTake(a, FreeList::TopPolygon), 148u);  // 12 bytes down
  EXPECT_EQ(ArenaTake(a, FreeList::TopCell), 140u);
  EXPECT_EQ(ArenaTake(a, FreeList::TopRecord24), 0u);  // 12 bytes left
  EXPECT_EQ(ArenaTake(a, FreeList::LowRecord), 128u);  // exactly fills the gap
  EXPECT_EQ(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.top));
  EXPECT_EQ(ArenaTake(a, FreeList::LowCell), 0u);
  EXPECT_EQ(ArenaTake(a, FreeList::TopCell), 0u);
  EXPECT_EQ(ArenaTakeTop(a, 1), 0u);
  EXPECT_EQ(ArenaTakeLow(a, 1), 0u);
}

TEST(Arena, SixFreeListsAreStacksOfTheirEnd) {
  Buf b(4000);
  EngineArena& a = *b.a;
  const FreeList lists[] = {FreeList::LowCell, FreeList::LowRecord,  FreeList::LowTrack,
                            FreeList::TopCell, FreeList::TopPolygon, FreeList::TopRecord24};
  const std::uint32_t sizes[] = {8, 12, 68, 8, 12, 24};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ArenaBlockSize(a, lists[i]), sizes[i]);
    const std::uint32_t x = ArenaTake(a, lists[i]);
    const std::uint32_t y = ArenaTake(a, lists[i]);
    ASSERT_NE(x, 0u);
    ASSERT_NE(y, 0u);
    if (IsLowList(lists[i])) EXPECT_EQ(y, x + sizes[i]);
    else EXPECT_EQ(y, x - sizes[i]);
    const std::uint32_t low = a.low, top = a.top;
    ArenaFree(a, lists[i], x);
    ArenaFree(a, lists[i], y);
    // Last freed, first taken; no pointer moves while the list holds blocks.
    EXPECT_EQ(ArenaTake(a, lists[i]), y);
    EXPECT_EQ(ArenaTake(a, lists[i]), x);
    EXPECT_EQ(static_cast<std::uint32_t>(a.low), low);
    EXPECT_EQ(static_cast<std::uint32_t>(a.top), top);
    // Lists do not share blocks.
    ArenaFree(a, lists[i], x);
    for (int j = 0; j < 6; ++j)
      if (j != i) {
        EXPECT_EQ(static_cast<std::uint32_t>(a.freeHead[j]), 0u);
      }
    ArenaTake(a, lists[i]);
  }
  // A freed block lives on its list even when the ends are full.
  Buf full(60 + 8);
  EngineArena& f = *full.a;
  const std::uint32_t cell = ArenaTake(f, FreeList::TopCell);
  EXPECT_EQ(ArenaTake(f, FreeList::TopCell), 0u);
  ArenaFree(f, FreeList::TopCell, cell);
  EXPECT_EQ(ArenaTake(f, FreeList::TopCell), cell);
}

TEST(Arena, MarksOfCreationConfigurationAndFrame) {
  Buf b(2000);
  EngineArena& a = *b.a;
  const std::uint32_t frameCell = ArenaTake(a, FreeList::TopCell);
  ArenaFree(a, FreeList::TopCell, frameCell);
  // Creation moves top, frame mark and creation mark and empties the top lists.
  const std::uint32_t c1 = ArenaTakeCreate(a, 100);
  EXPECT_EQ(c1, 2000u - 8 - 100);
  EXPECT_EQ(static_cast<std::uint32_t>(a.frameMark), c1);
  EXPECT_EQ(static_cast<std::uint32_t>(a.creationMark), c1);
  EXPECT_EQ(static_cast<std::uint32_t>(a.freeHead[3]), 0u);
  // Configuration moves top and frame mark only.
  const std::uint32_t cfg = ArenaTakeConfig(a, 40);
  EXPECT_EQ(cfg, c1 - 40);
  EXPECT_EQ(static_cast<std::uint32_t>(a.frameMark), cfg);
  EXPECT_EQ(static_cast<std::uint32_t>(a.creationMark), c1);
  // A frame: per-frame records move only the top pointer.
  ArenaTake(a, FreeList::TopRecord24);
  const std::uint32_t track = ArenaTake(a, FreeList::LowTrack);
  EXPECT_EQ(static_cast<std::uint32_t>(a.frameMark), cfg);
  ArenaFigures fig = ComputeArenaFigures(a);
  EXPECT_EQ(fig.capacity, 1940);
  EXPECT_EQ(fig.creationAndConfigUse, 1940 - static_cast<std::int32_t>(cfg - 60));
  EXPECT_EQ(fig.currentUse, 1940 - static_cast<std::int32_t>((cfg - 24) - (60 + 68)));
  // The frame's top end goes; the low end stays while something lives there.
  ArenaFree(a, FreeList::TopPolygon, ArenaTake(a, FreeList::TopPolygon));
  ArenaStartFrame(a, false);
  EXPECT_EQ(static_cast<std::uint32_t>(a.top), cfg);
  EXPECT_EQ(static_cast<std::uint32_t>(a.freeHead[4]), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(a.low), track + 68);
  ArenaFree(a, FreeList::LowTrack, track);
  ArenaStartFrame(a, true);
  EXPECT_EQ(static_cast<std::uint32_t>(a.low), 60u);
  EXPECT_EQ(static_cast<std::uint32_t>(a.freeHead[2]), 0u);
  // Shadow mark: the frame's low-end records drop back to it.
  ArenaTake(a, FreeList::LowTrack);
  a.shadowMark = static_cast<std::uint32_t>(a.low);
  ArenaTakeLow(a, 20);
  ArenaDropToShadowMark(a);
  EXPECT_EQ(static_cast<std::uint32_t>(a.low), 128u);
  // Reset returns to the creation mark and drops the configuration.
  ArenaReset(a);
  EXPECT_EQ(static_cast<std::uint32_t>(a.top), c1);
  EXPECT_EQ(static_cast<std::uint32_t>(a.frameMark), c1);
  EXPECT_EQ(static_cast<std::uint32_t>(a.low), 60u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<std::uint32_t>(a.freeHead[i]), 0u);
}

TEST(Arena, GiveBackNewestFirstRestoresEndsAndLists) {
  Buf b(2000);
  EngineArena& a = *b.a;
  const std::uint32_t x = ArenaTake(a, FreeList::TopCell), y = ArenaTake(a, FreeList::TopCell);
  ArenaFree(a, FreeList::TopCell, x);
  ArenaFree(a, FreeList::TopCell, y);  // list: y, x
  const std::vector<std::uint8_t> before(b.bytes.begin(), b.bytes.begin() + 60);
  const ArenaSnapshot s = ArenaSnap(a);
  const std::uint32_t t1 = ArenaTake(a, FreeList::TopCell);  // y
  const std::uint32_t t2 = ArenaTake(a, FreeList::TopCell);  // x
  const std::uint32_t t3 = ArenaTake(a, FreeList::TopCell);  // carved
  const std::uint32_t l1 = ArenaTake(a, FreeList::LowCell);  // carved
  ArenaGiveBack(a, s, FreeList::LowCell, l1);
  ArenaGiveBack(a, s, FreeList::TopCell, t3);
  ArenaGiveBack(a, s, FreeList::TopCell, t2);
  ArenaGiveBack(a, s, FreeList::TopCell, t1);
  ArenaRestoreEnds(a, s);
  EXPECT_EQ(std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.begin() + 60), before);
  EXPECT_EQ(dev::LoadU32(b.bytes.data() + y), x);
}
