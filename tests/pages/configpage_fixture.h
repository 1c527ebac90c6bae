// The main dialog with the Configuration page over simulated frames, the
// status codes the page posts, and a way to act while a modal dialog runs.
#pragma once
#include <QTest>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "pagelogic/PageTestSupport.h"
#include "pages/ConfigurationPage.h"
#include "shell/Controls.h"
#include "shell/DlgProgress.h"
#include "shell/PelmorixPanelDlg.h"
#include "shell/devicelist_fixture.h"
#include "support/ManualClock.h"

namespace pagetest {

// Keeps every WM_SHOW_STATUS the main dialog receives.
class StatusRecorder final : public QObject {
 public:
  std::vector<std::uintptr_t> codes;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (const auto* e = dynamic_cast<const ui::PanelEvent*>(event); e && e->message() == ui::WM_SHOW_STATUS)
      codes.push_back(e->wParam());
    return false;
  }
};

// Handles events until `done` holds (at most 10 s); whether it did.
inline bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct PageFixture {
  // series: the simulated frames; present: those there at start-up.
  PageFixture(const char* series, std::vector<std::size_t> present, std::uint16_t langId = ui::kLangEnglishUs)
      : frames(series, &clock), source(frames), table(ui::EmptyTabPageTable()) {
    source.present = std::move(present);
    page = new config::CDlgSettings(sleeper, FixedStamp);
    table[ui::kRowConfiguration].page = page;
    ui::DeviceSources sources;
    sources.interfaces = &source;
    sources.portFactory = [this](const std::filesystem::path& node) { return frames.Connect(node); };
    sources.sleeper = &clock;
    ui::BuildOptions options;
    options.tabMask = 0x08;  // this page only
    dlg = std::make_unique<ui::CPelmorixPanelDlg>(table, options, nullptr, clock, langId, sources);
    dlg->installEventFilter(&statuses);
    QCoreApplication::processEvents();
    statuses.codes.clear();  // the dialog's own start-up texts
  }
  ~PageFixture() {
    dlg.reset();
    for (std::size_t i = 0; i < frames.Count(); ++i) Frame(i).m_state.onRequest = nullptr;
  }

  sim::SimulatedFrame& Frame(std::size_t i) { return *frames.Frame(i).frame; }
  dev::DevConfig Stored(std::size_t i) { return Decoded(Frame(i).m_state.configImage); }
  // Selects the item of the frame of this series letter; its entry.
  std::shared_ptr<ui::TouchDevice> Select(char letter) {
    QComboBox* combo = dlg->DeviceCombo();
    for (int i = 0; i < combo->count(); ++i) {
      if (ui::DeviceOfItem(combo, i)->m_seriesLetter != letter) continue;
      combo->setCurrentIndex(i);
      return ui::DeviceOfItem(combo, i);
    }
    return nullptr;
  }
  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(ui::FindControl(page, id)); }
  // A plug-in is opened and first read on a worker; this waits until its entry is made.
  void Plug(std::size_t i) {
    dlg->OnDeviceChange({plat::DeviceEvent::Arrival, frames.Path(i), frames.Node(i)});
    EXPECT_TRUE(QTest::qWaitFor([this] { return dlg->Devices().PendingArrivals() == 0; }, 10000));
  }
  void Unplug(std::size_t i) { dlg->OnDeviceChange({plat::DeviceEvent::Removal, frames.Path(i), frames.Node(i)}); }
  // The page's own codes, in order.
  std::vector<std::uintptr_t> PageCodes() {
    QCoreApplication::processEvents();
    std::vector<std::uintptr_t> out;
    for (std::uintptr_t c : statuses.codes) {
      const std::uintptr_t id = c >> 16;
      if (id == 159 || (id >= 232 && id <= 241)) out.push_back(c);
    }
    return out;
  }
  // Clicks the button; `whileModal` runs once inside the progress dialog's
  // loop, when the dialog is up. Nothing is left behind for a later click.
  void ClickRunning(int id, const std::function<void()>& whileModal) {
    QTimer poll;
    poll.setInterval(1);
    bool ran = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (ran || page->Progress() == nullptr || !page->Progress()->isVisible()) return;
      ran = true;
      poll.stop();
      whileModal();
    });
    poll.start();
    Button(id)->click();
  }

  testsupport::ManualClock clock{10000};
  RecordingSleeper sleeper;
  simframes::SimulatedFrames frames;
  devlisttest::PresentFrames source;
  ui::TabPageTable table;
  config::CDlgSettings* page = nullptr;  // the dialog deletes it
  StatusRecorder statuses;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg;
};

}  // namespace pagetest
