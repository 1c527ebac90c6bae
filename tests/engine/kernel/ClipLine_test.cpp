#include <gtest/gtest.h>

#include "KernelFixture.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Polygon.h"

using namespace engine;
using enginetest::Kernel;

TEST(PackedPoint, HalvesAreSigned16Bit) {
  EXPECT_EQ(Pack(Point{-1, 2}), 0x0002FFFFu);
  EXPECT_EQ(Unpack(0x8000FFFEu), (Point{-2, -32768}));
  EXPECT_EQ(Pack(70000, -70000), Pack(Point{4464, -4464}));  // low 16 bits
}

TEST(IntersectLines, ExactCrossingTruncatedTowardZero) {
  struct Case {
    Point a, b, c, d;
    std::uint8_t result;
    Point out;
  };
  const Case cases[] = {
      {{0, 0}, {10, 0}, {5, -5}, {5, 5}, 1, {5, 0}},
      {{0, 0}, {3, 1}, {0, 1}, {3, 0}, 1, {1, 0}},       // 1.5 and 0.5 truncated
      {{0, 0}, {-3, -1}, {0, -1}, {-3, 0}, 1, {-1, 0}},  // -1.5 and -0.5 toward zero
      {{0, 0}, {10, 0}, {0, 5}, {10, 5}, 0, {99, 99}},   // parallel: untouched
      {{4, 4}, {4, 4}, {0, 0}, {10, 3}, 0, {99, 99}},    // degenerate line
      {{0, 0}, {10, 10}, {10, 0}, {0, 10}, 1, {5, 5}},
  };
  for (const Case& c : cases) {
    Point out{99, 99};
    EXPECT_EQ(IntersectLines(out, c.a, c.b, c.c, c.d), c.result);
    EXPECT_EQ(out, c.out);
    // The order of the lines does not matter.
    Point swapped{99, 99};
    EXPECT_EQ(IntersectLines(swapped, c.c, c.d, c.a, c.b), c.result);
    EXPECT_EQ(swapped, c.out);
  }
  std::int16_t packedOut[2] = {7, 7};
  EXPECT_EQ(IntersectLines(packedOut, Pack(0, 0), Pack(3, 1), Pack(0, 1), Pack(3, 0)), 1);
  EXPECT_EQ(packedOut[0], 1);
  EXPECT_EQ(packedOut[1], 0);
}

TEST(IntersectLines, CrossingOutsideTheRangeIsStoredWrapped) {
  // Nearly parallel lines meet far away: x = 100000 exactly, stored as its low 16 bits.
  Point out;
  ASSERT_EQ(IntersectLines(out, Point{0, 0}, Point{1000, 1}, Point{0, 100}, Point{1000, 99}), 1);
  EXPECT_EQ(out.x, static_cast<std::int16_t>(50000 - 65536));
  EXPECT_EQ(out.y, 50);
}

// The crossing as the signed 48-bit arithmetic computes it, term by term:
// the form the 64-bit one replaced, kept here as its reference.
bool CrossLinesWide48(Point a, Point b, Point c, Point d, Point& out) {
  const std::int32_t ux = b.x - a.x, uy = b.y - a.y;
  const std::int32_t vx = d.x - c.x, vy = d.y - c.y;
  const std::int32_t den = clipdetail::Cross32(ux, vy, uy, vx);
  if (den == 0) return false;
  const std::int32_t k1 = clipdetail::Cross32(a.x, uy, a.y, ux);
  const std::int32_t k2 = clipdetail::Cross32(c.x, vy, c.y, vx);
  Wide48 nx = MulWide48(k2, ux);
  AddWide48(MulWide48(k1, -vx), nx);
  Wide48 ny = MulWide48(k2, uy);
  AddWide48(MulWide48(k1, -vy), ny);
  out.x = Low16(DivWide48(nx, den));
  out.y = Low16(DivWide48(ny, den));
  return true;
}

