// A simulated frame in front of the engine host, driven as the frame thread
// drives it: each frame of the finger model goes through FeedFrame and
// ProcessFrame, and the Tracks are read back through the host's touch view. Frame time is the frames' own stamps (10 ms apart); nothing sleeps.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "device/DevRecords.h"
#include "engine/kernel/Arena.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/TrackRecord.h"
#include "sensor/EngineHost.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"

namespace rig {

// A bound on one frame that only a stall exceeds, so the tests that hold
// crowded or faulty frames to it are not timing tests. Sanitizers slow this
// single-threaded path: AddressSanitizer (an unoptimised build) about
// ten-fold, ThreadSanitizer far more, and a loaded machine as much again
// (crowded frames of C and D took 0.6-1.1 s under ThreadSanitizer before the
// frames were bounded).
#if defined(__SANITIZE_THREAD__)
inline constexpr double kStallBoundMs = 3000;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double kStallBoundMs = 250;
#else
inline constexpr double kStallBoundMs = 50;
#endif

// The display list's section in plain memory.
class PlainSection : public drawing::SectionMaker {
 public:
  drawing::SectionView Create(const std::string&, std::size_t size) override {
    bytes_.assign(size, std::byte{0});
    return {bytes_.data(), true};
  }
  void Destroy(const std::string&, const drawing::SectionView&, std::size_t) override { bytes_.clear(); }

 private:
  std::vector<std::byte> bytes_;
};

// One Track of the host's touch view after a frame.
struct TrackView {
  std::uint32_t key = 0;  // the Track's offset in the work buffer
  std::uint8_t state = 0;
  std::uint8_t id = 0;
  bool down = false;
  double x = 0, y = 0;  // current position
  bool hasOutput = false;
  double outX = 0, outY = 0;  // the point reported this frame
  std::uint16_t speed = 0;
};

struct PointView {
  double x = 0, y = 0;
  std::uint16_t age = 0;  // ms
};

struct RigOptions {
  std::int32_t workSize = -1;  // the series' default
  std::uint8_t maxTouches = 10;
  std::uint32_t seed = 1;
  std::uint8_t noise = 2;
  sim::FrameShape shape{};
  std::uint8_t detailLevel = 2;  // the display list's, as the program draws it
  // The frame scans what the engine answers (its scan mode and zone mask),
  // where the series' frame takes an answer; else it scans everything.
  bool honours = false;
};

class Rig {
 public:
  explicit Rig(const std::string& series, const RigOptions& o = {})
      : desc_(*sim::DescribeSeries(series, o.shape)),
        image_(sim::BuildScanPattern(desc_)),
        model_(desc_, Options(o)),
        honours_(o.honours) {
    engineH_ = desc_.seriesType == 8;
    const sensor::EngineCreateInfo info{o.workSize, o.maxTouches, nullptr, 0,
                                        static_cast<std::uint8_t>(series.size() > 2 ? series[2] : 0)};
    loaded_ = host_.LoadScanPattern(image_.data(), static_cast<std::int32_t>(image_.size()), &info);
    if (!loaded_) return;
    if (host_.displayList() != nullptr) host_.displayList()->detailLevel = o.detailLevel;
    data_.resize(host_.model().geometry.frameLength + 64u);
  }

  bool Loaded() const { return loaded_ && host_.hasEngine(); }
  bool EngineH() const { return engineH_; }
  const char* Series() const { return desc_.name.c_str(); }
  sensor::EngineHost& Host() { return host_; }
  sim::FingerModel& Model() { return model_; }

  void SetFingers(std::vector<sim::Finger> f) { model_.SetFingers(std::move(f)); }

