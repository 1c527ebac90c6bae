// Load time of a scan pattern per beam, for every simulated series from about
// 500 beams up to its largest shape: flat per-beam time is a load linear in
// the pattern's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "sensor/ScanPattern.h"
#include "sim/ScanPatternGen.h"

namespace {

// Shapes 1..8 grow the frame to the series' largest; 9 and 10 add slanted
// groups to it (up to about 8,000 beams where the code fields hold them).
sim::FrameShape ShapeOf(const char* series, int k) {
  const sim::FrameShape largest = *sim::LargestShape(series);
  sim::FrameShape s = largest;
  if (k >= 8) {
    if (k >= 9) s.slants = {3, 6, 9};
    if (k >= 10) s.slants = {3, 6, 9, 12};
    return s;
  }
  const int b = largest.boardSize;
  s.x = static_cast<std::uint16_t>(std::max(2, largest.x * k / 8 / b) * b);
  s.y = static_cast<std::uint16_t>(std::max(2, largest.y * k / 8 / b) * b);
  return s;
}

void BM_LoadScanPatternPerBeam(benchmark::State& state, const char* series) {
  const std::vector<std::uint8_t> image = sim::BuildScanPattern(
      *sim::DescribeSeries(series, ShapeOf(series, static_cast<int>(state.range(0)))));
  sensor::ScanPattern model;
  if (image.empty() || !sensor::LoadScanPattern(image, model)) {
    state.SkipWithError("the generated pattern did not load");
    return;
  }
  for (auto _ : state) {
    if (!sensor::LoadScanPattern(image, model)) {
      state.SkipWithError("load failed");
      break;
    }
  }
  const auto beams = static_cast<double>(model.beams.size());
  state.counters["beams"] = beams;
  state.counters["elements"] = static_cast<double>(model.nodes.size());
  state.counters["per_beam"] = benchmark::Counter(
      beams, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Shapes(benchmark::internal::Benchmark* b) {
  for (int k = 1; k <= 10; ++k) b->Arg(k);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_LoadScanPatternPerBeam, R7A2, "R7A2")->Apply(Shapes);
BENCHMARK_CAPTURE(BM_LoadScanPatternPerBeam, R7C1, "R7C1")->Apply(Shapes);
BENCHMARK_CAPTURE(BM_LoadScanPatternPerBeam, R8A1, "R8A1")->Apply(Shapes);

}  // namespace
