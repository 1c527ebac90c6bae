// The block skips of the shadow walks against the beam-by-beam rules they
// stand for, on groups whose references are consecutive, broken by a gap, or
// start at beam 0, with blocked beams and pair-rule degrees scattered.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <vector>

#include "../support/EngineFixture.h"
#include "engine/a/EngineA.h"
#include "engine/stages/AxisShadowsOf.h"
#include "engine/stages/RunShadowsOf.h"

using namespace engine;
using namespace enginefixture;
using sectionimage::ImageLayout;

namespace {

constexpr std::uint32_t kClear = 0x80000000u | 200;
constexpr std::uint32_t kBlocked = 0xC0000000u | 200;

struct PolicyPlain {
  using Group = ScanGroup;
  static constexpr std::uint32_t kWordStride = 4;
};

// One group over 96 beams listing `refs`.
struct Stretch {
  explicit Stretch(std::vector<std::uint16_t> refs) : made(LayoutOf(std::move(refs))) {
    EXPECT_EQ(made.result, 0);
    made.State().core.frameData = Ref<std::uint8_t>(made.handle.current->data);
  }
  static ImageLayout LayoutOf(std::vector<std::uint16_t> refs) {
    ImageLayout s;
    s.u = 10;
    s.blocks = {sectionimage::Block{{1, 1, 16, 16}, 96}};
    s.groups = {sectionimage::Group{0, 0, 1, 0, 0, 0, 0xFFFE, std::move(refs), true}};
    return s;
  }
  // Every beam's word and degree drawn: blocked one time in `blockedOneIn`,
  // degrees often low or high enough for the pair rule.
  void Fill(std::mt19937& rng, int blockedOneIn) {
    EngineStateCore& c = made.State().core;
    for (std::uint32_t beam = 0; beam < 96; ++beam) {
      const bool blocked = blockedOneIn > 0 && rng() % blockedOneIn == 0;
      dev::StoreU32(made.buffer.data() + Ref<std::uint32_t>(c.beamWordsFirst).off + 4 * beam,
                    blocked ? kBlocked : kClear);
      const std::uint32_t r = rng() % 4;
      made.Arena().At(Ref<std::uint8_t>(c.frameData))[beam] = static_cast<std::uint8_t>(r == 0   ? rng() % 10
                                                                                        : r == 1 ? 100 + rng() % 156
                                                                                                 : rng() % 256);
    }
  }
  Made<EngineA> made;
};

std::vector<std::vector<std::uint16_t>> RefLists() {
  // Step kinds 2 and 3 (the two one-sided steps) in the top bits of some.
  std::vector<std::uint16_t> consecutive, gap, fromZero;
  for (std::uint16_t b = 5; b < 90; ++b)
    consecutive.push_back(static_cast<std::uint16_t>(b | (b % 5 == 0 ? 0x8000 : b % 7 == 0 ? 0xC000 : 0)));
  for (std::uint16_t b = 2; b < 96; ++b)
    if (b != 40) gap.push_back(b);
  for (std::uint16_t b = 0; b < 70; ++b) fromZero.push_back(b);
  return {consecutive, gap, fromZero};
}

// fn(stretch) over every reference list, twenty drawings at each blocked share.
template <typename Fn>
void ForEachDrawing(std::uint32_t seed, std::initializer_list<int> blockedOneIn, Fn fn) {
  std::mt19937 rng(seed);
  for (const auto& refs : RefLists())
    for (int share : blockedOneIn) {
      Stretch s(refs);
      for (int trial = 0; trial < 20; ++trial) {
        s.Fill(rng, share);
        fn(s, rng);
      }
    }
}

TEST(ClearStretch, PassClearMatchesTheBeamByBeamAdvance) {
  ForEachDrawing(7, {0, 40, 6}, [](Stretch& s, std::mt19937&) {
    EngineStateCore& c = s.made.State().core;
    const family2::GroupBeamsOf<PolicyPlain> b(s.made.Group(0), c, s.made.image.bytes.data());
    ASSERT_EQ(b.n, static_cast<std::int32_t>(ReferenceCount(s.made.Group(0))));
    for (std::int32_t k = 0; k <= b.n; ++k) {
      std::int32_t f = 100, g = -50, wantF = f, wantG = g, j = k;
      for (; j < b.n && !b.Blocked(j); ++j) {
        if (b.StepKind(j) != 3) wantF += 7;
        if (b.StepKind(j) != 2) wantG += 7;
      }
      ASSERT_EQ(b.PassClear(k, 7, f, g), j) << "from " << k;
      ASSERT_EQ(f, wantF);
      ASSERT_EQ(g, wantG);
    }
  });
}

// From k the skip may pass only beams the walk would pass without a Shadow,
// leaves the degrees as the walk would, and stops only where the walk has
// something to do or at a block it leaves to the walk (not consecutive, or
// with a pair the rule may take).
TEST(ClearStretch, QuietBlocksStopAtTheFirstBeamThatIsNotQuiet) {
  ForEachDrawing(11, {0, 60, 12}, [](Stretch& s, std::mt19937& rng) {
    EngineStateCore& c = s.made.State().core;
    const runshadow::GroupView<ScanGroup> r(s.made.Group(0), c, s.made.image.bytes.data());
    for (const std::int32_t f : {0, 90, 128, 200, 254})
      for (std::int32_t k = 0; k <= r.n; ++k) {
        const std::int32_t e1In = static_cast<std::int32_t>(rng() % 256), e2In = static_cast<std::int32_t>(rng() % 256);
        std::int32_t e1 = e1In, e2 = e2In;
        const std::int32_t stop = runshadow::SkipQuietBlocks(r, k, f, e1, e2);
        ASSERT_GE(stop, k);
        std::int32_t w1 = e1In, w2 = e2In;
        auto fires = [&](std::int32_t i) { return ((w1 + w2) & 0xFF) > f && r.Degree(i) <= 9; };
        for (std::int32_t i = k; i < stop; ++i) {
          ASSERT_FALSE(r.Blocked(i)) << "skipped blocked beam " << i;
          ASSERT_FALSE(fires(i)) << "skipped a pair at " << i;
          w2 = w1;
          w1 = r.Degree(i);
        }
        ASSERT_EQ(e1, w1);
        ASSERT_EQ(e2, w2);
        if (stop == r.n) continue;
        const bool walkActs = r.Blocked(stop) || fires(stop);
        // A block is tested whole only over plain references to consecutive beams.
        bool listsConsecutive = stop + engine::kQuietBlock <= r.n;
        for (std::int32_t i = 0; listsConsecutive && i < engine::kQuietBlock; ++i)
          listsConsecutive = r.Ref16(stop + i) == r.Beam(stop) + static_cast<std::uint32_t>(i);
        // A block where the rule may take a pair before its first blocked beam is the walk's.
        bool pair = false;
        for (std::int32_t i = stop; listsConsecutive && !pair && i < stop + engine::kQuietBlock && !r.Blocked(i); ++i) {
          pair = fires(i);
          w2 = w1;
          w1 = r.Degree(i);
        }
        const bool untestable = (stop - k) % engine::kQuietBlock == 0 &&
                                (!listsConsecutive || r.Beam(stop) < 2 || pair);
        ASSERT_TRUE(walkActs || untestable) << "stopped at a quiet beam " << stop << " from " << k;
      }
  });
}

}  // namespace
