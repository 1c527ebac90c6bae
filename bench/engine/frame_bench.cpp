// ProcessFrame through the engine host of each series of the series list
// (sim/EngineSeries.h; series:k is its k-th entry), per frame, on simulated
// frames of about 500, 2,000 and 4,000 beams with 0, 1, 2, 5 and 10 fingers,
// at the series' work size where it holds the frames, else at the smallest
// doubling of it that does (counter work_size, and the row's label names
// it). A buffer holds the frames when one untimed pass over them gives every
// frame its result with the arena at its marks: an engine short of work
// buffer makes fewer records and answers as idle (engine D's grid of its
// first groups' Shadow crossings grows with the square of the fingers, and
// at ten it does not fit beside the beam words of 4,400 beams). An engine
// whose frame path makes no Tracks yet answers every frame as idle. The
// frames are made before timing (the fingers move back and forth by u/8 a
// frame, so the Tracks are updated rather than held) and fed as the frame
// thread feeds them; only ProcessFrame is timed. The counters give the
// median and the 99th percentile per frame, and the arena's peak use during
// the timed frames against its capacity; at 4,000 beams, 10 fingers and
// none, also the ratio of the median to the aim.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/kernel/EngineTypes.h"
#include "sim/EngineSeries.h"
#include "tracking_rig.h"

