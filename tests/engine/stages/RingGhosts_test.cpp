// The ring engines' ghost removal: the Shadows' sums of user weights give
// the same Candidates and bytes as walking the users, also when a Candidate
// becomes exclusive in the middle of a pass.
#include <gtest/gtest.h>

#include <vector>

#include "../f/EngineFStagesFixture.h"
#include "engine/f/ResolveF.h"

namespace enginef_test {
namespace {

struct Outcome {
  std::vector<int> kept;  // positions in the list as made
  std::vector<std::uint8_t> misses, exclusive;
  std::vector<std::uint8_t> useCounts;
  bool operator==(const Outcome&) const = default;
};

// Two fingers seen by two groups: the real ones and the ghosts hold only
// shared Shadows; with `third` the real ones also hold a Shadow alone. With
// `squeezed` the arena keeps room for the lists of users and nothing more.
Outcome Remove(bool third, bool squeezed, const std::vector<int>& order) {
  Stages st;
  ShadowF* sh[6] = {&st.NewShadow(0, 10, 0x01),  &st.NewShadow(20, 30, 0x01), &st.NewShadow(40, 50, 0x04),
                    &st.NewShadow(60, 70, 0x04), &st.NewShadow(80, 90, 0x02), &st.NewShadow(100, 110, 0x02)};
  CandidateF* made[4] = {
      st.Make(*sh[0], *sh[2], st.Rect(0, 0, 10, 10), 0), st.Make(*sh[1], *sh[3], st.Rect(20, 20, 30, 30), 0),
      st.Make(*sh[0], *sh[3], st.Rect(0, 20, 10, 30), 0), st.Make(*sh[1], *sh[2], st.Rect(20, 0, 30, 10), 0)};
  if (third)
    for (int k = 0; k < 2; ++k) {
      const std::uint32_t cell = engine::ArenaTake(st.Arena(), engine::FreeList::TopCell);
      st.Arena().At(Ref<RingCellF>{cell})->shadow = st.Arena().RefOf(sh[4 + k]);
      engine::f::PutFirstInRing(st.Arena(), *made[k], cell);
      sh[4 + k]->useCount = 1;
    }
  const auto list = [&](int k) { return made[order[static_cast<std::size_t>(k)]]; };
  st.SetList({list(0), list(1), list(2), list(3)});
  for (CandidateF* c : st.List()) {
    c->exclusive = engine::f::CountExclusiveF(st.Arena(), *c);
    EXPECT_EQ(engine::f::PlaceCandidate(*c, st.St(), st.image.data()), 1);
  }
  engine::f::GateTracks(st.St());
  engine::EngineArena& a = st.Arena();
  if (squeezed) {
    // Eight shared cells, less what the free list already holds.
    std::uint32_t listed = 0;
    for (std::uint32_t f = a.freeHead[static_cast<int>(engine::FreeList::TopCell)]; f != 0 && listed < 8;
         f = dev::LoadU32(a.Base() + f))
      ++listed;
    const std::uint32_t room = 8 * (8 - listed);
    EXPECT_NE(engine::ArenaTakeTop(a, a.top - a.low - room), 0u);
  }
  engine::f::EliminateGhosts(st.St());
  if (squeezed) {
    EXPECT_EQ(a.top, a.low) << "the sums found room";
  }
  Outcome out;
  for (CandidateF* c : st.List()) {
    for (int k = 0; k < 4; ++k)
      if (made[k] == c) out.kept.push_back(k);
    out.misses.push_back(c->misses);
    out.exclusive.push_back(c->exclusive);
  }
  for (const ShadowF* s : sh) out.useCounts.push_back(s->useCount);
  return out;
}

TEST(RingGhosts, SumsAndWalkAgree) {
  struct Case {
    const char* what;
    bool third;
    std::vector<int> order;
    std::vector<int> kept;
  };
  // Without a third group every score is 16 and the first goes; its
  // partners' Shadows are then used once, so the ghosts become exclusive
  // in the second pass and the other real one goes.
  const Case cases[] = {
      {"a third group keeps the real ones", true, {0, 1, 2, 3}, {0, 1}},
      {"the ghosts listed first", true, {2, 3, 0, 1}, {0, 1}},
      {"no third group: the first goes", false, {0, 1, 2, 3}, {2, 3}},
      {"no third group, the ghosts first", false, {2, 3, 0, 1}, {0, 1}},
      {"no third group, mixed", false, {0, 2, 1, 3}, {2, 3}},
  };
  for (const Case& k : cases) {
    const Outcome roomy = Remove(k.third, false, k.order);
    EXPECT_EQ(roomy.kept, k.kept) << k.what;
    EXPECT_EQ(Remove(k.third, true, k.order), roomy) << k.what;
  }
}

}  // namespace
}  // namespace enginef_test
