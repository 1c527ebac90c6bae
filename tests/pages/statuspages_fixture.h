// The Status and About pages in the main dialog over simulated frames, with
// message boxes and file dialogs answered from a script.
#pragma once
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/HidDevice.h"
#include "shell/devicelist_fixture.h"
#include "shell/Controls.h"
#include "pages/AboutPage.h"
#include "pages/StatusPage.h"
#include "shell/PageDialogs.h"

namespace statustest {

struct ShownBox {
  QMessageBox::Icon icon;
  QString text;
  QString caption;
  QMessageBox::StandardButtons buttons;
};

class ScriptedDialogs final : public ui::PageDialogs {
 public:
  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon icon, const QString& text, const QString& caption,
                                      QMessageBox::StandardButtons buttons) override {
    boxes.push_back({icon, text, caption, buttons});
    if (during) {
      auto f = std::move(during);
      during = {};
      f();  // as if it happened while the box was open
    }
    if (answers.empty()) return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    const QMessageBox::StandardButton a = answers.front();
    answers.pop_front();
    return a;
  }
  QString SaveFileName(QWidget*, const QString& defaultName, const QString& filter, const QString& suffix) override {
    asked.push_back({defaultName, filter, suffix});
    return savePath;
  }
  void ShowInFolder(const QString& path) override { shownInFolder.push_back(path); }

  std::vector<ShownBox> boxes;
  std::deque<QMessageBox::StandardButton> answers;  // none left: OK, else Yes
  std::function<void()> during;                     // runs inside the next box
  QString savePath;                                 // empty: the save dialog is cancelled
  struct SaveQuestion {
    QString defaultName, filter, suffix;
  };
  std::vector<SaveQuestion> asked;
  std::vector<QString> shownInFolder;
};

// The command a request report carries (short, write or read request), or 0.
inline std::uint8_t CommandOf(const sim::Report& r) {
  if (r[0] != dev::kShortCommandId && r[0] != dev::kWriteRequestId && r[0] != dev::kReadRequestId) return 0;
  return r[5] < r[0] ? r[r[5]] : 0;
}

struct PagesFixture {
  // series: the simulated frames, all present at start-up.
  explicit PagesFixture(const char* series = "R7A2") : frames(series, &clock), source(frames) {
    for (std::size_t i = 0; i < frames.Count(); ++i) {
      source.present.push_back(i);
      frame(i).m_state.recordRequests = true;
    }
    table = ui::EmptyTabPageTable();
    status = new ui::CDlgStatue(clock, &dialogs);
    about = new ui::CDlgAbout(&dialogs);
    table[ui::kRowStatus].page = status;
    table[ui::kRowAbout].page = about;
  }
  ~PagesFixture() {
    if (!dlg) {
      delete status;
      delete about;
    }
    dlg.reset();
    QCoreApplication::processEvents();
  }

  // Builds the dialog with the Status (tab 0) and About (tab 1) pages.
  void Start(std::uint16_t lang = 0x409, std::uint8_t tabMask = 0x30) {
    ui::DeviceSources sources;
    sources.interfaces = &source;
    sources.portFactory = [this](const std::filesystem::path& node) { return frames.Connect(node); };
    sources.sleeper = &clock;
    ui::BuildOptions options;
    options.tabMask = tabMask;
    dlg = std::make_unique<ui::CPelmorixPanelDlg>(table, options, nullptr, clock, lang, sources);
    QCoreApplication::processEvents();
  }

  sim::SimulatedFrame& frame(std::size_t i = 0) { return *frames.Frame(i).frame; }
  void SetConfig(std::size_t i, const dev::DevConfig& cfg) {
    std::vector<std::uint8_t>& image = frame(i).m_state.configImage;
    image.resize(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
    dev::EncodeDevConfig(cfg, image.data());
  }
  // The record the frame holds now.
  std::unique_ptr<dev::DevConfig> Config(std::size_t i = 0) {
    auto cfg = std::make_unique<dev::DevConfig>();
    const std::vector<std::uint8_t>& image = frame(i).m_state.configImage;
    if (dev::DecodeDevConfig(image.data(), image.size(), cfg.get()) <= 0) return nullptr;
    return cfg;
  }
  // How many requests of `command` (and, for a non-zero kind, of that request kind) frame i received.
  std::size_t Requests(std::size_t i, std::uint8_t command, std::uint8_t kind = 0) {
    std::size_t n = 0;
    for (const sim::Report& r : frame(i).m_log.requests)
      n += CommandOf(r) == command && (kind == 0 || r[0] == kind) ? 1 : 0;
    return n;
  }
  std::size_t ConfigWrites(std::size_t i = 0) { return Requests(i, dev::CmdDevConfig, dev::kWriteRequestId); }
  void ClearLogs() {
    for (std::size_t i = 0; i < frames.Count(); ++i) frame(i).m_log = {};
    dialogs.boxes.clear();
  }
  void SelectTab(int index) {
    qobject_cast<QTabWidget*>(ui::FindControl(dlg.get(), ui::kIdTab))->setCurrentIndex(index);
    QCoreApplication::processEvents();
  }
  std::shared_ptr<ui::TouchDevice> Entry(std::size_t i) { return dlg->Devices().Devices().Find(frames.Path(i)); }
  bool Remove(std::size_t i) {
    const bool listed = Entry(i) != nullptr;
    dlg->Devices().OnDeviceChange({ui::DeviceChange::Removal, frames.Path(i), {}});
    return listed && Entry(i) == nullptr;
  }
  // Types a text into the command field as a user would, all at once.
  void Type(const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(ui::FindControl(status, ui::CDlgStatue::kIdCommand));
    edit->setText(text);
    QCoreApplication::processEvents();
  }
  QString CommandText() {
    return qobject_cast<QLineEdit*>(ui::FindControl(status, ui::CDlgStatue::kIdCommand))->text();
  }

  testsupport::ManualClock clock{10000};
  simframes::SimulatedFrames frames;
  devlisttest::PresentFrames source;
  ScriptedDialogs dialogs;
  ui::TabPageTable table;
  ui::CDlgStatue* status = nullptr;  // owned by the dialog (or the table until it exists)
  ui::CDlgAbout* about = nullptr;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg;
};

}  // namespace statustest
