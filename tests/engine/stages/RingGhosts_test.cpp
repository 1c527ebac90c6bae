// The ring engines' ghost removal: the Shadows' sums of user weights give
// the same Candidates and bytes as walking the users, also when a Candidate
// becomes exclusive in the middle of the removal.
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

struct Outcome {
  std::vector<int> kept;
  std::vector<std::uint8_t> misses, exclusive, useCounts;
  bool operator==(const Outcome&) const = default;
};

// With `squeezed` the arena keeps room for the lists of users and nothing
// more, so the lists are walked.
Outcome Remove(const Scene& k, bool squeezed) {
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
  std::uint32_t shared = 0;
  for (CandidateF* c : made) {
    c->exclusive = engine::f::CountExclusiveF(a, *c);
    EXPECT_EQ(engine::f::PlaceCandidate(*c, st.St(), st.image.data()), 1) << k.what;
    for (const ShadowF* s : st.Ring(*c)) shared += s->useCount > 1 ? 1 : 0;
  }
  engine::f::GateTracks(st.St());
  if (squeezed) {
    std::uint32_t listed = 0;
    for (std::uint32_t f = a.freeHead[static_cast<int>(engine::FreeList::TopCell)]; f != 0 && listed < shared;
         f = dev::LoadU32(a.Base() + f))
      ++listed;
    EXPECT_NE(engine::ArenaTakeTop(a, a.top - a.low - 8 * (shared - listed)), 0u) << k.what;
  }
  engine::f::EliminateGhosts(st.St());
  if (squeezed) {
    EXPECT_EQ(a.top, a.low) << k.what << ": the sums found room";
  }
  Outcome out;
  for (CandidateF* c : st.List()) {
    for (std::size_t i = 0; i < made.size(); ++i)
      if (made[i] == c) out.kept.push_back(static_cast<int>(i));
    out.misses.push_back(c->misses);
    out.exclusive.push_back(c->exclusive);
  }
  for (const ShadowF* s : sh) out.useCounts.push_back(s->useCount);
  return out;
}

TEST(RingGhosts, SumsAndWalkAgree) {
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
    const Outcome roomy = Remove(k, false);
    EXPECT_EQ(roomy.kept, k.kept) << k.what;
    EXPECT_EQ(Remove(k, true), roomy) << k.what;
  }
}

}  // namespace
}  // namespace enginef_test
