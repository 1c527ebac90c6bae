// The Advanced page in the main dialog over simulated frames: the dialog's
// devices on a manual clock, the page's pauses on a sleeper that records them
// (its 33 ms polls take a real millisecond), open-file dialogs answered from a
// script, and a recorder of every status text and progress report shown.
#pragma once
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device/ByteOrder.h"
#include "pagelogic/updatefiles_fixture.h"
#include "shell/devicelist_fixture.h"
#include "shell/Controls.h"
#include "shell/DlgProgress.h"
#include "pages/AdvancedPage.h"
#include "shell/PageDialogs.h"
#include "shell/PelmorixPanelDlg.h"
#include "strings/StringTables.h"

namespace toolstest {

using namespace std::chrono_literals;

// The page's pauses: recorded; the 33 ms polls take a real millisecond so
// the loop thread does not spin, every other pause passes at once.
class PageSleeper final : public dev::Sleeper {
 public:
  void SleepMs(std::uint32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      sleeps_.push_back(ms);
    }
    if (ms == ui::kUpdatePollMs) std::this_thread::sleep_for(1ms);
  }
  // The pauses other than the polls, in order.
  std::vector<std::uint32_t> Pauses() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::uint32_t> out;
    for (std::uint32_t ms : sleeps_)
      if (ms != ui::kUpdatePollMs) out.push_back(ms);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::uint32_t> sleeps_;
};

// Open-file dialogs answered in turn; nothing else is asked.
class OpenAnswers final : public ui::PageDialogs {
 public:
  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                      QMessageBox::StandardButtons) override {
    return QMessageBox::Cancel;
  }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  void ShowInFolder(const QString&) override {}
  QString OpenFileName(QWidget*, const QString& filter, const QString& suffix) override {
    asked.push_back(filter + "|" + suffix);
    if (answers.empty()) return {};
    QString a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<QString> answers;  // none left: cancelled
  std::vector<QString> asked;
};

// Every status text posted to the main dialog and every progress report the
// dialog shows (its text once it has handled the report), in order.
class ShownRecorder final : public QObject {
 public:
  struct Status {
    std::uint32_t id;
    std::uint8_t kind;
    std::intptr_t lParam;
  };
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (auto* d = qobject_cast<ui::CDlgProgress*>(obj); d && e->type() == QEvent::Show)
      opened.push_back(qobject_cast<QLabel*>(ui::FindControl(d, ui::CDlgProgress::kIdText))->text().toStdString());
    if (const auto* p = dynamic_cast<const ui::PanelEvent*>(e); p && p->message() == ui::WM_SHOW_STATUS)
      statuses.push_back(
          {static_cast<std::uint32_t>(p->wParam() >> 16), static_cast<std::uint8_t>(p->wParam()), p->lParam()});
    const int type = e->type() - QEvent::User + static_cast<int>(ui::WM_USER);
    if (auto* d = qobject_cast<ui::CDlgProgress*>(obj);
        d && (type == ui::WM_PROGRESS_START || type == ui::WM_PROGRESS_SUCCESS || type == ui::WM_PROGRESS_FAILURE)) {
      static_cast<QObject*>(d)->event(e);  // let it show the report, then read what it shows
      auto* label = qobject_cast<QLabel*>(ui::FindControl(d, ui::CDlgProgress::kIdText));
      progress.push_back((type == ui::WM_PROGRESS_START     ? "start "
                          : type == ui::WM_PROGRESS_SUCCESS ? "ok "
                                                            : "fail ") +
                         label->text().toStdString());
      return true;
    }
    return false;
  }
  std::vector<std::uint32_t> StatusIds() const {
    std::vector<std::uint32_t> out;
    for (const Status& s : statuses) out.push_back(s.id);
    return out;
  }
  std::vector<Status> statuses;
  std::vector<std::string> progress;
  std::vector<std::string> opened;  // the dialog's text as it came up
};

inline std::string Text(std::uint32_t id) { return QString::fromUtf16(ui::GetLangString(id)).toStdString(); }

// The command a request report carries (short, write or read request), or 0.
inline std::uint8_t CommandOf(const sim::Report& r) {
  if (r[0] != dev::kShortCommandId && r[0] != dev::kWriteRequestId && r[0] != dev::kReadRequestId) return 0;
  return r[5] < r[0] ? r[r[5]] : 0;
}

