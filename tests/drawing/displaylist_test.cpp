#include "drawing/DisplayList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeSections.h"

using drawing::DisplayList;
using drawing::PackPoint;

namespace {

// A section maker that can't make anything.
class NoSections : public drawing::SectionMaker {
 public:
  // Lets a test confirm that a failed request is made once and not repeated.
  int creates = 0;
  drawing::SectionView Create(const std::string&, std::size_t) override {
    ++creates;
    return {};
  }
  void Destroy(const std::string&, const drawing::SectionView&, std::size_t) override {
    // An empty view was never a section, so handing it back counts as a test failure.
    ADD_FAILURE() << "nothing to destroy";
  }
};

// Holds just the end points, so list comparisons ignore colour and links.
struct Line {
  std::uint32_t a, b;
  bool operator==(const Line&) const = default;
};

// Copies from the head along next, so the result also shows the order in which the lines were
// added.
std::vector<Line> Lines(const DisplayList& list) {
  std::vector<Line> out;
  for (const auto* l = list.lines(); l != nullptr; l = l->next) out.push_back({l->a, l->b});
  return out;
}

std::uint32_t P(int x, int y) { return PackPoint(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)); }

// A small vertex ring like the engines' polygons: each vertex links to the next.
struct Vertex {
  std::int16_t x, y;
  Vertex* next;
};

// AddPolygon knows nothing of Vertex: it gets one function to step to the next vertex and one to
// read its packed point. A null entry is passed on as it is.
void AddRing(DisplayList& list, Vertex* entry, std::uint32_t colour = 1) {
  list.AddPolygon(
      entry, [](Vertex* v) { return v->next; }, [](Vertex* v) { return PackPoint(v->x, v->y); }, colour);
}

class DisplayListTest : public ::testing::Test {
 protected:
  // Must be declared before list, because members are built in this order and destroyed in
  // reverse, and the list calls its section maker when it is built.
  NoSections none;
  DisplayList list{none};
};

}  // namespace

TEST(PackedPoint, HoldsSignedHalves) {
  // y fills the upper 16 bits and x the lower 16, so (1, 2) becomes 0x00020001.
  EXPECT_EQ(PackPoint(1, 2), 0x00020001u);
  // A negative x must not spill its sign bits into the half that holds y.
  EXPECT_EQ(PackPoint(-1, -2), 0xFFFEFFFFu);
  EXPECT_EQ(drawing::PointX(0xFFFE8000u), -32768);
  EXPECT_EQ(drawing::PointY(0xFFFE8000u), -2);
}

TEST_F(DisplayListTest, PolygonsAddOneClosingLinePerVertexFromTheRingEntry) {
  // No ring, or a ring of one vertex, has no two points to join and adds nothing.
  AddRing(list, nullptr);
  Vertex one{5, 5, nullptr};
  one.next = &one;
  AddRing(list, &one);
  EXPECT_EQ(list.lineCount(), 0);
  EXPECT_EQ(list.lines(), nullptr);

  // Two vertices still give two lines, there and back, because the closing line is added as for a
  // larger ring.
  Vertex a{1, 2, nullptr}, b{3, 4, &a};
  a.next = &b;
  AddRing(list, &a);
  EXPECT_EQ(Lines(list), (std::vector<Line>{{P(1, 2), P(3, 4)}, {P(3, 4), P(1, 2)}}));

  list.Clear();
  Vertex v0{0, 0, nullptr}, v1{10, 0, nullptr}, v2{10, 10, nullptr}, v3{0, -10, nullptr};
  v0.next = &v1;
  v1.next = &v2;
  v2.next = &v3;
  v3.next = &v0;
  // Starting at v2, the walk is v2, v3, v0, v1 and back to v2, which makes four lines for four
  // vertices.
  AddRing(list, &v2, 0xFF00FF00u);  // the entry is where the lines start
  EXPECT_EQ(
      Lines(list),
      (std::vector<Line>{{P(10, 10), P(0, -10)}, {P(0, -10), P(0, 0)}, {P(0, 0), P(10, 0)}, {P(10, 0), P(10, 10)}}));
  EXPECT_EQ(list.lineCount(), 4);
  EXPECT_EQ(list.lines()->colour, 0xFF00FF00u);
  // One pool block for all of them.
  EXPECT_EQ(reinterpret_cast<const std::byte*>(list.lines()->next),
            reinterpret_cast<const std::byte*>(list.lines()) + sizeof(drawing::DisplayLine));
}