namespace {

// The larger shapes take the largest's boards (engine H's addresses need them).
// R7F1 and R7D1 have one board a side (their staircase groups cannot cross
// from board to board), and R7J0's boards repeat their addresses past 36
// elements: the default shape and the largest, the most they have.
std::optional<sim::FrameShape> ShapeOf(const char* series, int beams) {
  const sim::FrameShape largest = *sim::LargestShape(series);
  if (std::string(series) == "R7F1" || std::string(series) == "R7D1" || std::string(series) == "R7J0") {
    if (beams >= 4000) return std::nullopt;
    return beams >= 2000 ? largest : sim::DefaultShape(series);
  }
  if (beams >= 4000) return largest;
  sim::FrameShape s;
  s.boardSize = largest.boardSize;
  if (beams >= 2000) s.x = 400, s.y = 270;
  else s.x = 100, s.y = 70;
  return s;
}

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::int32_t kMostWork = 1 << 20;
constexpr std::uint32_t kUntouchedRun = 256;

// Fills the arena's free middle with the canary.
void Paint(engine::EngineArena& a) {
  const std::uint32_t low = a.low, top = a.top;
  std::memset(a.Base() + low, kCanary, top - low);
}

// Bytes in use at the peak since Paint: the capacity less the canary run
// left in the middle (found as the first long run of canary bytes from
// each end).
std::int64_t PeakUse(const engine::EngineArena& a, std::uint32_t paintedLow, std::uint32_t paintedTop) {
  const std::uint8_t* b = a.Base();
  auto untouchedFrom = [&](std::uint32_t at) {
    std::uint32_t run = 0;
    for (std::uint32_t i = at; i < paintedTop; ++i) {
      run = b[i] == kCanary ? run + 1 : 0;
      if (run == kUntouchedRun) return i + 1 - run;
    }
    return paintedTop;
  };
  auto untouchedTo = [&](std::uint32_t at) {
    std::uint32_t run = 0;
    for (std::uint32_t i = at; i > paintedLow; --i) {
      run = b[i - 1] == kCanary ? run + 1 : 0;
      if (run == kUntouchedRun) return i - 1 + run;
    }
    return paintedLow;
  };
  const std::uint32_t from = untouchedFrom(paintedLow), to = untouchedTo(paintedTop);
  const std::int64_t free = to > from ? std::int64_t{to} - from : 0;
  return static_cast<std::int64_t>(static_cast<std::int32_t>(a.capacity)) - free;
}

// The figures measured before the lanes and kernels were worked on, and the
// aims, at about 4,000 beams: 10 fingers and idle, per series.
struct Budget {
  const char* series;
  int fingers;
  double lowUs, highUs, aimUs;
};
constexpr Budget kBudgets[] = {
    {"R7A2", 10, 104, 147, 50}, {"R8A1", 10, 125, 151, 50}, {"R7A2", 0, 25, 37, 10}, {"R8A1", 0, 20, 30, 10}};

// Beside the median: the earlier figures in the label and its ratio to the aim.
void CompareWithBudget(benchmark::State& state, const char* series, int beams, int fingers, double medianUs) {
  if (beams < 4000) return;
  for (const Budget& b : kBudgets) {
    if (std::string(b.series) != series || b.fingers != fingers) continue;
    // As counters too, so that the aggregates of repetitions show them.
    state.counters["was_low_us"] = b.lowUs;
    state.counters["was_high_us"] = b.highUs;
    state.counters["aim_us"] = b.aimUs;
    state.counters["x_aim"] = medianUs / b.aimUs;
    char label[96];
    std::snprintf(label, sizeof label, "was %.0f-%.0f us, aim %.0f us, now x%.2f the aim", b.lowUs, b.highUs, b.aimUs,
                  medianUs / b.aimUs);
    state.SetLabel(label);
  }
}

// Times ProcessFrame over the frames of `fingers` fingers on the shape; the
// median per frame in µs, or a negative value when the row was skipped.
double TimeFrames(benchmark::State& state, const sim::EngineSeries& entry, const std::optional<sim::FrameShape>& shape,
                  int fingers) {
  const char* series = entry.name;
  if (!shape) {
    state.SkipWithError("the series' format holds no frame of about this many beams");
    return -1;
  }
  const std::uint8_t idle = entry.engine == 'h' ? engine::result::kNoCandidateH : engine::result::kNoCandidateA;
  const bool answersTouches = sim::ResultReportsTouches(entry);
  const std::uint8_t want = fingers == 0 || !entry.tracks || !answersTouches ? idle : engine::result::kOk;
  // The rig at a work size, its Tracks in the first frame's place, and one
  // untimed pass over the frames: whether every frame held in the buffer
  // (gave its result with the arena at its marks). An engine that runs out
  // of work buffer makes fewer records and, with fingers, answers as idle.
  std::unique_ptr<rig::Rig> made;
  std::vector<sim::SimFrame> frames(64);
  std::uint32_t stamp = 0;
  auto prepare = [&](std::int32_t size) {
    made = std::make_unique<rig::Rig>(series, rig::RigOptions{.workSize = size, .shape = *shape});
    if (!made->Loaded()) return false;
    rig::Rig& r = *made;
    r.Run(200);
    const double u = r.U();
    // The middle of the frame: the largest shapes have few beams near their corners.
    const std::vector<sim::Finger> still = rig::Spread(r, fingers, 1.25 * u, std::max(6 * u, r.Width() / 5),
                                                       std::max(6 * u, r.Height() / 5));
    for (std::size_t j = 0; j < frames.size(); ++j) {
      const double shift = (j < 32 ? double(j) : double(64 - j)) * u / 8;
      std::vector<sim::Finger> moved = still;
      for (sim::Finger& f : moved) f.x += shift;
      r.Model().SetFingers(moved);
      r.Model().NextFrame(frames[j]);
    }
    // Into the first frame's place, so the Tracks exist before timing.
    stamp = r.Time();
    for (int i = 0; i < 20; ++i) {
      r.Load(frames[0], stamp += 10);
      r.Deliver();
    }
    // A whole pass ends where the timed frames begin.
    bool held = true;
    for (const sim::SimFrame& f : frames) {
      r.Load(f, stamp += 10);
      if (!r.Deliver() || r.Result() != want || !r.ArenaAtMarks()) held = false;
    }
    return held;
  };
  std::int32_t workSize = entry.workSize;
  bool held = prepare(workSize);
  while (!held && workSize < kMostWork) {
    workSize *= 2;
    held = prepare(workSize);
  }
  rig::Rig& r = *made;
  if (!r.Loaded()) {
    state.SkipWithError("the pattern does not load");
    return -1;
  }
  if (workSize != entry.workSize) {
    // Said in the row: the default buffer does not hold these frames.
    char label[96];
    std::snprintf(label, sizeof label, "work size %d: the default %d does not hold the frame", workSize,
                  static_cast<int>(entry.workSize));
    state.SetLabel(label);
  }
  engine::EngineArena& a = r.Arena();
  const std::uint32_t paintedLow = a.low, paintedTop = a.top;
  Paint(a);

  std::vector<double> times;
  times.reserve(1 << 16);
  std::size_t next = 0;
  long failed = 0;
  for (auto _ : state) {
    r.Load(frames[next++ % frames.size()], stamp += 10);
    if (!r.Feed()) ++failed;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = r.Process();
    const auto t1 = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(s);
    if (times.size() < times.capacity()) times.push_back(s);
    if (!ok || r.Result() != want || !r.ArenaAtMarks()) ++failed;
  }
  if (failed > 0) {
    state.SkipWithError("a frame failed, gave the wrong result or left the arena off its marks");
    return -1;
  }
  std::sort(times.begin(), times.end());
  double median = 0;
  if (!times.empty()) {
    median = times[times.size() / 2] * 1e6;
    state.counters["median_us"] = median;
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)] * 1e6;
  }
  int tracks = 0;
  for (const rig::TrackView& t : rig::Live(r.Tracks())) tracks += t.id != engine::kNoTouchId;
  state.counters["tracks"] = tracks;
  state.counters["beams"] = static_cast<double>(static_cast<std::uint16_t>(r.Core().totalBeams));
  state.counters["arena_peak"] = static_cast<double>(PeakUse(a, paintedLow, paintedTop));
  state.counters["arena_capacity"] = static_cast<double>(static_cast<std::int32_t>(a.capacity));
  state.counters["work_size"] = workSize;
  return median;
}

