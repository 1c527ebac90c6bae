// The ghost passes' weights after a release: the scorer rescoring only the
// links of the Candidates the release changed must leave every Candidate and
// link as rescoring all links would, also when a sum wraps and the link goes.
// And the tree that picks the strongest link picks what the walk picks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CraftedC.h"
#include "engine/stages/AxisGhostsOf.h"

using namespace enginec_test;
using engine::family2::Scorer;
using Link = engine::CandidateLink;

namespace {

// Columns (axis 0) and rows (axis 1) crossing in a grid; neighbours share
// Shadows, and one column and one row own so many that their link's weight
// sum wraps a byte once each has that link alone.
struct Grid {
  Crafted f;
  std::vector<Candidate*> cols, rows;
  std::vector<Link*> links;
  Ref<Link> head{};

  Grid(int nCols, int nRows, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < nCols; ++i)
      cols.push_back(&f.Cand(0, 100 * i, -50, 100 * i + 60, 100 * nRows, i == 0 ? 200 : static_cast<int>(rng() % 3)));
    for (int j = 0; j < nRows; ++j)
      rows.push_back(&f.Cand(1, -50, 100 * j, 100 * nCols, 100 * j + 60, j == 0 ? 55 : static_cast<int>(rng() % 3)));
    // The corner's two keep their counts: they share nothing.
    for (std::size_t i = 1; i + 1 < cols.size(); ++i) Share(*cols[i], *cols[i + 1]);
    for (std::size_t j = 1; j + 1 < rows.size(); ++j) Share(*rows[j], *rows[j + 1]);
    // Not every pair crosses, so that link counts differ.
    for (int i = 0; i < nCols; ++i)
      for (int j = 0; j < nRows; ++j)
        if ((i == 0 && j <= 1) || (j == 0 && i <= 1) || rng() % 4 != 0) Cross(*cols[i], *rows[j], i, j);
    engine::EngineStateCore& s = f.Core();
    engine::IndexShadowUsers(s.candidates[0], s);
    engine::IndexShadowUsers(s.candidates[1], s);
  }
  void Share(Candidate& x, Candidate& y) {
    engine::EngineArena& a = f.A();
    Shadow& sh = f.NewShadow();
    for (Candidate* c : {&x, &y}) {
      auto& cell = *a.At(Ref<engine::ShadowCell>{engine::ArenaTake(a, engine::FreeList::TopCell)});
      cell.shadow = a.RefOf(&sh);
      cell.next = Ref<engine::ShadowCell>(c->shadows);
      c->shadows = a.RefOf(&cell);
      sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
    }
  }
  void Cross(Candidate& c0, Candidate& c1, int i, int j) {
    engine::EngineArena& a = f.A();
    Link& l = *a.At(Ref<Link>{engine::ArenaTakeLow(a, sizeof(Link))});
    std::memset(static_cast<void*>(&l), 0, sizeof(Link));
    Polygon* p = f.Rect(100 * i, 100 * j, 100 * i + 60, 100 * j + 60);
    l.crossing = a.RefOf(p);
    l.width = 60;
    l.height = 60;
    l.area = 3600u + static_cast<std::uint32_t>(i + j);
    l.weight = 1;
    l.candidate[0] = a.RefOf(&c0);
    l.candidate[1] = a.RefOf(&c1);
    engine::family2::InsertOnCandidate(a, l, c0, 0);
    engine::family2::InsertOnCandidate(a, l, c1, 1);
    head = engine::InsertByArea(a, l, head);
    links.push_back(&l);
  }
  // Every weight and every Candidate's counts, to compare two grids by.
  std::vector<int> State() {
    std::vector<int> out;
    for (Link* l : links) out.push_back(l->weight);
    for (auto* list : {&cols, &rows})
      for (Candidate* c : *list) {
        out.push_back(c->settled);
        out.push_back(c->misses);
        out.push_back(c->exclusive);
      }
    return out;
  }
};

TEST(EngineCRescore, PartialRescoreMatchesTheFullWalkAfterEveryRelease) {
  int wrapped = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Grid partial(5, 6, seed), full(5, 6, seed);
    Scorer ps{partial.head}, fs{full.head};
    ps.All(partial.f.Core());
    fs.All(full.f.Core());
    ASSERT_TRUE(ps.fresh);
    ASSERT_EQ(partial.State(), full.State());
    std::mt19937 rng(seed * 7919u);
    for (int step = 0; step < 20; ++step) {
      std::vector<std::size_t> alive;
      for (std::size_t k = 0; k < partial.links.size(); ++k)
        if (partial.links[k]->weight != 0) alive.push_back(k);
      if (alive.empty()) break;
      const std::size_t k = alive[rng() % alive.size()];
      const bool wrapLinkAlive = partial.links[0]->weight != 0;
      ps.Release(*partial.links[k], partial.f.Core());
      fs.fresh = false;  // the whole walk after every release
      fs.Release(*full.links[k], full.f.Core());
      ASSERT_EQ(partial.State(), full.State()) << "after releasing link " << k << " at step " << step;
      if (wrapLinkAlive && k != 0 && partial.links[0]->weight == 0) ++wrapped;
      for (Link* l : partial.links)
        if (l->weight != 0) {
          EXPECT_EQ(l->weight, engine::family2::WeightOf(partial.f.A(), *l));
        }
    }
  }
  // The corner link's sum 201 + 55 wrapped and released it in some orders.
  EXPECT_GT(wrapped, 0);
}

struct AreaWins {
  static constexpr bool kLargerAreaWins = true;
};
struct FirstWins {
  static constexpr bool kLargerAreaWins = false;
};

TEST(EngineCRescore, TheStrongestTreePicksWhatTheWalkPicks) {
  for (bool largerAreaWins : {false, true})
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (largerAreaWins ? ", larger area wins" : ""));
      Grid g(6, 6, seed);
      engine::EngineArena& a = g.f.A();
      std::mt19937 rng(seed);
      // Few weights, flags and areas, so that ties are common.
      for (Link* l : g.links) {
        l->weight = static_cast<std::uint8_t>(rng() % 4);
        l->nearTrack = static_cast<std::uint8_t>(rng() % 2);
        l->area = 3600u + static_cast<std::uint32_t>(rng() % 3);
      }
      g.head = engine::family2::SortByArea(a, g.head);
      engine::family2::StrongestTree tree;
      ASSERT_TRUE(tree.Build(a, g.head, engine::family2::UntakenOf, largerAreaWins));
      auto walk = [&]() -> Link* {
        return largerAreaWins ? engine::family2::Strongest<AreaWins>(g.head, a, engine::family2::UntakenOf)
                              : engine::family2::Strongest<FirstWins>(g.head, a, engine::family2::UntakenOf);
      };
      for (int step = 0; step < 40; ++step) {
        Link* v = tree.Top(a);
        ASSERT_EQ(v, walk()) << "step " << step;
        if (v == nullptr) break;
        v->passMark = engine::family2::kTaken;
        tree.Changed(a, *v);
        // Some other weight moves, up or down.
        Link* w = g.links[rng() % g.links.size()];
        w->weight = static_cast<std::uint8_t>(rng() % 4);
        tree.Changed(a, *w);
      }
      engine::family2::StrongestTree::Restore(a, g.head);
      Link* prev = nullptr;
      for (Link* l = a.At(g.head); l != nullptr; l = a.At(Ref<Link>(l->nextArea))) {
        EXPECT_EQ(a.At(Ref<Link>(l->previousArea)), prev);
        prev = l;
      }
    }
}

}  // namespace
