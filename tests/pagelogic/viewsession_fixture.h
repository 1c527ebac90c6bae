// The Sensors Performance frame thread over one simulated frame, driven pass
// by pass on the test's thread: a recording output, a manual clock, and a
// hook on every published picture (where a test ends the run, moves the
// clock or changes the frame).
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceIds.h"
#include "device/ByteOrder.h"
#include "device/DevCommands.h"
#include "pagelogic/ViewSession.h"
#include "sim/SimFrame.h"
#include "support/FakeSections.h"
#include "support/ManualClock.h"

namespace viewtest {

class RecordingOutput final : public ui::ViewOutput {
 public:
  void ShowNotice(ui::ViewNotice n) override { calls.push_back("notice" + std::to_string(static_cast<int>(n))); }
  void DrawLayout(const sensor::SensorView& view, const dev::DevInfo& info, bool rotated) override {
    calls.push_back("layout");
    if (onLayout) onLayout(view, info, rotated);
  }
  void BeginStatus() override { calls.push_back("panel"); }
  void DrawStatus(const dev::DevStatus&) override { calls.push_back("status"); }
  void FrameFromPanel() override {}
  void DrawErrorBox() override { calls.push_back("errorbox"); }
  void ShowErrorPage(const dev::DevInfo&) override { calls.push_back("errorpage"); }
  std::uint8_t Evaluate(const sensor::SensorView&, bool, std::uint16_t, std::uint16_t) override {
    calls.push_back("frame");
    if (onFrame) onFrame();
    return ui::kResultPass;
  }
  void DrawEvaluation() override { ++drawn; }
  void Publish() override {
    ++published;
    if (onPublish) onPublish();
  }
  void SetRefreshTimer(bool) override {}
  void RecordResult(std::uint8_t r) override { results.push_back(r); }

  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  std::vector<std::string> calls;
  std::vector<std::uint8_t> results;
  int published = 0;
  int drawn = 0;
  std::function<void()> onPublish;
  std::function<void()> onFrame;  // every frame evaluated
  std::function<void(const sensor::SensorView&, const dev::DevInfo&, bool)> onLayout;
};

inline std::u16string CommandInterfacePath() {
  const std::string text = std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kMainProductText +
                           "&mi_00#hidraw0";
  return {text.begin(), text.end()};
}

struct SessionRig {
  explicit SessionRig(const char* series = "R7A2", ui::BuildOptions options = {}, std::int32_t width = 1200,
                      std::int32_t height = 800)
      : frame(*sim::MakeSeriesFrame(series, &clock)) {
    device = std::make_shared<ui::TouchDevice>();
    device->m_seriesLetter = static_cast<std::uint8_t>(series[2]);
    device->m_mfgDate = 20240115;
    device->m_pHidDevice = std::make_unique<dev::HidDevice>(clock, clock);
    device->m_pHidDevice->SetPortFactory(
        [this](const std::filesystem::path&) { return sim::ConnectPort(frame.frame); });
    std::u16string path = CommandInterfacePath();
    device->m_pHidDevice->Open("sim", path.data());
    session = std::make_unique<ui::ViewSession>(output, sections, clock, clock, options, width, height);
  }
  // One device pass on this thread, the run ended after `frames` pictures.
  void RunFrames(int frames) {
    const int end = output.published + frames + 1;  // the "initializing" picture comes first
    output.onPublish = [this, end] {
      if (output.published >= end) session->SetState(ui::kRunChanged);
    };
    session->SetDevice(device);
    session->DevicePass();
  }
  sim::SimulatedFrame& Sim() { return *frame.frame; }

  testsupport::ManualClock clock{10000};
  testsupport::FakeSections sections;
  RecordingOutput output;
  sim::SeriesFrame frame;
  std::shared_ptr<ui::TouchDevice> device;
  std::unique_ptr<ui::ViewSession> session;
};

// Requests as tokens: command and kind (? size query, r read, w write, s:NN
// short command with its value); repeats run together.
inline std::vector<std::string> CommandLog(const sim::SimulatedFrame& frame) {
  std::vector<std::string> out;
  for (const sim::Report& r : frame.m_log.requests) {
    const std::uint8_t id = r[0];
    if (id != dev::kShortCommandId && id != dev::kWriteRequestId && id != dev::kReadRequestId) continue;
    const std::uint8_t command = r[r[5]];
    const std::uint32_t value = dev::LoadU32(r.data() + 1);
    char token[16];
    if (id == dev::kShortCommandId) std::snprintf(token, sizeof token, "%02X:%02X", command, value & 0xFF);
    else
      std::snprintf(token, sizeof token, "%02X%s", command,
                    id == dev::kWriteRequestId
                        ? "w"
                        : (value == dev::kSizeQueryMark && command != dev::CmdFrameData ? "?" : "r"));
    if (out.empty() || out.back() != token) out.emplace_back(token);
  }
  return out;
}

}  // namespace viewtest