void BM_ProcessFrame(benchmark::State& state) {
  const sim::EngineSeries& entry = sim::kEngineSeries[state.range(0)];
  const int beams = static_cast<int>(state.range(1)), fingers = static_cast<int>(state.range(2));
  const double median = TimeFrames(state, entry, ShapeOf(entry.name, beams), fingers);
  if (median >= 0) CompareWithBudget(state, entry.name, beams, fingers, median);
}

// Every series at its largest frame, idle and with ten fingers: the median
// against the aims of 10 µs and 50 µs.
void BM_LargestFrame(benchmark::State& state) {
  const sim::EngineSeries& entry = sim::kEngineSeries[state.range(0)];
  const double median = TimeFrames(state, entry, sim::LargestShape(entry.name), static_cast<int>(state.range(1)));
  if (median < 0) return;
  state.counters["x_10us"] = median / 10;
  state.counters["x_50us"] = median / 50;
}

// The worst frames: many separate round spots of 60 device units spread
// over the largest frame, every beam dark under one disc, or a faulty
// device's frames (readings of 0 and 255 at random, then every other beam
// dark, flipping), with maximum touches 255 and the host's work size for
// them. The counters give the
// worst frame and its ratio to 5 ms (a frame period is 5-10 ms). One row a
// line.
enum class Worst { Spots, Dark, Faulty };
struct WorstRow {
  const char* series;
  Worst scene;
  int spots;
};
constexpr WorstRow kWorstRows[] = {
    {"R7A2", Worst::Spots, 90},  {"R7A2", Worst::Spots, 160}, {"R7A2", Worst::Spots, 255}, {"R7A2", Worst::Dark, 0},
    {"R7C1", Worst::Spots, 90},  {"R7C1", Worst::Spots, 255}, {"R7C1", Worst::Dark, 0},    {"R8A1", Worst::Spots, 80},
    {"R8A1", Worst::Spots, 160}, {"R8A1", Worst::Spots, 255}, {"R8A1", Worst::Dark, 0},    {"R7F1", Worst::Spots, 80},
    {"R7F1", Worst::Spots, 255}, {"R7F1", Worst::Dark, 0},    {"R7E1", Worst::Spots, 160}, {"R7E1", Worst::Spots, 255},
    {"R7E1", Worst::Dark, 0},    {"R7D1", Worst::Spots, 80},  {"R7D1", Worst::Spots, 255}, {"R7D1", Worst::Dark, 0},
    {"R7J0", Worst::Spots, 12},  {"R7J0", Worst::Spots, 80},  {"R7J0", Worst::Spots, 255}, {"R7J0", Worst::Dark, 0},
    {"R7E2", Worst::Spots, 100}, {"R7E2", Worst::Spots, 255}, {"R7E2", Worst::Dark, 0},    {"R7G0", Worst::Spots, 80},
    {"R7G0", Worst::Spots, 200}, {"R7G0", Worst::Spots, 255}, {"R7G0", Worst::Dark, 0},    {"R7A2", Worst::Faulty, 0},
    {"R7C1", Worst::Faulty, 0},  {"R8A1", Worst::Faulty, 0},  {"R7F1", Worst::Faulty, 0},  {"R7E1", Worst::Faulty, 0},
    {"R7D1", Worst::Faulty, 0},  {"R7J0", Worst::Faulty, 0},  {"R7E2", Worst::Faulty, 0},  {"R7G0", Worst::Faulty, 0},
};
constexpr int kWorstFrames = 30;
constexpr double kSpotRadius = 30;

