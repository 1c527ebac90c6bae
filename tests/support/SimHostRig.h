// A simulated frame behind the engine host, as the frame thread runs it:
// the frame in, FeedFrame, and the engine's answer back to the device when
// the frame honours it.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "device/DevRecords.h"
#include "sensor/EngineHost.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"
#include "sim/SeriesDescription.h"
#include "support/FakeSections.h"

namespace testsupport {

template <typename State>
struct SimHostRig {
  // `letter`: the series letter the host configures the engine's parameters for.
  SimHostRig(sim::SeriesDescription d, std::uint8_t seriesLetter)
      : desc(std::move(d)), model(desc), image(sim::BuildScanPattern(desc)), letter(seriesLetter) {}

  FakeSections sections;
  sensor::EngineHost host{sections};
  sim::SeriesDescription desc;
  sim::FingerModel model;
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> data;
  dev::FrameData frame{};
  std::uint8_t letter;
  bool honours = true;  // false: the device scans every cell and group

  bool Load() {
    const sensor::EngineCreateInfo create{-1, 10, nullptr, 0, letter};
    if (!host.LoadScanPattern(image.data(), static_cast<std::int32_t>(image.size()), &create)) return false;
    data.resize(host.model().geometry.frameLength + 64u);
    frame.data = data.data();
    frame.capacity = static_cast<std::uint16_t>(data.size());
    return true;
  }
  State& St() { return *static_cast<State*>(host.engineState()); }
  // The next simulated frame into the device's report and through FeedFrame.
  bool Feed() {
    sim::SimFrame f;
    model.NextFrame(f);
    frame.timeStamp = f.timeStamp;
    frame.length = static_cast<std::uint16_t>(f.data.size());
    frame.scanMode = f.scanMode;
    std::memcpy(frame.status, f.status.data(), 16);
    std::memcpy(frame.data, f.data.data(), f.data.size());
    return host.FeedFrame(frame);
  }
  // What FeedFrame left in the report goes to the device with the next request.
  void Answer() {
    if (!honours) return;
    sim::ScanRequest q;
    q.scanMode = frame.scanMode;
    std::memcpy(q.status.data(), frame.status, 16);
    model.Honour(q);
  }
  // One whole frame; the result, none when FeedFrame or ProcessFrame refused.
  std::optional<std::uint8_t> Step() {
    if (!Feed()) return std::nullopt;
    const std::optional<std::uint8_t> r = host.ProcessFrame();
    Answer();
    return r;
  }
};

}  // namespace testsupport
