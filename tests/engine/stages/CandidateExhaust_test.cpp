// Every allocation of the candidate stage that can be refused, refused on
// purpose: the free lists are emptied and the gap between the arena's ends
// is cut to the bytes that the steps before the refused one need.
#include <gtest/gtest.h>

#include <vector>

#include "CandidateCheck.h"
#include "CandidateFixture.h"

using namespace engine;
using candfix::Fixture;
using candfix::S;
using enginetest::CandidateCount;
using enginetest::CheckCandidates;

namespace {

// Leaves exactly gap bytes between the ends and nothing on the top-end free lists.
void Limit(Fixture& f, std::uint32_t gap) {
  for (int l = static_cast<int>(FreeList::TopCell); l < kFreeListCount; ++l) f.a.freeHead[l] = 0;
  f.a.low = static_cast<std::uint32_t>(f.a.top) - gap;
}

// Bytes that can still be had at the top end: the gap and the top-end free lists.
std::uint32_t TopRoom(Fixture& f) {
  std::uint32_t room = static_cast<std::uint32_t>(f.a.top) - static_cast<std::uint32_t>(f.a.low);
  for (int l = static_cast<int>(FreeList::TopCell); l < kFreeListCount; ++l)
    for (std::uint32_t b = f.a.freeHead[l]; b != 0; b = dev::LoadU32(f.a.Base() + b))
      room += ArenaBlockSize(f.a, static_cast<FreeList>(l));
  return room;
}

int Cells(Fixture& f, const Candidate& c) {
  int n = 0;
  for (Ref<ShadowCell> r = c.shadows; r; r = f.a.At(r)->next) ++n;
  return n;
}

}  // namespace