void BM_WorstFrame(benchmark::State& state) {
  const WorstRow& row = kWorstRows[state.range(0)];
  rig::Rig r(row.series, rig::RigOptions{.workSize = 0, .maxTouches = 255, .shape = *sim::LargestShape(row.series)});
  if (!r.Loaded()) {
    state.SkipWithError("the pattern does not load");
    return;
  }
  r.Run(200);  // the beams' references settled
  std::vector<sim::SimFrame> frames(kWorstFrames);
  if (row.scene == Worst::Faulty) {
    sim::SimFrame bare;
    r.Model().NextFrame(bare);
    frames = rig::FaultyFrames(bare, 6, 6, 384);
  } else {
    if (row.scene == Worst::Spots) {
      r.Model().SetFingers(rig::Spread(r, row.spots, kSpotRadius));
    } else {
      const double cx = r.Left() + r.Width() / 2, cy = r.Top() + r.Height() / 2;
      r.Model().SetFingers({{cx, cy, r.Width() + r.Height()}});
    }
    for (sim::SimFrame& f : frames) r.Model().NextFrame(f);
  }
  std::uint32_t stamp = r.Time();
  std::vector<double> times;
  std::size_t next = 0;
  long failed = 0;
  for (auto _ : state) {
    r.Load(frames[next++ % frames.size()], stamp += 10);
    if (!r.Feed()) ++failed;
    const auto t0 = std::chrono::steady_clock::now();
    if (!r.Process()) ++failed;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    times.push_back(t);
  }
  if (failed > 0) {
    state.SkipWithError("a frame failed");
    return;
  }
  std::sort(times.begin(), times.end());
  const double worstMs = times.back() * 1e3;
  state.counters["worst_ms"] = worstMs;
  state.counters["median_ms"] = times[times.size() / 2] * 1e3;
  state.counters["x_5ms"] = worstMs / 5;
  char label[64];
  const std::string scene = row.scene == Worst::Dark     ? "every beam dark"
                            : row.scene == Worst::Faulty ? "a faulty device"
                                                         : std::to_string(row.spots) + " spots";
  std::snprintf(label, sizeof label, "%s, %s", row.series, scene.c_str());
  state.SetLabel(label);
}

// Crowded glass at every count of spots from 20 to 260 in steps of 10, laid
// on a lattice and scattered from a seed: the worst frame of any crowd, the
// count that gave it (negative: scattered) and its ratio to 5 ms. Which
// crowd is costliest moves with the engine and its limits, so the sweep,
// not a chosen count, shows the bound.
constexpr int kSweepFrames = 10;
void BM_CrowdedFrame(benchmark::State& state) {
  const sim::EngineSeries& entry = sim::kEngineSeries[state.range(0)];
  double worst = 0;
  int worstSpots = 0;
  for (auto _ : state) {
    worst = 0;
    for (int spots = 20; spots <= 260; spots += 10) {
      for (const bool scattered : {false, true}) {
        rig::Rig r(entry.name,
                   rig::RigOptions{.workSize = 0, .maxTouches = 255, .shape = *sim::LargestShape(entry.name)});
        if (!r.Loaded()) {
          state.SkipWithError("the pattern does not load");
          return;
        }
        r.Run(200);
        r.Model().SetFingers(scattered ? rig::Scatter(r, spots, kSpotRadius, static_cast<std::uint32_t>(spots))
                                       : rig::Spread(r, spots, kSpotRadius));
        std::vector<sim::SimFrame> frames(kSweepFrames);
        for (sim::SimFrame& f : frames) r.Model().NextFrame(f);
        std::uint32_t stamp = r.Time();
        for (const sim::SimFrame& f : frames) {
          r.Load(f, stamp += 10);
          if (!r.Feed()) {
            state.SkipWithError("a frame failed");
            return;
          }
          const auto t0 = std::chrono::steady_clock::now();
          if (!r.Process()) {
            state.SkipWithError("a frame failed");
            return;
          }
          const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          if (t > worst) {
            worst = t;
            worstSpots = scattered ? -spots : spots;
          }
        }
      }
    }
    state.SetIterationTime(worst);
  }
  state.counters["worst_ms"] = worst * 1e3;
  state.counters["at_spots"] = worstSpots;
  state.counters["x_5ms"] = worst * 1e3 / 5;
  state.SetLabel(entry.name);
}

std::vector<std::int64_t> SeriesIndices() {
  std::vector<std::int64_t> out;
  for (std::size_t k = 0; k < std::size(sim::kEngineSeries); ++k) out.push_back(static_cast<std::int64_t>(k));
  return out;
}

}  // namespace

BENCHMARK(BM_ProcessFrame)
    ->ArgNames({"series", "beams", "fingers"})
    ->ArgsProduct({SeriesIndices(), {500, 2000, 4000}, {0, 1, 2, 5, 10}})
    ->UseManualTime()
    ->Iterations(4000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_LargestFrame)
    ->ArgNames({"series", "fingers"})
    ->ArgsProduct({SeriesIndices(), {0, 10}})
    ->UseManualTime()
    ->Iterations(4000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_WorstFrame)
    ->ArgName("row")
    ->DenseRange(0, static_cast<int>(std::size(kWorstRows)) - 1)
    ->UseManualTime()
    ->Iterations(kWorstFrames)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CrowdedFrame)
    ->ArgName("series")
    ->ArgsProduct({SeriesIndices()})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
