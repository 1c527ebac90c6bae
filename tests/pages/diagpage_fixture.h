// The Diagnosis page in the main dialog over simulated frames: the dialog's
// devices on a manual clock, the page's own pauses on a sleeper a test can
// hold, the save dialog and the file manager replaced by recorders.
#pragma once
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "shell/devicelist_fixture.h"
#include "device/ByteOrder.h"
#include "shell/Controls.h"
#include "pages/DiagnosisPage.h"
#include "shell/PelmorixPanelDlg.h"
#include "strings/StringTables.h"

namespace diagtest {

using namespace std::chrono_literals;

// Pumps the UI thread until done() holds; the bound only keeps a broken build from hanging.
template <typename F>
bool PumpUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The page's pauses: instant, except that one frame pause chosen by HoldAt
// waits (with the page lock held, as every frame pause is) until released.
class HoldingSleeper final : public dev::Sleeper {
 public:
  void SleepMs(std::uint32_t ms) override {
    if (ms != ui::kDiagFramePauseMs) return;
    if (++framePauses_ != holdAt_.load()) return;
    held_.store(true);
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!released_.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  }
  // The n-th frame pause from now holds; call it while no thread runs.
  void HoldAt(int n) {
    holdAt_.store(framePauses_.load() + n);
    held_.store(false);
    released_.store(false);
  }
  bool Held() const { return held_.load(); }
  void Release() { released_.store(true); }
  // Released by a timer, so from inside the next pumping wait of the UI
  // thread (a posted event would wait behind the one being handled).
  void ReleaseWhenPumped(QObject* context) {
    QTimer::singleShot(1, context, [this] { Release(); });
  }

 private:
  std::atomic<int> holdAt_{-1};
  std::atomic<int> framePauses_{0};
  std::atomic<bool> held_{false};
  std::atomic<bool> released_{false};
};

// One frame per request of a known shape: stamp 1000 + 10 n, mode and status
// bytes and all 200 data bytes n & 0xFF.
inline void NumberedFrames(sim::SimulatedFrame& frame) {
  frame.m_state.frameSource = [n = 0u](sim::SimFrame& f) mutable {
    f.timeStamp = 1000 + 10 * n;
    f.scanMode = static_cast<std::uint8_t>(n);
    f.status.fill(static_cast<std::uint8_t>(n));
    f.data.assign(200, static_cast<std::uint8_t>(n));
    ++n;
  };
}

struct DiagPageFixture {
  explicit DiagPageFixture(std::uint8_t tabMask = 0xFF, const char* series = "R7A2")
      : frames(series, &clock), source(frames), table(ui::EmptyTabPageTable()) {
    for (std::size_t i = 0; i < frames.Count(); ++i) {
      source.present.push_back(i);
      Frame(i).m_state.recordRequests = true;
    }
    page = new ui::CDlgCalibrate(tabMask);
    page->SetSleeper(&sleeper);
    page->SetSaveFileChooser([this](QWidget*, const QString& name) {
      offeredNames.push_back(name);
      return chosen;
    });
    page->SetFileRevealer([this](const QString& path) { revealed.push_back(path); });
    table[ui::kRowCalibration].page = new ui::TabPage("CalibrationPage");
    table[ui::kRowDiagnosis].page = page;
    dir = std::filesystem::temp_directory_path() / ("diagpage-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~DiagPageFixture() {
    dlg.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void Start(std::uint8_t dialogMask = 0x03) {
    ui::DeviceSources sources;
    sources.interfaces = &source;
    sources.portFactory = [this](const std::filesystem::path& node) { return frames.Connect(node); };
    sources.sleeper = &clock;
    ui::BuildOptions options;
    options.tabMask = dialogMask;
    dlg = std::make_unique<ui::CPelmorixPanelDlg>(table, options, nullptr, clock, ui::kLangEnglishUs, sources);
    auto* tabs = qobject_cast<QTabWidget*>(ui::FindControl(dlg.get(), ui::kIdTab));
    tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
  }

  sim::SimulatedFrame& Frame(std::size_t i = 0) { return *frames.Frame(i).frame; }
  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(ui::FindControl(page, id)); }
  QLabel* Label(int id) { return qobject_cast<QLabel*>(ui::FindControl(page, id)); }
  QProgressBar* Bar() { return qobject_cast<QProgressBar*>(ui::FindControl(page, ui::CDlgCalibrate::kIdBar)); }
  QString Text(std::uint32_t id) { return QString::fromUtf16(ui::GetLangString(id)); }
  void Click(int id) { Button(id)->click(); }
  // The recording has ended and its thread is joined.
  bool WaitIdle() {
    return PumpUntil([&] { return !page->IsRecording() && !page->HasThread(); });
  }
  // The status line after the posts so far.
  std::pair<std::uint32_t, std::uint8_t> Status() {
    QCoreApplication::processEvents();
    return {dlg->StatusLine().Id(), dlg->StatusLine().Kind()};
  }

  testsupport::ManualClock clock{10000};
  simframes::SimulatedFrames frames;
  devlisttest::PresentFrames source;
  ui::TabPageTable table;
  ui::CDlgCalibrate* page = nullptr;  // the dialog owns it
  HoldingSleeper sleeper;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg;
  QString chosen;  // what the save dialog answers; empty: cancelled
  std::vector<QString> offeredNames;
  std::vector<QString> revealed;
  std::filesystem::path dir;
};

// The frame's requests as tokens: command, kind (? size query, r read, w write,
// s short command) and for the mode command its byte; repeats run together.
inline std::vector<std::string> CommandLog(const sim::SimulatedFrame& frame) {
  std::vector<std::string> out;
  for (const sim::Report& r : frame.m_log.requests) {
    const std::uint8_t id = r[0];
    if (id != dev::kShortCommandId && id != dev::kWriteRequestId && id != dev::kReadRequestId) continue;
    const std::uint8_t command = r[r[5]];
    char token[16];
    const std::uint32_t value = dev::LoadU32(r.data() + 1);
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

}  // namespace diagtest