TEST_F(DisplayListTest, QuadsAndRectanglesKeepTheirPointOrders) {
  const drawing::PackedQuad q = {P(1, 1), P(2, 2), P(3, 3), P(4, 4)};
  // Just two of the four sides are added: second point to first, then third to fourth. The
  // direction counts, since Lines compares a and b in order.
  list.AddQuadEdges(q, 7);
  EXPECT_EQ(Lines(list), (std::vector<Line>{{P(2, 2), P(1, 1)}, {P(3, 3), P(4, 4)}}));
  // The fill splits the quad along the diagonal from its first to its third point, and both
  // triangles begin at the first.
  list.FillQuad(q, 8);
  std::vector<std::array<std::uint32_t, 3>> tris;
  for (const auto* t = list.triangles(); t != nullptr; t = t->next) tris.push_back({t->p0, t->p1, t->p2});
  EXPECT_EQ(tris,
            (std::vector<std::array<std::uint32_t, 3>>{{P(1, 1), P(2, 2), P(3, 3)}, {P(1, 1), P(3, 3), P(4, 4)}}));
  EXPECT_EQ(list.triangleCount(), 2);

  struct Case {
    int x1, y1, x2, y2;
  };
  // The corners are used as given and not sorted, so a rectangle drawn from bottom right starts
  // its lines there.
  for (const Case c : {Case{0, 0, 10, 20}, Case{10, 20, 0, 0}, Case{-5, 7, -9, -3}}) {
    list.Clear();
    list.AddRect(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1), static_cast<std::int16_t>(c.x2),
                 static_cast<std::int16_t>(c.y2), 9);
    EXPECT_EQ(Lines(list), (std::vector<Line>{{P(c.x1, c.y1), P(c.x2, c.y1)},
                                              {P(c.x2, c.y1), P(c.x2, c.y2)},
                                              {P(c.x2, c.y2), P(c.x1, c.y2)},
                                              {P(c.x1, c.y2), P(c.x1, c.y1)}}))
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(list.lineCount(), 4);
  }
}

TEST_F(DisplayListTest, RecordsOfEachKindGoToTheTailOfTheirOwnList) {
  list.AddRect(0, 0, 4, 4, 1);
  list.AddText(u"12", 2, 3, 0xFF000000u);
  list.AddArm(5, 6, 5, 0, -5, 0, 2);
  list.AddArm(5, 6, 0, 5, 0, -5, 2);
  list.AddTriangle(P(0, 0), P(1, 0), P(0, 1), 3);
  list.AddText(u"7", 2, 3, 0xFF000000u);
  list.AddQuadEdges({P(9, 9), P(8, 8), P(7, 7), P(6, 6)}, 4);

  // The rectangle gives four lines and the quad edges two; arms, triangles and texts have counts
  // or lists of their own.
  EXPECT_EQ(list.lineCount(), 6);
  EXPECT_EQ(Lines(list).back(), (Line{P(7, 7), P(6, 6)}));
  ASSERT_EQ(list.armCount(), 2);
  // The arguments after the centre are dx1, dy1, dx2, dy2, so the first arm has dx1 = 5 and the
  // second dy1 = 5.
  EXPECT_EQ(list.arms()->dx1, 5);
  EXPECT_EQ(list.arms()->next->dy1, 5);
  EXPECT_EQ(list.arms()->next->next, nullptr);
  EXPECT_EQ(list.triangleCount(), 1);
  ASSERT_NE(list.texts(), nullptr);
  EXPECT_EQ(std::u16string(list.texts()->text), u"12");
  EXPECT_EQ(list.texts()->zero, 0);
  EXPECT_EQ(std::u16string(list.texts()->next->text), u"7");
}

