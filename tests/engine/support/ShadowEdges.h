// A group's Shadows against edges worked out by hand, for any engine's
// Shadow record: side-1 edges, beam count, first beam (as a reference
// index) and flags.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shadowedges {

struct Edge {
  int low1, high1, count, first;  // first: reference index, -1 none
  std::uint8_t flags;
};

// refOffset(k): the image offset of the group's reference k.
template <typename Sh, typename RefOffset>
void ExpectEdges(const std::vector<Sh>& got, const std::vector<Edge>& want, RefOffset refOffset) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<std::int16_t>(got[i].low1), want[i].low1);
    EXPECT_EQ(static_cast<std::int16_t>(got[i].high1), want[i].high1);
    EXPECT_EQ(static_cast<std::uint16_t>(got[i].blockedCount), want[i].count);
    EXPECT_EQ(static_cast<std::uint32_t>(got[i].firstBeam), want[i].first < 0 ? 0u : refOffset(want[i].first));
    EXPECT_EQ(static_cast<std::uint8_t>(got[i].flags), want[i].flags);
  }
}

}  // namespace shadowedges
