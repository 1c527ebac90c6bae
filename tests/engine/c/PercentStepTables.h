// The detection-level and smoothing-step maps that engines C and D take from
// the parameter block's percent and step bytes, as one table for both.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "ImageC.h"

namespace imagec {

template <typename Engine>
void ExpectPercentAndStepTables(Engine& e) {
  const std::pair<std::uint8_t, std::uint8_t> percent[] = {{10, 32}, {90, 76},  {50, 64}, {0, 38},  {100, 38},
                                                           {11, 14}, {89, 113}, {9, 38},  {91, 38}, {255, 38}};
  const std::pair<std::uint8_t, std::uint8_t> step[] = {{0, 0}, {1, 7}, {7, 1}, {8, 1}, {254, 1}, {255, 6}};
  for (auto [in, level] : percent) {
    imageb::Params p;
    p.percent = in;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(e.St().core.detectionLevel, level) << int(in);
  }
  for (auto [in, value] : step) {
    imageb::Params p;
    p.step = in;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(e.St().core.smoothingSteps, value) << int(in);
  }
}

}  // namespace imagec
