// The beam tracker and the shadow stage per frame, on simulated frames of
// about 500, 2,000 and 4,000 beams with 0, 1, 5 and 10 fingers. The finger
// model's frames are made before timing; the timed loop copies one into the
// engine's spare frame (the host's share) and runs the two stages.
#include <benchmark/benchmark.h>

#include <vector>

#include "Scene.h"

using namespace engine;

namespace {

sim::FrameShape ShapeOf(int beams) {
  if (beams >= 4000) return *sim::LargestShape("R7A2");
  sim::FrameShape s;
  if (beams >= 2000) s.x = 400, s.y = 270;
  else s.x = 100, s.y = 70;
  return s;
}

void BM_TrackAndExtract(benchmark::State& state) {
  const sim::SeriesDescription desc = *sim::DescribeSeries("R7A2", ShapeOf(static_cast<int>(state.range(0))));
  scene::Scene<EngineA> sc(desc);
  if (sc.CreateResult() != 0) {
    state.SkipWithError("pattern does not load");
    return;
  }
  const EngineStateCore& s = sc.Core();
  std::vector<sim::Finger> fingers;
  const int count = static_cast<int>(state.range(1));
  for (int i = 0; i < count; ++i)
    fingers.push_back({s.activeX + s.activeWidth * (i % 5) / 6.0 + 2.0 * s.u, s.activeY + s.activeHeight * (i / 5 + 1) / 3.0, 1.25 * s.u});
  sc.Run(200);
  // Frames made before timing. The fingers move by u/2 a frame, so that no
  // beam stays covered long enough for its reference to follow the finger.
  sim::FingerModel model(desc);
  std::vector<sim::SimFrame> frames(64);
  for (int i = 0; i < 200; ++i) model.NextFrame(frames[0]);
  for (std::size_t j = 0; j < frames.size(); ++j) {
    std::vector<sim::Finger> moved = fingers;
    for (auto& f : moved) f.x += static_cast<double>(j) * s.u / 2.0;
    model.SetFingers(moved);
    model.NextFrame(frames[j]);
  }
  EngineStateA& st = sc.State();
  EngineArena& a = sc.Arena();
  std::size_t next = 0;
  int solid = 0, leastSolid = 1 << 30;
  for (auto _ : state) {
    const sim::SimFrame& f = frames[next++ % frames.size()];
    EngineFrame* spare = sc.Handle().spare;
    spare->timeStamp = f.timeStamp;
    std::copy(f.data.begin(), f.data.end(), FrameBytes(spare));
    EngineA::FeedFrame(sc.Handle());
    EngineA::AgeTracks(st);
    benchmark::DoNotOptimize(EngineA::TrackBeams(st, sc.Image()));
    EngineA::ExtractShadows(st, sc.Image());
    solid = 0;
    for (int axis = 0; axis < 2; ++axis)
      for (ScanGroup* g = a.At(Ref<ScanGroup>(s.groupsProcessed[axis])); g != nullptr; g = a.At(Ref<ScanGroup>(g->processedNext)))
        solid += static_cast<std::uint16_t>(g->solidCount);
    EngineA::UpdateTracks(st, sc.Image());
    if (solid < leastSolid) leastSolid = solid;
  }
  if ((count == 0) != (leastSolid == 0)) state.SkipWithError("the fingers' shadows were not found in every frame");
  state.counters["beams"] = static_cast<double>(static_cast<std::uint16_t>(s.totalBeams));
}

}  // namespace

BENCHMARK(BM_TrackAndExtract)
    ->ArgsProduct({{500, 2000, 4000}, {0, 1, 5, 10}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
