// The simulated series the live-view target loads, those of the series list
// (sim/EngineSeries.h), in the order its first input byte chooses them (the
// seed maker writes its seeds in the same order).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/EngineSeries.h"
#include "sim/ScanPatternGen.h"
#include "sim/SeriesDescription.h"

namespace fuzz {

struct LiveViewSeries {
  std::string name;
  sim::SeriesDescription desc;
  std::vector<std::uint8_t> image;
};

inline std::vector<LiveViewSeries> MakeLiveViewSeries() {
  std::vector<LiveViewSeries> out;
  for (const sim::EngineSeries& s : sim::kEngineSeries) {
    sim::SeriesDescription d = *sim::DescribeSeries(s.name, sim::DefaultShape(s.name));
    std::vector<std::uint8_t> image = sim::BuildScanPattern(d);
    out.push_back({s.name, std::move(d), std::move(image)});
  }
  return out;
}

}  // namespace fuzz
