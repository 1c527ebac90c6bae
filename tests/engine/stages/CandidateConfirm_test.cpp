// The confirmation of Candidates by the groups of an axis that did not build
// them: hand-built Shadows of straight (kind 3) and corner (kinds 9, 10)
// groups cut hand-placed square Candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "CandidateCheck.h"
#include "CandidateFixture.h"

using namespace engine;
using candfix::Fixture;
using candfix::S;
using enginetest::CandidateCount;
using enginetest::CheckCandidates;

namespace {

// Five groups per axis, so that two of them can stand in for corner groups.
sim::FrameShape FiveGroups() {
  sim::FrameShape shape;
  shape.slants = {3, 6};
  return shape;
}

// A confirming group's strips in one coordinate f that grows across its
// beams: x for kind 3; for kind 9 (top to right side) (x - R) - (y - T);
// for kind 10 (left side to bottom) (x - L) + (B - y). Positions r are
// mapped to f = base + k r, so that a square of half-size h spans r +- h.
struct Strips {
  std::uint8_t kind;
  std::int32_t base, k;
  std::int32_t T, B, L, R;

  std::int32_t F(std::int32_t x, std::int32_t y) const {
    if (kind == 9) return (x - R) - (y - T);
    if (kind == 10) return (x - L) + (B - y);
    return x;
  }
  std::int32_t At(std::int32_t r) const { return base + k * r; }
  std::pair<std::int32_t, std::int32_t> Anchor(std::int32_t r) const {
    const std::int32_t f = At(r);
    if (kind == 9) return {R + f / 2, T - f / 2};
    if (kind == 10) return {L + f / 2, B - f / 2};
    return {f, 0};
  }
  // The Shadow between positions lo and hi (the beam order of the kind).
  S Shadow(std::int32_t lo, std::int32_t hi, std::uint8_t flags = 0) const {
    const std::int32_t a = At(lo), b = At(hi);
    auto v = [](std::int32_t x) { return static_cast<std::int16_t>(x); };
    if (kind == 9) return {v(R + a), v(T - a), v(R + b), v(T - b), flags};
    if (kind == 10) return {v(B - a), v(L + a), v(B - b), v(L + b), flags};
    return {v(a), v(a), v(b), v(b), flags};
  }
};

Strips StripsOf(std::uint8_t kind, const EngineStateCore& s) {
  const std::int32_t base = kind == 9 ? -1640 : kind == 10 ? 300 : -600;
  return Strips{kind, base, kind == 3 ? 1 : 2, s.outerYa, s.outerYb, s.outerXa, s.outerXb};
}

ScanGroup& ConfirmingGroup(Fixture& f, std::uint8_t kind) {
  // The corner kinds borrow records of the other axis, whose list stays empty.
  if (kind == 9) return f.Relabel(f.Kind(4), 9);
  if (kind == 10) return f.Relabel(f.Kind(5), 10);
  if (kind == 7) return f.Relabel(f.Kind(6), 7);
  return f.Kind(kind);
}

// Index of sh in g's Shadows, or -1.
int IndexIn(Fixture& f, ScanGroup& g, const Shadow* sh) {
  const ShadowSpan sp = ShadowsOf(f.s, g);
  for (std::int32_t i = 0; i < sp.count; ++i)
    if (&sp[i] == sh) return i;
  return -1;
}

}  // namespace