// The frame's requests as tokens: command and kind (r read, w write) or, for
// a short command, its value byte; repeats run together.
inline std::vector<std::string> CommandLog(const sim::SimulatedFrame& frame) {
  std::vector<std::string> out;
  for (const sim::Report& r : frame.m_log.requests) {
    const std::uint8_t command = CommandOf(r);
    if (command == 0) continue;
    char token[16];
    if (r[0] == dev::kShortCommandId) std::snprintf(token, sizeof token, "%02X %02X", command, r[1]);
    else std::snprintf(token, sizeof token, "%02X%s", command, r[0] == dev::kWriteRequestId ? "w" : "r");
    if (out.empty() || out.back() != token) out.emplace_back(token);
  }
  return out;
}

// Sequence numbers of the data packets of the frame's writes of `command`.
inline std::vector<std::uint32_t> DataPackets(const sim::SimulatedFrame& frame, std::uint8_t command) {
  std::vector<std::uint32_t> out;
  std::uint8_t writing = 0;
  for (const sim::Report& r : frame.m_log.requests) {
    if (r[0] == dev::kWriteRequestId) writing = CommandOf(r);
    if (r[0] == dev::kDataPacketId && writing == command) out.push_back(dev::LoadU32(r.data() + 1));
  }
  return out;
}

struct ToolsPageFixture {
  // series: the simulated frames; present: those there at start-up.
  explicit ToolsPageFixture(const char* series = "R7A2", std::vector<std::size_t> present = {0})
      : frames(series, &clock, &clock), source(frames), table(ui::EmptyTabPageTable()) {
    source.present = std::move(present);
    for (std::size_t i = 0; i < frames.Count(); ++i) Frame(i).m_state.recordRequests = true;
    page = new ui::CDlgTools(&dialogs);
    page->SetSleeper(&sleeper);
    table[ui::kRowAdvanced].page = page;
    qApp->installEventFilter(&shown);
  }
  ~ToolsPageFixture() {
    qApp->removeEventFilter(&shown);
    dlg.reset();
    QCoreApplication::processEvents();
  }

  void Start(std::uint16_t lang = ui::kLangEnglishUs) {
    ui::DeviceSources sources;
    sources.interfaces = &source;
    sources.portFactory = [this](const std::filesystem::path& node) { return frames.Connect(node); };
    sources.clock = &clock;
    sources.sleeper = &clock;
    ui::BuildOptions options;
    options.tabMask = 0x04;  // the Advanced page alone
    dlg = std::make_unique<ui::CPelmorixPanelDlg>(table, options, nullptr, clock, lang, sources);
    QCoreApplication::processEvents();
    shown.statuses.clear();  // the start-up's own
  }

  sim::SimulatedFrame& Frame(std::size_t i = 0) { return *frames.Frame(i).frame; }
  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(ui::FindControl(page, id)); }
  void ClearLogs() {
    QCoreApplication::processEvents();
    for (std::size_t i = 0; i < frames.Count(); ++i) Frame(i).m_log = {};
    shown.statuses.clear();
    shown.progress.clear();
    shown.opened.clear();
  }
  // Loads a file through its "..." button as the user would.
  void Choose(int browseId, const std::filesystem::path& path) {
    dialogs.answers.push_back(QString::fromStdString(path.string()));
    Button(browseId)->click();
    QCoreApplication::processEvents();
  }
  // Runs `step` on the UI thread every few ms while a modal loop runs, until it returns true.
  void During(std::function<bool()> step) {
    auto* timer = new QTimer(page);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
      if (step()) timer->deleteLater();
    });
    timer->start();
  }
  std::shared_ptr<ui::TouchDevice> Entry(std::size_t i) { return dlg->Devices().Devices().Find(frames.Path(i)); }
  void Arrive(std::size_t i) {
    dlg->Devices().OnDeviceChange({ui::DeviceChange::Arrival, frames.Path(i), frames.Node(i)});
  }
  void Remove(std::size_t i) { dlg->Devices().OnDeviceChange({ui::DeviceChange::Removal, frames.Path(i), {}}); }
  // Presses Finish on the running batch's progress dialog.
  void PressFinish() {
    if (page->Progress() != nullptr)
      qobject_cast<QPushButton*>(ui::FindControl(page->Progress(), ui::CDlgProgress::kIdFinish))->click();
  }

  testsupport::ManualClock clock{10000};
  simframes::SimulatedFrames frames;
  devlisttest::PresentFrames source;
  ui::TabPageTable table;
  ui::CDlgTools* page = nullptr;  // the dialog owns it
  PageSleeper sleeper;
  OpenAnswers dialogs;
  ShownRecorder shown;
  TempDir dir;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg;
};

}  // namespace toolstest
