// Checks of the parameter block that engines E, F and G read alike; each
// engine's test hands in its figures (and how it builds an engine of a given
// geometry) and keeps its own name for the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "SmallEngine.h"
#include "engine/kernel/Arena.h"

namespace configurechecks {

struct PercentLevel {
  std::uint8_t percent, level;
};

// Percent byte 10 gives the blocking level.
template <typename Engine>
void BlockingLevels(const imageb::Params& p, std::initializer_list<PercentLevel> cases) {
  for (const PercentLevel c : cases) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    ASSERT_EQ(e.Configure(p, c.percent), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.detectionLevel), c.level) << int(c.percent);
  }
}

struct ReportSize {
  std::uint32_t flags;
  std::uint16_t size;
};

// The report block the flags choose, taken from the frame mark.
template <typename Engine>
void ReportBlockSizes(std::initializer_list<ReportSize> cases) {
  for (const ReportSize c : cases) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    ASSERT_EQ(e.Configure(imageb::Flags(c.flags)), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(e.St().core.reportBlockSize), c.size) << std::hex << c.flags;
    EXPECT_EQ(engine::Ref<std::uint8_t>(e.St().core.reportBlock).off != 0, c.size != 0) << std::hex << c.flags;
    EXPECT_EQ(e.Arena().creationMark - e.Arena().frameMark, c.size) << std::hex << c.flags;
  }
}

// The size limits from the block's minimum and maximum at two geometries;
// `make(u, d)` builds an engine whose image has that geometry.
template <typename Make>
void SizeLimits(Make make) {
  struct Case {
    const char* what;
    std::uint8_t u, d;
    std::uint16_t minimum, maximum;
    std::uint32_t flags;
    std::uint16_t minSize, minLimit;
    std::uint32_t maxSize, maxLimit;
  };
  const Case cases[] = {
      // x = 2 * 40 * 10 / 8 = 100, MinSize = 100 * 400 / 8 = 5000 > u^2 = 1600.
      {"minimum above u^2", 40, 8, 2, 0, 0x400, 5000, 6600, 0xFFFFFFFF, 0xFFFFFFFF},
      // x = 4 * 200 / 40 = 20, MinSize = 20 * 200 / 40 = 100 < u^2 = 400.
      {"minimum below u^2", 20, 40, 4, 0, 0x400, 100, 200, 0xFFFFFFFF, 0xFFFFFFFF},
      // (4 * 400 / 8) * 400 / 8 = 10000 > 2u^2 = 3200.
      {"maximum above 2u^2", 40, 8, 0, 4, 0x400, 0, 0, 10000, 8400},
      {"maximum below 2u^2", 40, 8, 0, 1, 0x400, 0, 0, 2500, 1250},
      {"maximum 0xFFFF", 40, 8, 0, 0xFFFF, 0x400, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
      {"flag 0x100000", 40, 8, 0, 4, 0x100400, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = make(c.u, c.d);
    ASSERT_EQ(e.Create(), 0);
    imageb::Params p = imageb::Flags(c.flags);
    p.minSize = c.minimum, p.maxSize = c.maximum;
    ASSERT_EQ(e.Configure(p), 0);
    const auto& st = e.St();
    EXPECT_EQ(static_cast<std::uint16_t>(st.core.minArea), c.minSize);
    EXPECT_EQ(static_cast<std::uint16_t>(st.minSizeLimit), c.minLimit);
    EXPECT_EQ(static_cast<std::uint32_t>(st.core.maxArea), c.maxSize);
    EXPECT_EQ(static_cast<std::uint32_t>(st.maxSizeLimit), c.maxLimit);
  }
}

template <typename Engine>
void StepByteKeptAsRead() {
  for (const std::uint8_t step : {0, 3, 255}) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    imageb::Params p = imageb::Flags(0x400);
    p.step = step;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().stepByte), step);
  }
}

}  // namespace configurechecks
