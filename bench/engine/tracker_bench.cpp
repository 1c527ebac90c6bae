// The beam tracker and the shadow stage per frame, on simulated frames of
// about 500, 2,000 and 4,000 beams with 0, 1, 5 and 10 fingers, for engine A
// (R7A2) and engine H (R8A1). The finger model's frames are made before
// timing; the timed loop copies one into the engine's spare frame (the
// host's share) and runs the two stages.
//
// Then the tracker alone for every other engine whose tracker has lanes (C
// on R7E1, D on R7E2, E on R7D1, F on R7J0, G on R7G0) at the series'
// largest frame through the engine host, idle and with ten fingers: the same
// rules beam after beam, on the narrow lanes and on the wide ones, side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Scene.h"
#include "tracking_rig.h"
#include "engine/c/PoliciesC.h"
#include "engine/d/StateD.h"
#include "engine/e/PoliciesE.h"
#include "engine/f/PoliciesF.h"
#include "engine/g/PoliciesG.h"

using namespace engine;

namespace {

sim::FrameShape ShapeOf(const std::string& series, int beams) {
  if (beams >= 4000) return *sim::LargestShape(series);
  sim::FrameShape s;
  if (beams < 2000) s.x = 100, s.y = 70;
  else if (series == "R8A1") s.x = 384, s.y = 256, s.boardSize = 64;  // whole boards
  else s.x = 400, s.y = 270;
  return s;
}

template <typename E>
void TrackAndExtract(benchmark::State& state, const std::string& series) {
  const sim::SeriesDescription desc = *sim::DescribeSeries(series, ShapeOf(series, static_cast<int>(state.range(0))));
  scene::Scene<E> sc(desc);
  if (sc.CreateResult() != 0) {
    state.SkipWithError("pattern does not load");
    return;
  }
  const EngineStateCore& s = sc.Core();
  std::vector<sim::Finger> fingers;
  const int count = static_cast<int>(state.range(1));
  for (int i = 0; i < count; ++i)
    fingers.push_back({s.activeX + s.activeWidth * (i % 5) / 6.0 + 2.0 * s.u,
                       s.activeY + s.activeHeight * (i / 5 + 1) / 3.0, 1.25 * s.u});
  sc.Run(200);
  // The steady state: the start-up hold-off is over, so engine A's
  // plausibility check runs every frame.
  sc.Core().beamResetHoldOff = 0;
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
  auto& st = sc.State();
  EngineArena& a = sc.Arena();
  std::size_t next = 0;
  int solid = 0, leastSolid = 1 << 30;
  for (auto _ : state) {
    const sim::SimFrame& f = frames[next++ % frames.size()];
    EngineFrame* spare = sc.Handle().spare;
    spare->timeStamp = f.timeStamp;
    std::copy(f.data.begin(), f.data.end(), FrameBytes(spare));
    E::FeedFrame(sc.Handle());
    E::AgeTracks(st);
    benchmark::DoNotOptimize(E::TrackBeams(st, sc.Image()));
    E::ExtractShadows(st, sc.Image());
    solid = 0;
    for (int axis = 0; axis < 2; ++axis)
      for (ScanGroup* g = a.At(Ref<ScanGroup>(s.groupsProcessed[axis])); g != nullptr;
           g = a.At(Ref<ScanGroup>(g->processedNext)))
        solid += static_cast<std::uint16_t>(g->solidCount);
    E::UpdateTracks(st, sc.Image());
    if (solid < leastSolid) leastSolid = solid;
  }
  if ((count == 0) != (leastSolid == 0)) state.SkipWithError("the fingers' shadows were not found in every frame");
  if (s.beamResetHoldOff != 0) state.SkipWithError("the beams were reset while timed");
  state.counters["beams"] = static_cast<double>(static_cast<std::uint16_t>(s.totalBeams));
}

void BM_TrackAndExtractA(benchmark::State& state) { TrackAndExtract<EngineA>(state, "R7A2"); }
void BM_TrackAndExtractH(benchmark::State& state) { TrackAndExtract<EngineH>(state, "R8A1"); }

// The rules of P beam after beam.
template <typename P>
struct BeamByBeam : P {
  static constexpr bool kLanes = false;
};

enum class Path { BeamByBeam, Narrow, Wide };

// range(0): the path; range(1): the fingers, moved by u/2 a frame as above.
// Each frame comes from the model through the host's FeedFrame (untimed);
// only the tracker is timed, with the zone word of a full scan.
template <typename P>
void TrackerPaths(benchmark::State& state, const std::string& series) {
  const auto path = static_cast<Path>(state.range(0));
  if (path == Path::Wide && !LanesAvailable(Lanes::Wide)) {
    state.SkipWithError("no wide lanes on this processor");
    return;
  }
  rig::Rig r(series, rig::RigOptions{.shape = *sim::LargestShape(series)});
  if (!r.Loaded()) {
    state.SkipWithError("pattern does not load");
    return;
  }
  r.Run(200);
  EngineStateCore& s = r.Core();
  const int count = static_cast<int>(state.range(1));
  auto fingersAt = [&](int frame) {
    std::vector<sim::Finger> out;
    for (int i = 0; i < count; ++i)
      out.push_back({s.activeX + s.activeWidth * (i % 5) / 6.0 + 2.0 * s.u + (frame % 64) * s.u / 2.0,
                     s.activeY + s.activeHeight * (i / 5 + 1) / 3.0, 1.25 * s.u});
    return out;
  };
  const std::uint32_t zone = P::FullScan(0xFFFFFFFFu) ? 0xFFFFFFFFu : status_word::kAllCellsLevel0;
  const std::uint8_t* image = r.Host().image();
  auto reset = [&s] { ResetBeamWords(s); };
  int frame = 0;
  long failed = 0;
  for (auto _ : state) {
    r.SetFingers(fingersAt(frame++));
    r.MakeFrame();
    if (!r.Feed()) ++failed;
    const auto t0 = std::chrono::steady_clock::now();
    if (path == Path::BeamByBeam)
      benchmark::DoNotOptimize(TrackBeamsWith<BeamByBeam<P>>(s, zone, image, reset, Lanes::Narrow));
    else
      benchmark::DoNotOptimize(
          TrackBeamsWith<P>(s, zone, image, reset, path == Path::Wide ? Lanes::Wide : Lanes::Narrow));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  if (failed > 0) state.SkipWithError("the host took no frame");
  state.SetLabel(path == Path::BeamByBeam ? "beam by beam" : path == Path::Wide ? "wide lanes" : "narrow lanes");
  state.counters["beams"] = static_cast<double>(static_cast<std::uint16_t>(s.totalBeams));
}

void BM_TrackerC(benchmark::State& state) { TrackerPaths<c::TrackerC>(state, "R7E1"); }
void BM_TrackerD(benchmark::State& state) { TrackerPaths<LongGroupTracker<d::ScanGroupD>>(state, "R7E2"); }
void BM_TrackerE(benchmark::State& state) { TrackerPaths<e::TrackerE>(state, "R7D1"); }
void BM_TrackerF(benchmark::State& state) { TrackerPaths<f::TrackerF>(state, "R7J0"); }
void BM_TrackerG(benchmark::State& state) { TrackerPaths<g::TrackerG>(state, "R7G0"); }

}  // namespace

BENCHMARK(BM_TrackAndExtractA)
    ->ArgsProduct({{500, 2000, 4000}, {0, 1, 5, 10}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TrackAndExtractH)
    ->ArgsProduct({{500, 2000, 4000}, {0, 1, 5, 10}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TrackerC)->ArgsProduct({{0, 1, 2}, {0, 10}})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerD)->ArgsProduct({{0, 1, 2}, {0, 10}})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerE)->ArgsProduct({{0, 1, 2}, {0, 10}})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerF)->ArgsProduct({{0, 1, 2}, {0, 10}})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerG)->ArgsProduct({{0, 1, 2}, {0, 10}})->UseManualTime()->Unit(benchmark::kMicrosecond);