TEST_F(DisplayListTest, TextsAreCutAtSixtyFourCharacters) {
  const std::u16string longText(100, u'9');
  list.AddText(longText, 1, 2, 3);
  // Exactly 64 characters fit without a cut, since the terminator has its own place at text[64].
  list.AddText(std::u16string(64, u'8'), 1, 2, 3);
  // The explicit length carries the embedded zero into the view; read back as a terminated string,
  // the text ends at "ab".
  list.AddText(std::u16string_view(u"ab\0cd", 5), 1, 2, 3);
  const auto* t = list.texts();
  EXPECT_EQ(std::u16string(t->text), std::u16string(64, u'9'));
  EXPECT_EQ(t->text[64], u'\0');
  EXPECT_EQ(std::u16string(t->next->text), std::u16string(64, u'8'));
  EXPECT_EQ(std::u16string(t->next->next->text), u"ab");
}

TEST_F(DisplayListTest, TouchTracesAreFoundByKeyAndKeepTheirFirstIdAndState) {
  // The address is the key, not the value: both variables hold 0 and still get separate traces.
  int trackA = 0;
  int trackB = 0;
  drawing::TouchTrace* a = list.GetTouchTrace(&trackA, 1, 2);
  EXPECT_EQ(list.currentTrace(), a);
  drawing::TouchTrace* b = list.GetTouchTrace(&trackB, 3, 4);
  EXPECT_EQ(list.traces(), b);  // newest first
  EXPECT_EQ(b->next, a);
  // A known key returns the existing trace and makes it current again; the 9, 9 passed here is
  // dropped.
  EXPECT_EQ(list.GetTouchTrace(&trackA, 9, 9), a);
  EXPECT_EQ(list.currentTrace(), a);
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(a->state, 2);
  EXPECT_EQ(a->path, nullptr);
  EXPECT_EQ(a->outline, nullptr);
}

TEST_F(DisplayListTest, RingNodesAppendBehindTheNewestAndLinkBackToTheOldest) {
  list.AddPathPoint(1, 1, 10);  // no current trace: nothing
  int track = 0;
  drawing::TouchTrace* t = list.GetTouchTrace(&track, 1, 0);
  list.AddPathPoint(1, 1, 10);
  ASSERT_NE(t->path, nullptr);
  // path points at the newest node and path->next at the oldest, so both ends are reached from one
  // pointer, and a single node has to be its own neighbour.
  EXPECT_EQ(t->path->next, t->path);  // one node links to itself
  list.AddPathPoint(2, 2, 20);
  list.AddPathPoint(3, 3, 30);
  EXPECT_EQ(t->path->x, 3);
  std::vector<int> order;
  // With three points the ring runs 30, 10, 20 and back to 30, so starting one past the newest
  // gives the order of adding.
  const drawing::TracePathPoint* p = t->path->next;  // the oldest
  for (int i = 0; i < 3; ++i, p = p->next) order.push_back(p->intervalMs);
  EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
  // Three steps from the oldest come back to it, which shows that the ring holds three nodes and
  // is closed.
  EXPECT_EQ(p, t->path->next);

  list.AddOutlinePoint(7, 8);
  list.AddOutlinePoint(9, 10);
  EXPECT_EQ(t->outline->x, 9);
  EXPECT_EQ(t->outline->next->x, 7);
  EXPECT_EQ(t->outline->next->next, t->outline);
}