// One remaining group cuts each Candidate by the Shadows over it: one wholly
// inside a strip keeps its region, one across a strip's edge is cut down to
// the strip, one across two strips becomes two Candidates, and one that no
// strip reaches counts a miss and goes. An open strip is tested and cut by
// its closed edge only, so it reaches what lies beyond its open end.
TEST(CandidateConfirm, RemainingGroupCutsByItsShadows) {
  enum Open { None, Low, High };
  for (const std::uint8_t kind : {std::uint8_t{3}, std::uint8_t{9}, std::uint8_t{10}})
    for (const Open open : {None, Low, High}) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " open " << int(open));
      Fixture f(FiveGroups());
      const Strips st = StripsOf(kind, f.s);
      // Own Shadows of the Candidates A to F, far from everything.
      std::vector<S> own;
      for (int i = 0; i < 6; ++i)
        own.push_back({static_cast<std::int16_t>(-1200 + 60 * i), static_cast<std::int16_t>(-1200 + 60 * i),
                       static_cast<std::int16_t>(-1180 + 60 * i), static_cast<std::int16_t>(-1180 + 60 * i)});
      ScanGroup& g1 = f.List(0, f.Kind(1), own);
      ScanGroup& g = f.List(0, ConfirmingGroup(f, kind),
                            {st.Shadow(0, 200, open == Low ? shadowflag::kOpenLow : 0), st.Shadow(300, 500),
                             st.Shadow(700, 760, open == High ? shadowflag::kOpenHigh : 0)});
      struct Place {
        std::int32_t r, h;
      };
      const Place places[6] = {{100, 50}, {300, 50}, {250, 100}, {620, 50}, {-100, 30}, {790, 20}};
      std::uint32_t areas[6];
      Ref<Candidate> head{};
      for (int i = 0; i < 6; ++i) {  // pushed in ascending order: the list descends
        const auto [x, y] = st.Anchor(places[i].r);
        Candidate* c = f.Square(f.Sh(g1, i), x, y, places[i].h);
        areas[i] = c->area;
        c->next = head;
        head = f.a.RefOf(c);
      }
      f.s.candidates[0] = head;
      const std::uint32_t low = f.a.low;
      ConfirmCandidates<CandidatePolicyA>(0, &g, f.s, nullptr);
      EXPECT_EQ(f.a.low, low);
      ASSERT_EQ(CheckCandidates(f.s), "");

      // Which own Shadow each survivor has, with the strip that cut it.
      std::vector<std::pair<int, int>> got, want = {{0, 0}, {1, 1}, {2, 0}, {2, 1}};
      if (open == Low) want.push_back({4, 0});
      if (open == High) want.push_back({5, 2});
      for (Candidate* c = f.At(f.s.candidates[0]); c != nullptr; c = f.At(c->next)) {
        int mine = -1, strip = -1, cells = 0;
        for (ShadowCell* cell = f.a.At(Ref<ShadowCell>(c->shadows)); cell != nullptr;
             cell = f.a.At(Ref<ShadowCell>(cell->next))) {
          const Shadow* sh = f.a.At(Ref<Shadow>(cell->shadow));
          ++cells;
          if (IndexIn(f, g1, sh) >= 0) mine = IndexIn(f, g1, sh);
          if (IndexIn(f, g, sh) >= 0) strip = IndexIn(f, g, sh);
        }
        EXPECT_EQ(cells, 2);
        EXPECT_EQ(c->misses, 0);
        got.push_back({mine, strip});
        if (mine < 0 || strip < 0) continue;
        // The region lies in its square and in the strip (the strip's open end
        // reaches beyond the square).
        const Place& pl = places[mine];
        const std::int32_t lo = strip == 0 && open == Low ? -1000 : strip == 0 ? 0 : strip == 1 ? 300 : 700;
        const std::int32_t hi = strip == 2 && open == High ? 2000 : strip == 0 ? 200 : strip == 1 ? 500 : 760;
        const auto [x, y] = st.Anchor(pl.r);
        const Polygon& p = f.Poly(*c);
        Ref<PolygonVertex> v = p.ring;
        do {
          const PolygonVertex& pv = *f.a.At(v);
          EXPECT_GE(pv.x, x - pl.h - 1);
          EXPECT_LE(pv.x, x + pl.h + 1);
          EXPECT_GE(pv.y, y - pl.h - 1);
          EXPECT_LE(pv.y, y + pl.h + 1);
          EXPECT_GE(st.F(pv.x, pv.y), st.At(lo) - 2);
          EXPECT_LE(st.F(pv.x, pv.y), st.At(hi) + 2);
          v = pv.next;
        } while (v != Ref<PolygonVertex>(p.ring));
        if (mine == 0 || mine >= 4) {
          EXPECT_EQ(c->area, areas[mine]);  // wholly inside: the region stays
        }
        if (mine == 1) {  // across the edge: half of it is left
          EXPECT_NEAR(double(c->area), areas[1] / 2.0, areas[1] / 50.0);
        }
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want);
      EXPECT_EQ(CandidateCount(f.s, 0), static_cast<int>(want.size()));
    }
}

