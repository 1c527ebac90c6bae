// The ring engines' ghost removal by the Shadows' sums of user weights: the
// Candidates the rules drop go, also when a Candidate becomes exclusive in
// the middle of the removal, and the first-beam fields hold only the lists
// afterwards.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../f/EngineFStagesFixture.h"
#include "engine/f/ResolveF.h"

namespace enginef_test {
namespace {

// Candidates as pairs of Shadows (0-5, all closed), optionally a third
// Shadow each (-1: none), in list order.
struct Scene {
  const char* what;
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> third;
  std::vector<int> kept;  // indices into pairs
};

// The Candidates kept, by their indices.
std::vector<int> Remove(const Scene& k) {
  Stages st;
  engine::EngineArena& a = st.Arena();
  std::vector<ShadowF*> sh;
  for (int i = 0; i < 6; ++i)
    sh.push_back(&st.NewShadow(static_cast<std::int16_t>(20 * i), static_cast<std::int16_t>(20 * i + 10),
                               static_cast<std::uint8_t>(i % 2 == 0 ? 0x01 : 0x04)));
  std::vector<CandidateF*> made;
  for (std::size_t i = 0; i < k.pairs.size(); ++i) {
    const auto at = static_cast<std::int16_t>(20 * i);
    made.push_back(st.Make(*sh[k.pairs[i].first], *sh[k.pairs[i].second], st.Rect(at, at, at + 10, at + 10), 0));
    if (i < k.third.size() && k.third[i] >= 0) {
      const std::uint32_t cell = engine::ArenaTake(a, engine::FreeList::TopCell);
      a.At(Ref<RingCellF>{cell})->shadow = a.RefOf(sh[k.third[i]]);
      engine::f::PutFirstInRing(a, *made.back(), cell);
      sh[k.third[i]]->useCount = static_cast<std::uint8_t>(sh[k.third[i]]->useCount + 1);
    }
  }
  Ref<CandidateF> next{};
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    (*it)->next = next;
    next = a.RefOf(*it);
  }
  engine::f::CandidateListOf(st.St()) = next;
  for (CandidateF* c : made) {
    c->exclusive = engine::f::CountExclusiveF(a, *c);
    EXPECT_EQ(engine::f::PlaceCandidate(*c, st.St(), st.image.data()), 1) << k.what;
  }
  engine::f::GateTracks(st.St());
  engine::f::EliminateGhosts(st.St());
  std::vector<int> kept;
  for (CandidateF* c : st.List())
    for (std::size_t i = 0; i < made.size(); ++i)
      if (made[i] == c) kept.push_back(static_cast<int>(i));
  // Each list starts at a user cell of the top end, or is empty.
  for (const ShadowF* s : sh)
    if (const std::uint32_t at = s->firstBeam; at != 0) {
      EXPECT_GE(at, static_cast<std::uint32_t>(a.top)) << k.what;
      EXPECT_LT(at, static_cast<std::uint32_t>(a.frameMark)) << k.what;
    }
  return kept;
}

TEST(RingGhosts, TheRulesGhostsGo) {
  const Scene scenes[] = {
      // Two fingers crossed by two groups, a third group under the real ones:
      // the ghosts go.
      {"two fingers, a third group", {{0, 1}, {2, 3}, {0, 3}, {2, 1}}, {4, 5}, {0, 1}},
      {"the ghosts listed first", {{0, 3}, {2, 1}, {0, 1}, {2, 3}}, {-1, -1, 4, 5}, {2, 3}},
      // Without it every score is 16 and the first goes; the Shadows it
      // leaves make its partners exclusive.
      {"two fingers alone", {{0, 1}, {2, 3}, {0, 3}, {2, 1}}, {}, {2, 3}},
      {"two fingers alone, mixed", {{0, 3}, {0, 1}, {2, 1}, {2, 3}}, {}, {1, 3}},
      // Y (0) goes first; then X (1) and D (4) are exclusive by the Shadows
      // Y leaves, and C (3), sharing Shadow 1 with X, scores 32 against E's
      // (2) 16: C goes and E is left with Shadow 3 alone. Counting X as it
      // was would drop E instead and keep C.
      {"exclusive in the pass", {{0, 2}, {0, 1}, {3, 4}, {1, 3}, {2, 4}}, {}, {1, 2, 4}},
  };
  for (const Scene& k : scenes) {
    EXPECT_EQ(Remove(k), k.kept) << k.what;
  }
}

}  // namespace
}  // namespace enginef_test
