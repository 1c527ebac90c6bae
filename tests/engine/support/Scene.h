// A scene for the engine stages: a generated scan pattern, fingers of the
// simulated frame's finger model and its noise, turned into the frame stream
// the engine sees. Stages are checked against where the fingers really are.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/DevConfig.h"
#include "device/DevConfigCodec.h"
#include "engine/kernel/BeamGeometry.h"
#include "engine/a/EngineA.h"
#include "engine/b/EngineB.h"
#include "engine/h/EngineH.h"
#include "engine/stages/GroupWalk.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/ShadowExtract.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"

namespace scene {

using namespace engine;

inline constexpr std::int32_t kDefaultWorkSize = 0xB400;

// The parameter block of a device's default configuration (of the series
// letter the host picks), as the engine host gives it to an engine that reads one.
inline std::vector<std::uint8_t> DefaultParams(char letter = 'A') {
  dev::DevConfig cfg;
  dev::MakeDefaultDevConfig(letter, cfg);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
  dev::EncodeDevConfig(cfg, block.data());
  return block;
}

template <typename E>
class Scene {
 public:
  // `params`: the parameter block an engine that reads one is configured from.
  explicit Scene(const sim::SeriesDescription& desc, sim::FingerModelOptions options = {},
                 std::int32_t workSize = kDefaultWorkSize, std::vector<std::uint8_t> params = {})
      : desc_(desc),
        image_(sim::BuildScanPattern(desc)),
        buffer_(static_cast<std::size_t>(workSize), 0x0F),
        params_(std::move(params)),
        fingers_(desc, options) {
    handle_.image = image_.data();
    handle_.imageLength = static_cast<std::int32_t>(image_.size());
    if (!params_.empty()) {
      handle_.params = params_.data();
      if constexpr (requires { handle_.paramsLength; })
        handle_.paramsLength = static_cast<std::int32_t>(params_.size());
    }
    handle_.maxTouches = 10;
    result_ = E::Create(handle_, buffer_.data(), workSize);
  }
  std::uint8_t CreateResult() const { return result_; }
  void SetFingers(std::vector<sim::Finger> f) { fingers_.SetFingers(std::move(f)); }
  // Changes each raw frame before the engine sees it (none: as the model made it).
  void SetFilter(std::function<void(std::vector<std::uint8_t>&)> f) { filter_ = std::move(f); }

  // The next frame of the model into the spare frame, then FeedFrame.
  void Feed() {
    fingers_.NextFrame(frame_);
    if (filter_) filter_(frame_.data);
    EngineFrame* spare = handle_.spare;
    spare->timeStamp = frame_.timeStamp;
    spare->scanMode = frame_.scanMode;
    for (int i = 0; i < 4; ++i) spare->status[i] = dev::LoadU32(frame_.status.data() + 4 * i);
    spare->beamCount = static_cast<std::uint16_t>(frame_.data.size());
    std::copy(frame_.data.begin(), frame_.data.end(), FrameBytes(spare));
    if constexpr (requires { E::FeedFrame(handle_); }) {
      E::FeedFrame(handle_);
    } else {
      // An engine without FeedFrame has the host swap the pair and set its
      // clock, as the engine host does.
      EngineStateCore& s = Core();
      const std::uint32_t t = frame_.timeStamp, before = s.frameTime;
      if (t > before && t - before < 255) s.frameInterval = static_cast<std::uint8_t>(t - before);
      s.frameTime = t;
      s.frameData = Ref<std::uint8_t>(spare->data);
      std::swap(handle_.current, handle_.spare);
    }
  }
  // Feed and run the whole frame.
  std::uint8_t Step(drawing::DisplayList* list = nullptr) {
    Feed();
    return E::ProcessFrame(handle_, list);
  }
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) Step();
  }
  // Feed and run the stages up to the shadow stage, leaving its records.
  std::uint8_t StepToShadows() {
    Feed();
    E::AgeTracks(State());
    const std::uint8_t r = E::TrackBeams(State(), image_.data());
    E::ExtractShadows(State(), image_.data());
    return r;
  }

  typename E::State& State() { return *static_cast<typename E::State*>(handle_.state); }
  EngineStateCore& Core() { return State().core; }
  EngineArena& Arena() { return *reinterpret_cast<EngineArena*>(buffer_.data()); }
  typename E::Handle& Handle() { return handle_; }
  const std::uint8_t* Image() const { return image_.data(); }
  const sim::SeriesDescription& Description() const { return desc_; }
  std::uint32_t Word(std::uint32_t beam) {
    return dev::LoadU32(buffer_.data() + Ref<std::uint32_t>(Core().beamWordsFirst).off + 4 * beam);
  }
  std::uint8_t Degree(std::uint32_t beam) { return Arena().At(Ref<std::uint8_t>(Core().frameData))[beam]; }

  std::vector<ScanGroup*> Groups() {
    std::vector<ScanGroup*> out;
    ForEachGroup(Core(), [&](ScanGroup& g, int) { out.push_back(&g); });
    return out;
  }
  std::vector<Shadow> Shadows(const ScanGroup& g) {
    std::vector<Shadow> out;
    if (Shadow* s = FirstShadow(Core(), g)) out.assign(s, s + static_cast<std::uint16_t>(g.shadowCount));
    return out;
  }

  // Where a point projects onto side 1 of a group, in the Shadows'
  // coordinates: the band centre of the (fractional) reference whose beam
  // passes through it. NaN when no beam of the group does.
  double Projection(const ScanGroup& g, double x, double y) {
    const EngineStateCore& s = Core();
    const beams::Outer outer{s.outerXa, s.outerXb, s.outerYa, s.outerYb};
    beams::Steps st = beams::StepsOf(s.u, s.gap, g.flags, g.kind);
    const beams::SideLine side1 = beams::SideOf(g.kind, 1, outer), side2 = beams::SideOf(g.kind, 2, outer);
    auto at = [](const beams::SideLine& side, double along) {
      return side.alongX ? sim::PointF{along, double(side.at)} : sim::PointF{double(side.at), along};
    };
    auto centre = [&](std::int32_t start, int side, double k) {
      const std::int32_t sign = side == 1 ? st.sign1 : st.sign2;
      return start + sign * (st.p2 + k * st.Pitch() + st.p0 / 2.0);
    };
    auto cross = [&](double k) {
      const sim::PointF a = at(side1, centre(g.start1, 1, k)), b = at(side2, centre(g.start2, 2, k));
      return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    };
    const std::int32_t n = ReferenceCount(g);
    for (std::int32_t k = 0; k + 1 < n; ++k) {
      const double c0 = cross(k), c1 = cross(k + 1);
      if ((c0 <= 0 && c1 > 0) || (c0 >= 0 && c1 < 0)) {
        const double kk = k + c0 / (c0 - c1);
        return centre(g.start1, 1, kk);
      }
    }
    return std::nan("");
  }

 private:
  sim::SeriesDescription desc_;
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> params_;
  sim::FingerModel fingers_;
  sim::SimFrame frame_;
  std::function<void(std::vector<std::uint8_t>&)> filter_;
  typename E::Handle handle_{};
  std::uint8_t result_ = 0xFF;
};

}  // namespace scene