TEST_F(DisplayListTest, ClearEmptiesTheListsAndForgetsTheCurrentTrace) {
  // These four fields are not part of a drawing; the values differ from one another so that a
  // reset or a mix-up in Clear would show below.
  list.arenaCapacity = 46080;
  list.arenaReserved = 1000;
  list.arenaInUse = 2000;
  list.detailLevel = 2;
  int track = 0;
  drawing::TouchTrace* t = list.GetTouchTrace(&track, 1, 0);
  list.AddRect(0, 0, 1, 1, 1);
  list.AddArm(0, 0, 1, 1, 2, 2, 1);
  list.AddTriangle(1, 2, 3, 4);
  list.AddText(u"1", 0, 0, 0);
  list.Clear();
  EXPECT_EQ(list.lineCount(), 0);
  EXPECT_EQ(list.armCount(), 0);
  EXPECT_EQ(list.triangleCount(), 0);
  EXPECT_EQ(list.lines(), nullptr);
  EXPECT_EQ(list.arms(), nullptr);
  EXPECT_EQ(list.triangles(), nullptr);
  EXPECT_EQ(list.texts(), nullptr);
  EXPECT_EQ(list.traces(), nullptr);
  EXPECT_EQ(list.currentTrace(), nullptr);
  // A point appended before the next GetTouchTrace goes nowhere: the old trace is gone.
  list.AddPathPoint(1, 2, 3);
  list.AddOutlinePoint(1, 2);
  EXPECT_EQ(list.traces(), nullptr);
  (void)t;
  EXPECT_EQ(list.arenaCapacity, 46080);
  EXPECT_EQ(list.arenaReserved, 1000);
  EXPECT_EQ(list.arenaInUse, 2000);
  EXPECT_EQ(list.detailLevel, 2);
  // After a clear the same key makes a new trace.
  EXPECT_EQ(list.GetTouchTrace(&track, 5, 6)->id, 5);
}

TEST(DisplayListSection, WithoutASectionEveryDrawingIsStillRecorded) {
  NoSections none;
  DisplayList list(none);
  EXPECT_EQ(none.creates, 1);
  EXPECT_FALSE(list.hasSection());
  list.AddRect(0, 0, 2, 2, 1);
  list.AddText(u"3", 0, 0, 1);
  list.AddArm(0, 0, 1, 0, -1, 0, 1);
  list.FillQuad({1, 2, 3, 4}, 1);
  // Any address serves as a key, so the section maker's own is used here.
  list.GetTouchTrace(&none, 1, 1);
  list.AddPathPoint(1, 1, 1);
  // All four come from the rectangle; FillQuad adds triangles and no lines.
  EXPECT_EQ(list.lineCount(), 4);
  EXPECT_EQ(list.armCount(), 1);
  EXPECT_EQ(list.triangleCount(), 2);
  EXPECT_NE(list.texts(), nullptr);
  EXPECT_NE(list.currentTrace()->path, nullptr);
  list.Release();
  // The trace went with the pool's chunks: nothing is appended to it any more.
  EXPECT_EQ(list.currentTrace(), nullptr);
  list.AddPathPoint(2, 2, 2);
  list.AddOutlinePoint(2, 2);
  EXPECT_EQ(list.traces(), nullptr);
}

TEST(DisplayListSection, TheSectionIsAskedForOnceAndGivenBackOnRelease) {
  testsupport::FakeSections sections;
  using Call = testsupport::FakeSections::Call;
  {
    // The inner block ends the list's life before the count is checked again, so its destructor is
    // shown not to return the section a second time.
    DisplayList list(sections);
    EXPECT_TRUE(list.hasSection());
    EXPECT_EQ(list.sectionName(), "PolygonMemFile");
    EXPECT_EQ(sections.creates, (std::vector<Call>{{"PolygonMemFile", 65536}}));
    list.AddRect(0, 0, 1, 1, 1);
    list.Release();
    EXPECT_FALSE(list.hasSection());
    EXPECT_EQ(sections.destroys, (std::vector<Call>{{"PolygonMemFile", 65536}}));
    EXPECT_EQ(list.lineCount(), 0);
    list.Release();  // twice is harmless
    EXPECT_EQ(sections.destroys.size(), 1u);
  }
  EXPECT_EQ(sections.destroys.size(), 1u);
  // A list that is never released gives its section back when it goes.
  { DisplayList other(sections, "Other"); }
  EXPECT_EQ(sections.destroys.back(), (Call{"Other", 65536}));
  // Both lists are gone by now, one released by hand and one by its destructor, so nothing may be
  // left open.
  EXPECT_EQ(sections.open, 0);
}