TEST(IntersectLines, SameBitsAsTheWide48FormOverTheWholeRange) {
  std::uint32_t x = 12345;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return x;
  };
  // Coordinates from the whole 16-bit range, from its ends, and small ones.
  auto coord = [&]() -> std::int16_t {
    const std::uint32_t r = next();
    switch (r >> 30) {
      case 0: return static_cast<std::int16_t>(r >> 8);
      case 1: return static_cast<std::int16_t>((r & 1u) ? 32767 - ((r >> 8) & 7u) : -32768 + ((r >> 8) & 7u));
      default: return static_cast<std::int16_t>(static_cast<std::int32_t>((r >> 8) % 4001u) - 2000);
    }
  };
  int crossed = 0;
  for (int i = 0; i < 400000; ++i) {
    const Point a{coord(), coord()}, b{coord(), coord()}, c{coord(), coord()};
    // Every fourth case nearly parallel, where the quotient is largest.
    const Point d = (i % 4 == 0) ? Point{Low16(c.x + (b.x - a.x) + static_cast<std::int32_t>(next() % 3u) - 1),
                                         Low16(c.y + (b.y - a.y) + static_cast<std::int32_t>(next() % 3u) - 1)}
                                 : Point{coord(), coord()};
    Point want{-7, -7}, got{-7, -7};
    const bool w = CrossLinesWide48(a, b, c, d, want);
    ASSERT_EQ(IntersectLines(got, a, b, c, d), w ? 1 : 0) << i;
    ASSERT_EQ(got, want) << i << ": (" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") x (" << c.x << ","
                         << c.y << ")-(" << d.x << "," << d.y << ")";
    crossed += w;
  }
  EXPECT_GT(crossed, 390000);
}

TEST(SideBand, NineIsOnTheLineTenIsNot) {
  // Clip line along x: s(V) = dx * (V.y - P.y) with dx = 1.
  Kernel k;
  SetClipLine(*k.ctx, Point{0, 0}, Point{1, 0});
  struct Case {
    std::int16_t y;
    bool on;
  };
  for (const Case c : {Case{9, true}, Case{-9, true}, Case{10, false}, Case{-10, false}, Case{0, true}}) {
    EXPECT_EQ(ClipSide(*k.ctx, Point{500, c.y}), c.y);
    EXPECT_EQ(OnLine(ClipSide(*k.ctx, Point{500, c.y})), c.on) << c.y;
  }
  EXPECT_TRUE(StrictlyOpposite(10, -10));
  EXPECT_FALSE(StrictlyOpposite(9, -10));
  EXPECT_FALSE(StrictlyOpposite(10, 11));
}

TEST(CompareOnClipLine, DominantAxisAndDirection) {
  Kernel k;
  ClipContext& c = *k.ctx;
  SetClipLine(c, Point{0, 0}, Point{10, 10});  // square box: compares by x
  EXPECT_EQ(CompareOnClipLine(c, Point{5, 0}, Point{4, 100}), 1);
  EXPECT_EQ(CompareOnClipLine(c, Point{5, 100}, Point{6, 0}), 0);
  EXPECT_EQ(CompareOnClipLine(c, Point{5, 0}, Point{5, 9}), 1);  // equal, positive direction
  SetClipLine(c, Point{10, 10}, Point{0, 0});
  EXPECT_EQ(CompareOnClipLine(c, Point{5, 0}, Point{6, 0}), 1);
  EXPECT_EQ(CompareOnClipLine(c, Point{5, 0}, Point{5, 0}), 0);  // equal, negative direction
  SetClipLine(c, Point{0, 20}, Point{1, 0});                     // taller than wide: by y, downward
  EXPECT_EQ(CompareOnClipLine(c, Point{0, 5}, Point{100, 6}), 1);
  EXPECT_EQ(CompareOnClipLine(c, Point{0, 5}, Point{-100, 4}), 0);
}

TEST(CrossClipLine, ResultsByWhereTheSegmentMeetsTheLine) {
  Kernel k;
  ClipContext& c = *k.ctx;
  SetClipLine(c, Point{0, 0}, Point{10, 0});
  // The vertical line x = 5.
  EXPECT_EQ(CrossClipLine(5, -5, Pack(5, 5), c), 2);
  EXPECT_EQ(ClipResult(c), (Point{5, 0}));
  EXPECT_EQ(CrossClipLine(0, -5, Pack(0, 5), c), 1);
  EXPECT_EQ(ClipResult(c), (Point{0, 0}));
  EXPECT_EQ(CrossClipLine(10, -5, Pack(10, 5), c), 3);
  EXPECT_EQ(ClipResult(c), (Point{10, 0}));
  EXPECT_EQ(CrossClipLine(20, -5, Pack(20, 5), c), 0);
  // Parallel lines never cross and answer 0 or an end on the line.
  EXPECT_EQ(CrossClipLine(0, 5, Pack(10, 5), c), 0);
  EXPECT_EQ(IntersectLineWithClipLine(0, 5, Pack(10, 5), c), 0);
  EXPECT_EQ(IntersectLineWithClipLine(3, -4, Pack(3, 4), c), 1);
  EXPECT_EQ(ClipResult(c), (Point{3, 0}));
}

