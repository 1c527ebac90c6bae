// Engine D's diagnostic drawings of the candidate stage: the Shadows of a
// taken group and the cross grid's cells.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LocaliseBenchD.h"
#include "drawing/DisplayList.h"
#include "support/FakeSections.h"

namespace {

using namespace engined_test;
using drawing::PackPoint;

struct Tri {
  std::uint32_t p0, p1, p2, colour;
  bool operator==(const Tri&) const = default;
};

std::vector<Tri> TrianglesOf(const drawing::DisplayList& list) {
  std::vector<Tri> out;
  for (const drawing::DisplayTriangle* t = list.triangles(); t != nullptr; t = t->next)
    out.push_back({t->p0, t->p1, t->p2, t->colour});
  return out;
}

// FillQuad's two triangles.
void Quad(std::vector<Tri>& out, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3,
          std::uint32_t c) {
  out.push_back({p0, p1, p2, c});
  out.push_back({p0, p2, p3, c});
}

// Axis-0 group kinds 1 and 2 of the bench: side 1 at y = -120, side 2 at
// y = 120, rows from x = -160 to 160. The first Shadow weak, the second
// strong and open at the high end.
TEST(EngineDDraw, GroupShadowsByLevel) {
  using namespace engine::shadowflag;
  constexpr std::uint32_t kWeak4 = 0x1FFF0000u, kStrong4 = 0x1F000000u, kOpen = 0x08FF0000u;
  constexpr std::uint32_t kWeak2 = 0x9FFF0000u, kStrong2 = 0x9F000000u;
  const auto P = [](int x, int y) { return PackPoint(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)); };
  const auto shadows = [&](std::uint32_t weak, std::uint32_t strong) {
    std::vector<Tri> v;
    Quad(v, P(-90, 120), P(-100, -120), P(-40, -120), P(-30, 120), weak);
    Quad(v, P(30, 120), P(20, -120), P(60, -120), P(70, 120), strong);
    return v;
  };
  std::vector<Tri> level4 = shadows(kWeak4, kStrong4);
  // The open end from the Shadow's near edge to the row's high end.
  level4.insert(level4.end(),
                {{P(30, 120), P(20, -120), P(160, -120), kOpen}, {P(30, 120), P(160, -120), P(160, 120), kOpen}});
  struct Case {
    const char* name;
    int group, level;
    std::vector<Tri> want;
  };
  const Case cases[] = {
      {"Level4", 0, 4, level4},
      {"Level3NoOpenEnds", 0, 3, shadows(kWeak4, kStrong4)},
      {"Level2Kind1", 0, 2, shadows(kWeak2, kStrong2)},
      {"Level2Kind2NotDrawn", 1, 2, {}},
      {"Level1", 0, 1, {}},
  };
  for (const Case& c : cases) {
    Bench b;
    b.Paint({{-70, 0, 25}, {40, 0, 25}});
    ScanGroupD& g = b.Group(0, c.group);
    ASSERT_EQ(engine::d::ExtractGroupShadows(g, b.St(), b.image.data()), 1) << c.name;
    ASSERT_EQ(g.shadowCount, 2) << c.name;
    Shadow* sh = b.Arena().At(Ref<Shadow>(g.firstShadow));
    const std::uint8_t kind = g.kind;
    sh[0].low1 = -100, sh[0].low2 = -90, sh[0].high1 = -40, sh[0].high2 = -30;
    sh[0].flags = static_cast<std::uint8_t>(kind | kWeak);
    sh[1].low1 = 20, sh[1].low2 = 30, sh[1].high1 = 60, sh[1].high2 = 70;
    sh[1].flags = static_cast<std::uint8_t>(kind | kOpenHigh);
    const engine::ShadowQuad before = g.outlineRecord;
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections);
    list.detailLevel = static_cast<std::uint8_t>(c.level);
    engine::d::DrawGroupShadows(g, b.St(), &list);
    EXPECT_EQ(TrianglesOf(list), c.want) << c.name;
    // Filled only, and the group's template left as the localisation needs it.
    EXPECT_EQ(list.lineCount(), 0) << c.name;
    EXPECT_EQ(std::memcmp(&before, &g.outlineRecord, sizeof before), 0) << c.name;
  }
}

// The extraction draws every group it takes.
TEST(EngineDDraw, LocaliseDrawsTakenGroups) {
  Bench b;
  b.Paint({{-70, 0, 25}});
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 3;
  engine::d::Localise(b.St(), b.image.data(), &list, engine::d::LocaliseUntil::kRefined);
  int fills = 0;
  for (const Tri& t : TrianglesOf(list)) fills += t.colour == 0x1F000000u || t.colour == 0x1FFF0000u;
  // One Shadow in each of the four groups.
  EXPECT_EQ(fills, 8);
}

struct Line {
  std::uint32_t a, b, colour;
  bool operator==(const Line&) const = default;
};

std::vector<Line> LinesOf(const drawing::DisplayList& list) {
  std::vector<Line> out;
  for (const drawing::DisplayLine* l = list.lines(); l != nullptr; l = l->next) out.push_back({l->a, l->b, l->colour});
  return out;
}

// One finger: a grid of one cell, whose Candidate is drawn as its outline;
// the same cell without a Candidate shows its box instead.
TEST(EngineDDraw, GridCells) {
  for (const bool withCandidate : {true, false}) {
    for (const int level : {3, 4}) {
      Bench b;
      b.Paint({{-70, 0, 25}});
      b.Localise();
      const engine::d::GridSpan grid = engine::d::Grid(b.St());
      ASSERT_EQ(grid.count, 1);
      engine::d::GridCellD& cell = grid.first[0];
      std::vector<Line> want;
      if (withCandidate) {
        const Candidate* c = b.Arena().At(Ref<Candidate>(cell.candidates));
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Ref<Candidate>(c->next).off, 0u);
        // The outline from vertex to vertex round the ring.
        const engine::Polygon& p = *b.Arena().At(Ref<engine::Polygon>(c->polygon));
        std::vector<std::uint32_t> ring;
        const std::uint32_t entry = Ref<engine::PolygonVertex>(p.ring).off;
        std::uint32_t v = entry;
        do {
          const engine::PolygonVertex& pv = *b.Arena().At(Ref<engine::PolygonVertex>{v});
          ring.push_back(engine::Pack(engine::VertexPoint(pv)));
          v = pv.next.Off();
        } while (v != entry);
        ASSERT_GE(ring.size(), 3u);
        for (std::size_t k = 0; k < ring.size(); ++k)
          want.push_back({ring[k], ring[(k + 1) % ring.size()], 0xFFFF0000u});
      } else {
        cell.candidates = Ref<Candidate>{};
        cell.minX = 1, cell.minY = 2, cell.maxX = 3, cell.maxY = 4;
        const auto P = [](int x, int y) {
          return PackPoint(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        };
        const std::uint32_t g = 0xFF00FF00u;
        want = {{P(1, 2), P(3, 2), g}, {P(3, 2), P(3, 4), g}, {P(3, 4), P(1, 4), g}, {P(1, 4), P(1, 2), g}};
      }
      if (level != 4) want.clear();
      testsupport::FakeSections sections;
      drawing::DisplayList list(sections);
      list.detailLevel = static_cast<std::uint8_t>(level);
      engine::d::DrawGridCells(b.St(), &list);
      EXPECT_EQ(LinesOf(list), want) << withCandidate << " " << level;
    }
  }
}

}  // namespace
