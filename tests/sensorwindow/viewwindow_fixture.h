// The Sensors Performance window over one simulated frame: its frame thread
// on the frame's own clock (pauses pass at once), fake shared sections, a
// fixed client size, and a temporary folder for test logs.
#pragma once
#include <QApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pagelogic/ViewSession.h"
#include "pagelogic/viewsession_fixture.h"
#include "sensorwindow/DlgView.h"

namespace viewtest {

using namespace std::chrono_literals;

template <typename F>
bool PumpUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct WindowRig {
  explicit WindowRig(const char* series = "R7A2", std::uint8_t tabMask = 0xFF, std::uint8_t flags = 0,
                     std::uint16_t langId = 0x409, bool withDevice = true,
                     const std::function<void(SessionRig&)>& prepare = {}, std::uint32_t displayIntervalMs = 0)
      : rig(series) {
    // The simulated frame is changed before the frame thread reads it.
    if (prepare) prepare(rig);
    options.tabMask = tabMask;
    options.flags = flags;
    dir = std::filesystem::temp_directory_path() / ("viewwin-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    rig.session.reset();  // the window makes its own
    ui::ViewWindowDeps deps;
    deps.clock = &rig.clock;
    deps.sleeper = &rig.clock;
    deps.sections = &rig.sections;
    deps.options = &options;
    deps.selected = [this] { return selected; };
    deps.removing = [this] { return removing; };
    deps.clientSize = QSize(1280, 800);
    // 0: every frame drawn (this clock moves only when a test moves it).
    deps.displayIntervalMs = displayIntervalMs;
    deps.askSaveLog = [this](QWidget*, const QString& q) {
      questions.push_back(q);
      return answer;
    };
    deps.programDir = dir;
    deps.dataDir = dir / "data";
    deps.showStatus = [this](std::uint32_t id, std::uint8_t kind) { statuses.emplace_back(id, kind); };
    if (withDevice) selected = rig.device;
    window = std::make_unique<ui::CDlgView>(nullptr, nullptr, langId, deps);
  }
  ~WindowRig() {
    window.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  bool WaitFrames(std::uint32_t n) {
    const std::uint32_t end = window->Session().framesShown() + n;
    return PumpUntil([&] { return window->Session().framesShown() >= end; });
  }
  // Past the engine's warm-up (its beams read dark while they are still
  // unstable), past the CHECK that holds two seconds after it, and past the
  // results a second apart that a log takes from: seconds go by until the
  // result a log would take stays the same, so it is the settled frame's.
  // The clock moves between two frames only (on the frame token): a frame
  // judged before a step and recorded after it would carry its verdict on.
  bool Settle() {
    if (!WaitFrames(300)) return false;
    std::uint8_t last = 0xFF;
    for (int i = 0; i < 10; ++i) {
      window->Session().FrameEvent().Wait();
      rig.clock.Advance(1100);
      window->Session().FrameEvent().Set();
      if (!WaitFrames(3)) return false;
      const std::uint8_t now = window->ResultForLog();
      if (i >= 2 && now == last) return true;
      last = now;
    }
    return false;
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyRelease(window.get(), key, mods);
    QCoreApplication::processEvents();
  }

  SessionRig rig;
  ui::BuildOptions options;
  std::filesystem::path dir;
  std::shared_ptr<ui::TouchDevice> selected;
  std::shared_ptr<ui::TouchDevice> removing;
  std::vector<QString> questions;
  bool answer = false;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> statuses;  // what the window said
  std::unique_ptr<ui::CDlgView> window;
};

}  // namespace viewtest