  // The next frame of the model through the host. False when the host took
  // no frame or the engine gave no result.
  bool Step() {
    MakeFrame();
    return Deliver();
  }
  // The model's next frame, ready for Deliver.
  void MakeFrame() {
    model_.NextFrame(sim_);
    Load(sim_);
  }
  // A frame made elsewhere, with its own time stamp.
  void Load(const sim::SimFrame& f, std::uint32_t timeStamp) {
    frame_ = dev::FrameData{};
    frame_.timeStamp = timeStamp;
    frame_.length = static_cast<std::uint16_t>(f.data.size());
    frame_.scanMode = f.scanMode;
    std::memcpy(frame_.status, f.status.data(), dev::kFrameStatusBytes);
    std::copy(f.data.begin(), f.data.end(), data_.begin());
    frame_.data = data_.data();
    frame_.writePos = data_.data() + frame_.length;
    frame_.capacity = static_cast<std::uint16_t>(data_.size());
  }
  void Load(const sim::SimFrame& f) { Load(f, f.timeStamp); }
  // What the frame thread does with a frame: FeedFrame, then ProcessFrame.
  bool Deliver() { return Feed() && Process(); }
  // FeedFrame leaves the engine's answer in the frame's head, which the
  // request for the next frame carries to the device.
  bool Feed() {
    if (!host_.FeedFrame(frame_)) return false;
    if (honours_) {
      sim::ScanRequest r;
      r.scanMode = frame_.scanMode;
      std::memcpy(r.status.data(), frame_.status, r.status.size());
      model_.Honour(r);
    }
    return true;
  }
  bool Process() {
    const auto r = host_.ProcessFrame();
    if (!r) return false;
    result_ = *r;
    return true;
  }
  // Frames until one fails; the number that ran.
  int Run(int frames) {
    for (int i = 0; i < frames; ++i)
      if (!Step()) return i;
    return frames;
  }
  std::uint8_t Result() const { return result_; }
  std::uint32_t Time() const { return frame_.timeStamp; }

  engine::EngineStateCore& Core() { return *static_cast<engine::EngineStateCore*>(host_.engineState()); }
  engine::EngineArena& Arena() { return *reinterpret_cast<engine::EngineArena*>(host_.workBuffer()); }
  double U() { return Core().u; }
  // The active area, device units.
  double Left() { return Core().activeX; }
  double Top() { return Core().activeY; }
  double Width() { return Core().activeWidth; }
  double Height() { return Core().activeHeight; }

  std::vector<TrackView> Tracks() {
    std::array<engine::TrackValue, 256> values;
    const std::size_t n = std::min(host_.Tracks(values), values.size());
    std::vector<TrackView> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(View(values[i]));
    return out;
  }
  static TrackView View(const engine::TrackValue& t) {
    TrackView v;
    v.key = t.key;
    v.state = t.state;
    v.id = t.id;
    v.down = t.down;
    v.x = t.x;
    v.y = t.y;
    v.hasOutput = t.reports;
    v.outX = t.reportX;
    v.outY = t.reportY;
    v.speed = t.speed;
    return v;
  }

  std::vector<PointView> ReleasedPoints() {
    std::vector<PointView> out;
    engine::EngineArena& a = Arena();
    const std::uint32_t size = static_cast<std::uint32_t>(host_.workBufferSize());
    for (std::uint32_t off = Core().releasedPoints.Off();
         off != 0 && off + sizeof(engine::ReleasedPoint) <= size && out.size() < 256;) {
      const engine::ReleasedPoint& p = *a.At(engine::Ref<engine::ReleasedPoint>{off});
      out.push_back({double(static_cast<std::int16_t>(p.x)), double(static_cast<std::int16_t>(p.y)), p.age});
      off = p.next.Off();
    }
    return out;
  }

  // Both ends where a finished frame leaves them: the top end at the frame
  // mark, the low end between its base and the top.
  bool ArenaAtMarks() {
    const engine::EngineArena& a = Arena();
    const std::uint32_t low = a.low, top = a.top;
    return top == static_cast<std::uint32_t>(a.frameMark) && low >= static_cast<std::uint32_t>(a.lowBase) && low <= top;
  }
  bool LowEndEmpty() { return static_cast<std::uint32_t>(Arena().low) == static_cast<std::uint32_t>(Arena().lowBase); }

