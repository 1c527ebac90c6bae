// Load time of a scan pattern against its beam count. Every beam end is found
// by a walk of the ring, so the time grows with beams x elements.
#include <benchmark/benchmark.h>

#include "sensor/ScanPattern.h"
#include "sim/ScanPatternGen.h"

namespace {

void BM_LoadScanPattern(benchmark::State& state) {
  sim::FrameShape shape;
  shape.x = static_cast<std::uint16_t>(state.range(0));
  shape.y = static_cast<std::uint16_t>(state.range(0) * 3 / 5);
  shape.slants = {3, 6};
  const std::vector<std::uint8_t> image = sim::BuildScanPattern(sim::DescribeR7A2(shape));
  sensor::ScanPattern model;
  for (auto _ : state) {
    const bool ok = sensor::LoadScanPattern(image, model);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["beams"] = static_cast<double>(model.beams.size());
  state.counters["elements"] = static_cast<double>(model.nodes.size());
}

BENCHMARK(BM_LoadScanPattern)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(510)->Unit(benchmark::kMicrosecond);

}  // namespace
