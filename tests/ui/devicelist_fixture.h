// The main dialog over simulated frames attached through the device layer:
// frames of simframes::SimulatedFrames opened by HidDevice through the port
// factory, pages that record what they receive, a manual clock for every wait.
#pragma once
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/DeviceMonitor.h"
#include "simframes/SimulatedFrames.h"
#include "support/ManualClock.h"
#include "ui/DeviceList.h"
#include "ui/PelmorixPanelDlg.h"
#include "ui/TabPage.h"

namespace devlisttest {

// Builds the main dialog over simulated hardware, so that a test can plug frames in and out. The
// start-up enumeration reads PresentFrames, and a node is opened through the port factory, which
// wraps the simulated port in a WatchedPort whose shared flag outlives it. What the dialog tells
// its pages lands in RecordingPage::got. A test calls Start before it uses the pages, the combo or
// dlg, and runs the event loop before it looks for posted messages.
class RecordingPage final : public ui::TabPage {
 public:
  explicit RecordingPage(const char* name) : TabPage(name) {}
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> got;
  std::function<void(std::uintptr_t)> onRemoved;  // runs inside WM_DEV_REMOVED

  std::size_t Count(std::uint32_t message) const {
    std::size_t n = 0;
    for (const auto& m : got) n += m.first == message ? 1 : 0;
    return n;
  }

 protected:
  void OnPanelMessage(const ui::PanelEvent& e) override {
    got.emplace_back(e.message(), e.wParam());
    // The message is already in `got` here and the base class has not handled it yet.
    if (e.message() == ui::WM_DEV_REMOVED && onRemoved) onRemoved(e.wParam());
    TabPage::OnPanelMessage(e);
  }
};

// A port that tells when it is closed, around the frame's own.
class WatchedPort final : public dev::ReportPort {
 public:
  WatchedPort(std::unique_ptr<dev::ReportPort> inner, std::shared_ptr<std::atomic<bool>> closed)
      : inner_(std::move(inner)), closed_(std::move(closed)) {}
  // A port that is destroyed without a Close counts as closed too.
  ~WatchedPort() override { closed_->store(true); }
  int Read(std::uint8_t* buf64, std::uint32_t timeoutMs) override { return inner_->Read(buf64, timeoutMs); }
  int Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) override { return inner_->Write(buf64, timeoutMs); }
  void Close() override {
    closed_->store(true);
    inner_->Close();
  }

 private:
  std::unique_ptr<dev::ReportPort> inner_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

// Lists the simulated frames whose numbers are in `present`.
class PresentFrames final : public dev::InterfaceSource {
 public:
  explicit PresentFrames(const simframes::SimulatedFrames& frames) : frames_(frames) {}
  bool ListInterfaces(dev::InterfaceClass cls, std::vector<dev::InterfaceDetail>& out) override {
    if (cls == dev::InterfaceClass::Hid)
      for (std::size_t i : present) out.push_back(frames_.Detail(i));
    return true;
  }
  std::vector<std::size_t> present;

 private:
  const simframes::SimulatedFrames& frames_;
};

struct DeviceListFixture {
  // series: the simulated frames; present: those there at start-up.
  DeviceListFixture(const char* series, std::vector<std::size_t> present)
      : frames(series, &clock), source(frames), table(ui::EmptyTabPageTable()) {
    source.present = std::move(present);
    // The flags go by frame number, not by list row, and are false for a frame that was never
    // opened.
    for (std::size_t i = 0; i < frames.Count(); ++i) closed.push_back(std::make_shared<std::atomic<bool>>(false));
  }

  // Builds the dialog (the start-up enumeration runs here).
  void Start() {
    // Six names, so the table may have at most six rows.
    static const char* names[] = {"p0", "p1", "p2", "p3", "p4", "p5"};
    for (std::size_t i = 0; i < table.size(); ++i) {
      auto* p = new RecordingPage(names[i]);
      pages.push_back(p);
      table[i].page = p;
    }
    ui::DeviceSources sources;
    sources.interfaces = &source;
    sources.portFactory = [this](const std::filesystem::path& node) -> std::unique_ptr<dev::ReportPort> {
      for (std::size_t i = 0; i < frames.Count(); ++i) {
        if (node != frames.Node(i)) continue;
        // A null port is how a failed open looks to the device layer; an unknown node ends the
        // same way below.
        if (refused.count(i) != 0) return nullptr;
        // Cleared on every open, so a frame that was unplugged and comes back does not still read
        // as closed.
        closed[i]->store(false);
        return std::make_unique<WatchedPort>(frames.Connect(node), closed[i]);
      }
      return nullptr;
    };
    sources.sleeper = &clock;
    ui::BuildOptions options;
    options.tabMask = 0x03;  // two pages
    dlg = std::make_unique<ui::CPelmorixPanelDlg>(table, options, nullptr, clock, 0x409, sources);
    // Delivers what the start-up enumeration posted, so a test starts with those messages already
    // in the pages' records.
    QCoreApplication::processEvents();
  }

  RecordingPage* page(std::size_t row) { return static_cast<RecordingPage*>(pages[row].data()); }
  QComboBox* combo() { return dlg->DeviceCombo(); }
  std::vector<QString> Items() {
    std::vector<QString> out;
    for (int i = 0; i < combo()->count(); ++i) out.push_back(combo()->itemText(i));
    return out;
  }
  QString Serial(std::size_t i) {
    return QString::fromLatin1(frames.Frame(i).frame->m_state.info.serialNumber, 15);
  }
  plat::DeviceEvent Event(std::size_t i, plat::DeviceEvent::Kind kind) {
    return plat::DeviceEvent{kind, frames.Path(i), frames.Node(i)};
  }
  void ClearRecords() {
    QCoreApplication::processEvents();
    // The QPointer turns null when its page is deleted, hence the test before the cast.
    for (auto& p : pages)
      if (p) static_cast<RecordingPage*>(p.data())->got.clear();
  }

  // The order of the members matters: `frames` takes the clock's address and `source` refers to
  // `frames`. `dlg` comes last, so it is destroyed first, while the clock, source and frames it
  // works with still exist.
  testsupport::ManualClock clock{10000};
  simframes::SimulatedFrames frames;
  PresentFrames source;
  std::set<std::size_t> refused;  // frames whose node cannot be opened
  std::vector<std::shared_ptr<std::atomic<bool>>> closed;
  ui::TabPageTable table;
  std::vector<QPointer<ui::TabPage>> pages;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg;
};

}  // namespace devlisttest