namespace {
// Feeds crossings at the given points through the half-plane insert.
std::vector<Point> ListAfter(ClipContext& c, std::initializer_list<Point> pts, bool lineInsert) {
  EmptyCrossingList(c);
  for (Point p : pts) {
    CrossingRecord* spare = SpareCrossing(c);
    spare->point = Pack(p);
    spare->kind = 0;
    spare->vertex = Ref<PolygonVertex>{};
    if (lineInsert) InsertLineCrossing(spare, c);
    else InsertCrossing(nullptr, spare, c);
  }
  std::vector<Point> out;
  EngineArena& a = ClipArena(c);
  for (const CrossingRecord* r = a.At(Ref<CrossingRecord>(c.listHead)); r != nullptr;
       r = a.At(Ref<CrossingRecord>(r->next)))
    out.push_back(Unpack(r->point));
  return out;
}
}  // namespace

TEST(CrossingList, KeepsFirstAndLastAlongTheLine) {
  Kernel k;
  ClipContext& c = *k.ctx;
  SetClipLine(c, Point{0, 0}, Point{100, 0});
  using V = std::vector<Point>;
  EXPECT_EQ(ListAfter(c, {{50, 0}}, true), (V{{50, 0}}));
  EXPECT_EQ(ListAfter(c, {{50, 0}, {20, 0}}, true), (V{{20, 0}, {50, 0}}));
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}}, true), (V{{20, 0}, {50, 0}}));
  // A third crossing between the two is dropped.
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}, {30, 0}}, true), (V{{20, 0}, {50, 0}}));
  // Before the first replaces the first, beyond the last replaces the last.
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}, {10, 0}}, true), (V{{10, 0}, {50, 0}}));
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}, {60, 0}}, true), (V{{20, 0}, {60, 0}}));
  // The half-plane insert drops one within Manhattan 4 of the entry it would replace.
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}, {52, 2}}, true), (V{{20, 0}, {50, 0}}));
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}, {53, 2}}, true), (V{{20, 0}, {53, 2}}));
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}, {15, 0}}, true), (V{{15, 0}, {50, 0}}));
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}, {16, 0}}, true), (V{{20, 0}, {50, 0}}));
  EXPECT_EQ(ListAfter(c, {{20, 0}, {24, 0}}, true), (V{{20, 0}}));
  EXPECT_EQ(ListAfter(c, {{20, 0}, {25, 0}}, true), (V{{20, 0}, {25, 0}}));
  // The polygon insert drops nothing for distance.
  EXPECT_EQ(ListAfter(c, {{20, 0}, {50, 0}, {52, 2}}, false), (V{{20, 0}, {52, 2}}));
  EXPECT_EQ(ListAfter(c, {{20, 0}, {21, 0}}, false), (V{{20, 0}, {21, 0}}));
}

TEST(CrossingList, RecordsOnlyMoveBetweenTheSixSlots) {
  Kernel k;
  ClipContext& c = *k.ctx;
  SetClipLine(c, Point{0, 0}, Point{100, 0});
  ListAfter(c, {{20, 0}, {50, 0}, {10, 0}, {60, 0}, {30, 0}, {5, 0}}, true);
  std::vector<std::uint32_t> seen;
  for (int i = 0; i < kCrossingSlots; ++i) {
    const std::uint32_t off = Ref<CrossingRecord>(c.slot[i]).off;
    for (std::uint32_t s : seen) EXPECT_NE(s, off);
    EXPECT_GE(off, k.arena->RefOf(&c.records[0]).off);
    EXPECT_LE(off, k.arena->RefOf(&c.records[5]).off);
    seen.push_back(off);
  }
}