// A polygon (12-byte record and 8-byte vertex cells) or a Candidate (24-byte
// record, 8-byte cells) refused while one or two groups build: nothing is
// made, whatever was taken can be had again, no use count moves.
TEST(CandidateExhaustion, OneAndTwoGroupBuildsSkipARefusedBlock) {
  struct Case {
    const char* name;
    bool twoGroups;
    std::uint32_t gap;
  };
  const Case cases[] = {
      {"single: polygon refused", false, 0},
      {"single: polygon without all its vertices", false, 12 + 16},
      {"single: record refused after the polygon", false, 12 + 32},
      {"single: cell refused after the record", false, 12 + 32 + 24},
      {"pair: crossing polygon refused", true, 0},
      {"pair: record refused after the crossing", true, 12 + 32},
      {"pair: second cell refused", true, 12 + 32 + 24 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ScanGroup& g1 = f.List(0, f.Kind(1), {{100, 100, 140, 140}});
    ScanGroup& g2 = f.List(0, f.Kind(2), {{0, 200, 60, 260}});
    Limit(f, c.gap);
    const std::uint32_t room = TopRoom(f), low = f.a.low;
    Ref<Candidate> made{};
    if (c.twoGroups) made = BuildTwoGroupCandidates(0, g1, g2, f.s, nullptr);
    else if (Candidate* one = MakeSingleCandidate(0, f.Sh(g1, 0), f.s)) made = f.a.RefOf(one);
    EXPECT_FALSE(made);
    EXPECT_EQ(TopRoom(f), room);
    EXPECT_EQ(f.a.low, low);
    EXPECT_EQ(f.Sh(g1, 0).useCount, 0);
    EXPECT_EQ(f.Sh(g2, 0).useCount, 0);
    // With room for everything the same build makes its Candidate.
    Limit(f, 4096);
    if (c.twoGroups) made = BuildTwoGroupCandidates(0, g1, g2, f.s, nullptr);
    else made = f.a.RefOf(MakeSingleCandidate(0, f.Sh(g1, 0), f.s));
    EXPECT_TRUE(made);
  }
}

// Splitting a Candidate into its pieces out of room: a refused record or cell
// for a split-off Candidate stops the splitting (the Candidate keeps the piece
// at which it stopped, the later ones go with their counts), a refused copy
// cell ends the copy, a refused cell for the Candidate's own piece leaves its
// list as it was. The use counts stay exact throughout.
TEST(CandidateExhaustion, ApplyPiecesOutOfRoom) {
  struct Case {
    const char* name;
    std::uint32_t gap;  // the Candidate's polygon lives at the low end: no cell comes back
    int candidates;     // after applying
    int firstCells, secondCells;
  };
  const Case cases[] = {
      {"record refused: the Candidate keeps the first piece", 8, 1, 2, 0},
      // The dropped later piece gives its vertex cells back, one serves the Candidate.
      {"cell of the split-off Candidate refused", 24, 1, 2, 0},
      {"copy cell refused", 24 + 8, 2, 1, 1},
      {"own piece cell refused", 24 + 16, 2, 1, 2},
      {"room for all", 24 + 24, 2, 2, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    ScanGroup& g = f.List(0, f.Kind(1), {{0, 0, 2000, 2000}});
    ScanGroup& t = f.List(0, f.Kind(2), {{0, 0, 10, 10}, {20, 20, 30, 30}});
    Candidate* c = NewCandidate(f.Sh(g, 0), f.a);
    Polygon* top = f.Rect(0, 0, 1000, 1000);
    c->polygon = f.a.RefOf(KeepPolygon(*top, StateClip(f.s)));
    FreePolygon(top, StateClip(f.s));
    c->area = static_cast<std::uint32_t>(PolygonArea(f.Poly(*c), StateClip(f.s)));
    f.s.candidates[0] = f.a.RefOf(c);
    AddPiece(0, f.Sh(t, 0), f.Rect(0, 0, 500, 1000), *c, f.s);
    AddPiece(0, f.Sh(t, 1), f.Rect(500, 0, 1000, 1000), *c, f.s);
    Limit(f, k.gap);
    f.s.candidates[0] = ApplyPieces<CandidatePolicyA>(f.s.candidates[0], f.s);
    ASSERT_EQ(CheckCandidates(f.s), "");
    ASSERT_EQ(CandidateCount(f.s, 0), k.candidates);
    Candidate* first = f.At(f.s.candidates[0]);
    EXPECT_EQ(Cells(f, *first), k.firstCells);
    if (k.candidates == 2) {
      EXPECT_EQ(Cells(f, *f.At(first->next)), k.secondCells);
    }
    EXPECT_EQ(LoadBox(&f.Poly(*first)).minX, k.candidates == 2 ? 500 : 0);
  }
}

// A confirming group out of room: a piece whose clip or whose 16 low-end
// bytes are refused is not made and the Candidate counts a miss; at every
// size the records stay sound and the low end returns to its mark.
TEST(CandidateExhaustion, ConfirmationSkipsPiecesItHasNoRoomFor) {
  for (std::uint32_t gap = 0; gap <= 400; gap += 4) {
    SCOPED_TRACE(gap);
    Fixture f;
    ScanGroup& g = f.List(0, f.Kind(1), {{-1200, -1200, -1180, -1180}, {-1100, -1100, -1080, -1080}});
    ScanGroup& t = f.List(0, f.Kind(3), {{0, 0, 100, 100}});
    Candidate* a = f.Square(f.Sh(g, 0), 50, 0, 40);   // inside the strip
    Candidate* b = f.Square(f.Sh(g, 1), 100, 0, 40);  // across its edge
    b->next = f.a.RefOf(a);
    f.s.candidates[0] = f.a.RefOf(b);
    Limit(f, gap);
    const std::uint32_t low = f.a.low;
    ConfirmCandidates<CandidatePolicyA>(0, &t, f.s, nullptr);
    EXPECT_EQ(f.a.low, low);
    ASSERT_EQ(CheckCandidates(f.s), "");
    // Each survivor took its piece; a refused one counted a miss and went.
    for (Candidate* c = f.At(f.s.candidates[0]); c != nullptr; c = f.At(c->next)) {
      EXPECT_EQ(c->misses, 0);
    }
    if (gap == 0) {
      EXPECT_EQ(CandidateCount(f.s, 0), 0);
    }
    if (gap == 400) {
      EXPECT_EQ(CandidateCount(f.s, 0), 2);
    }
  }
}

// The three-group build out of room: a refused piece clip leaves its pair
// whole, a refused leftover polygon or pair record/cell makes no leftover.
// Each time the checker stays clean, the room kept is exactly that of the
// records that survive, the low end returns to its mark and the use counts
// name only what was made; with room the same build makes the leftover.
TEST(CandidateExhaustion, ThreeGroupBuildSkipsARefusedBlock) {
  struct Case {
    const char* name;
    std::uint32_t gap;
    std::uint32_t kept;  // top-end bytes held by the result
    int pieceUses;       // use count of the clipping Shadow
  };
  // The pair: 12 + 32 polygon, 24 record, two 8-byte cells.
  constexpr std::uint32_t kPair = 12 + 32 + 24 + 16;
  // The pair with its piece: room for the clip (held until the pieces apply).
  constexpr std::uint32_t kPiece = kPair + 60;
  const Case cases[] = {
      {"piece clip refused", kPair, kPair, 0},
      {"piece clip refused after its polygon record", kPair + 12, kPair, 0},
      {"leftover polygon refused", kPiece, kPair + 8, 1},
      {"leftover polygon without all its vertices", kPiece + 12 + 16, kPair + 8, 1},
      {"leftover record refused", kPiece + 12 + 32, kPair + 8, 1},
      {"leftover second cell refused", kPiece + 12 + 32 + 24 + 8, kPair + 8, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    ScanGroup& g1 = f.List(0, f.Kind(1), {{100, 100, 140, 140}});
    ScanGroup& g2 = f.List(0, f.Kind(2), {{0, 200, 60, 260}, {300, 300, 340, 340}});
    ScanGroup& g3 = f.List(0, f.Kind(3), {{90, 90, 130, 130}, {200, 200, 240, 240}});
    Limit(f, k.gap);
    const std::uint32_t room = TopRoom(f), low = f.a.low;
    f.s.candidates[0] = BuildThreeGroupCandidates<CandidatePolicyA>(0, g1, g2, g3, f.s, nullptr);
    ASSERT_EQ(CheckCandidates(f.s), "");
    EXPECT_EQ(CandidateCount(f.s, 0), 1);
    EXPECT_EQ(room - TopRoom(f), k.kept);
    EXPECT_EQ(f.a.low, low);
    EXPECT_EQ(f.Sh(g1, 0).useCount, 1);
    EXPECT_EQ(f.Sh(g2, 0).useCount, 1);
    EXPECT_EQ(f.Sh(g2, 1).useCount, 0);
    EXPECT_EQ(f.Sh(g3, 0).useCount, k.pieceUses);
    EXPECT_EQ(f.Sh(g3, 1).useCount, 0);
    // With room for everything the same build also makes the leftover.
    Limit(f, 4096);
    int made = 0;
    for (Ref<Candidate> r = BuildThreeGroupCandidates<CandidatePolicyA>(0, g1, g2, g3, f.s, nullptr); r;
         r = f.a.At(r)->next)
      ++made;
    EXPECT_EQ(made, 2);
  }
}