 private:
  static sim::FingerModelOptions Options(const RigOptions& o) {
    sim::FingerModelOptions m;
    m.seed = o.seed;
    m.noise = o.noise;
    return m;
  }

  sim::SeriesDescription desc_;
  std::vector<std::uint8_t> image_;
  sim::FingerModel model_;
  bool honours_ = false;
  PlainSection sections_;
  sensor::EngineHost host_{sections_};
  sim::SimFrame sim_;
  dev::FrameData frame_{};
  std::vector<std::uint8_t> data_;
  std::uint8_t result_ = 0;
  bool loaded_ = false;
  bool engineH_ = false;
};

// Tracks still alive (below the states that free them).
inline std::vector<TrackView> Live(const std::vector<TrackView>& all) {
  std::vector<TrackView> out;
  for (const TrackView& t : all)
    if (t.state <= 9) out.push_back(t);
  return out;
}

// The touches not yet released (states 7 to 9 end a touch).
inline std::vector<TrackView> HeldTouches(const std::vector<TrackView>& all) {
  std::vector<TrackView> out;
  for (const TrackView& t : Live(all))
    if (t.id != engine::kNoTouchId && t.state < 7) out.push_back(t);
  return out;
}

// A finger near the middle of the active area, off every symmetry line.
inline sim::Finger MiddleFinger(Rig& r) {
  const double u = r.U();
  return {r.Left() + r.Width() / 2 + 0.3 * u, r.Top() + r.Height() / 2 - 0.2 * u, 1.25 * u};
}

// n fingers on distinct rows and columns of the active area, `margin` (6u
// when 0) inside it; the rows in a scrambled order, so that no three fingers
// lie on a line.
inline std::vector<sim::Finger> Spread(Rig& r, int n, double radius, double marginX = 0, double marginY = 0) {
  const double u = r.U(), mx = marginX > 0 ? marginX : 6 * u, my = marginY > 0 ? marginY : 6 * u;
  const double x0 = r.Left() + mx, y0 = r.Top() + my;
  const double sx = (r.Width() - 2 * mx) / std::max(1, n - 1), sy = (r.Height() - 2 * my) / std::max(1, n - 1);
  std::vector<sim::Finger> out;
  if (n <= 0) return out;
  int k = 3;
  while (std::gcd(k, n) != 1) ++k;
  for (int i = 0; i < n; ++i) out.push_back({x0 + sx * i, y0 + sy * ((i * k) % n), radius});
  return out;
}

// n spots of one radius at places drawn from a fixed seed: the clusters,
// near misses and overlaps a lattice never makes.
inline std::vector<sim::Finger> Scatter(Rig& r, int n, double radius, std::uint32_t seed) {
  const double u = r.U(), x0 = r.Left() + 3 * u, y0 = r.Top() + 3 * u;
  const double w = r.Width() - 6 * u, h = r.Height() - 6 * u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / static_cast<double>(1u << 24);
  };
  std::vector<sim::Finger> out;
  for (int i = 0; i < n; ++i) {
    const double x = x0 + w * next();
    out.push_back({x, y0 + h * next(), radius});
  }
  return out;
}

// Frames of a faulty device, made from a bare frame of the model: `noisy`
// frames whose readings are each 0 or 255 as the seed draws them, then
// `flipping` frames with every other beam dark, the dark half changing
// from frame to frame.
inline std::vector<sim::SimFrame> FaultyFrames(const sim::SimFrame& bare, int noisy, int flipping, std::uint32_t seed) {
  std::vector<sim::SimFrame> out;
  for (int frame = 0; frame < noisy + flipping; ++frame) {
    sim::SimFrame f = bare;
    for (std::size_t i = 0; i < f.data.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      const bool dark = frame < noisy ? ((seed >> 16) & 1) == 0 : i % 2 == static_cast<std::size_t>(frame % 2);
      f.data[i] = dark ? 0 : 255;
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace rig