// Each of several remaining groups counts a miss for a Candidate it does
// not cut, also a group without Shadows and one of a kind that does not
// confirm; a Candidate then lives on only with an exclusive count of at
// least 2 or above its misses.
TEST(CandidateConfirm, EveryRemainingGroupCountsAMiss) {
  for (const bool h : {false, true}) {
    SCOPED_TRACE(h ? "H" : "A");
    Fixture f(FiveGroups());
    std::vector<S> own = {{-1200, -1200, -1180, -1180}, {-1100, -1100, -1080, -1080}, {-1000, -1000, -980, -980}};
    ScanGroup& g1 = f.List(0, f.Kind(1), own);
    const Strips s9 = StripsOf(9, f.s), s10 = StripsOf(10, f.s), s3 = StripsOf(3, f.s);
    ScanGroup& empty = f.List(0, f.Kind(3), {});
    ScanGroup& other = ConfirmingGroup(f, 7);
    f.List(0, other, {s3.Shadow(-1000, 1000)});  // over everything, but of kind 7
    ScanGroup& g9 = f.List(0, ConfirmingGroup(f, 9), {s9.Shadow(0, 200)});
    ScanGroup& g10 = f.List(0, ConfirmingGroup(f, 10), {s10.Shadow(0, 200)});
    // P in the strip of the kind-9 group, Q in that of the kind-10 group, R in neither.
    const auto [px, py] = s9.Anchor(100);
    const auto [qx, qy] = s10.Anchor(100);
    Candidate* P = f.Square(f.Sh(g1, 0), px, py, 40);
    Candidate* Q = f.Square(f.Sh(g1, 1), qx, qy, 40);
    Candidate* R = f.Square(f.Sh(g1, 2), 0, 0, 40);
    // Descending along axis 0: P (right), R, Q (left).
    P->next = f.a.RefOf(R);
    R->next = f.a.RefOf(Q);
    f.s.candidates[0] = f.a.RefOf(P);
    const std::uint32_t low = f.a.low;
    if (h) ConfirmCandidates<CandidatePolicyH>(0, &empty, f.s, nullptr);
    else ConfirmCandidates<CandidatePolicyA>(0, &empty, f.s, nullptr);
    EXPECT_EQ(f.a.low, low);
    ASSERT_EQ(CheckCandidates(f.s), "");
    ASSERT_EQ(CandidateCount(f.s, 0), 2);
    EXPECT_EQ(f.At(f.s.candidates[0]), P);
    EXPECT_EQ(f.At(P->next), Q);
    // Missed by the empty group, the kind-7 group and the corner group of the other end.
    EXPECT_EQ(P->misses, 3);
    EXPECT_EQ(Q->misses, 3);
    EXPECT_EQ(P->exclusive, 2);
    EXPECT_EQ(Q->exclusive, 2);
    EXPECT_EQ(P->support, 2);
    EXPECT_EQ(f.a.At(Ref<Shadow>(f.a.At(Ref<ShadowCell>(P->shadows))->shadow)), &f.Sh(g9, 0));
    EXPECT_EQ(f.a.At(Ref<Shadow>(f.a.At(Ref<ShadowCell>(Q->shadows))->shadow)), &f.Sh(g10, 0));
    EXPECT_EQ(f.Sh(g1, 2).useCount, 0);  // R is gone
  }
}
