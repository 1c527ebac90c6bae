// The device list over simulated frames attached through the device layer:
// frames of simframes::SimulatedFrames opened by HidDevice through the port
// factory, gates that hold a frame's open or its reads, a manual clock for
// every wait. ControllerFixture drives the list without any window, with a
// listener that records what it is told and a queue standing in for the UI
// thread's event loop; DialogFixture builds the main dialog with pages that
// record what they receive.
#pragma once
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pagelogic/DeviceListController.h"
#include "platform/DeviceMonitor.h"
#include "shell/DeviceList.h"
#include "shell/PelmorixPanelDlg.h"
#include "shell/TabPage.h"
#include "simframes/SimulatedFrames.h"
#include "support/ManualClock.h"

namespace devlisttest {

// The bound of every wait for another thread: it only keeps a broken build
// from hanging, no test depends on it.
inline constexpr std::chrono::seconds kBound{10};

// Waits for a condition another thread brings about.
template <typename F>
bool WaitUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Open until closed; a closed gate holds whoever waits at it until it is
// released again (or the bound passes: then Wait is false).
class Gate {
 public:
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    ++waiting_;
    const bool open = cv_.wait_for(lock, kBound, [this] { return open_; });
    --waiting_;
    return open;
  }
  int Waiting() {
    std::lock_guard<std::mutex> lock(mu_);
    return waiting_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
  int waiting_ = 0;
};

// A port that tells when it is closed, and whose reads wait at a gate first,
// around the frame's own.
class WatchedPort final : public dev::ReportPort {
 public:
  WatchedPort(std::unique_ptr<dev::ReportPort> inner, std::shared_ptr<std::atomic<bool>> closed,
              std::shared_ptr<Gate> readGate)
      : inner_(std::move(inner)), closed_(std::move(closed)), readGate_(std::move(readGate)) {}
  ~WatchedPort() override { closed_->store(true); }
  int Read(std::uint8_t* buf64, std::uint32_t timeoutMs) override {
    if (!readGate_->Wait()) return -1;  // no answer
    return inner_->Read(buf64, timeoutMs);
  }
  int Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) override { return inner_->Write(buf64, timeoutMs); }
  void Close() override {
    closed_->store(true);
    inner_->Close();
  }

 private:
  std::unique_ptr<dev::ReportPort> inner_;
  std::shared_ptr<std::atomic<bool>> closed_;
  std::shared_ptr<Gate> readGate_;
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

// The frames and what the list opens them with.
struct FrameRig {
  // series: the simulated frames; present: those there at start-up.
  FrameRig(const char* series, std::vector<std::size_t> present) : frames(series, &clock, &clock), source(frames) {
    source.present = std::move(present);
    for (std::size_t i = 0; i < frames.Count(); ++i) {
      closed.push_back(std::make_shared<std::atomic<bool>>(true));
      opens.push_back(std::make_shared<Gate>());
      reads.push_back(std::make_shared<Gate>());
      requests.push_back(std::make_shared<std::atomic<std::size_t>>(0));
      frames.Frame(i).frame->m_state.onRequest = [n = requests.back()](const sim::Report&) { ++*n; };
    }
  }
  FrameRig(const FrameRig&) = delete;
  FrameRig& operator=(const FrameRig&) = delete;
  ~FrameRig() { ReleaseAll(); }

  void ReleaseAll() {
    for (auto& g : opens) g->Release();
    for (auto& g : reads) g->Release();
  }

  ui::DeviceListSources Sources() {
    ui::DeviceListSources s;
    s.interfaces = &source;
    // Runs on the arrival's worker (the UI thread at start-up).
    s.portFactory = [this](const std::filesystem::path& node) -> std::unique_ptr<dev::ReportPort> {
      for (std::size_t i = 0; i < frames.Count(); ++i) {
        if (node != frames.Node(i)) continue;
        if (!opens[i]->Wait() || refused.count(i) != 0) return nullptr;
        auto port = frames.Connect(node);
        if (!port) return nullptr;  // away after a restart
        closed[i]->store(false);
        return std::make_unique<WatchedPort>(std::move(port), closed[i], reads[i]);
      }
      return nullptr;
    };
    s.clock = &clock;
    s.sleeper = &clock;
    return s;
  }

  std::string Serial(std::size_t i) const { return std::string(frames.Frame(i).frame->m_state.info.serialNumber, 15); }
  ui::DeviceChange Arrival(std::size_t i) const { return {ui::DeviceChange::Arrival, frames.Path(i), frames.Node(i)}; }
  ui::DeviceChange Removal(std::size_t i) const { return {ui::DeviceChange::Removal, frames.Path(i), {}}; }
  // Reports frame i has received.
  std::size_t Requests(std::size_t i) const { return requests[i]->load(); }

  testsupport::ManualClock clock{10000};
  simframes::SimulatedFrames frames;
  PresentFrames source;
  std::set<std::size_t> refused;                           // frames whose node cannot be opened; set before they arrive
  std::vector<std::shared_ptr<std::atomic<bool>>> closed;  // no port of the frame is open
  std::vector<std::shared_ptr<Gate>> opens;                // held: the frame's open waits
  std::vector<std::shared_ptr<Gate>> reads;                // held: the frame does not answer
  std::vector<std::shared_ptr<std::atomic<std::size_t>>> requests;
};

inline std::string Utf8(const char16_t* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// Records every call, in order, as one line each.
class RecordingListener final : public ui::DeviceListListener {
 public:
  std::vector<std::string> log;
  std::function<void(const Entry&)> onRemoving;  // runs inside OnRemoving

  void OnEntryAdded(const Entry& e) override { log.push_back("added " + Utf8(e->m_serialNo)); }
  void OnEntryRemoved(std::size_t item) override { log.push_back("removed item " + std::to_string(item)); }
  void OnDevicesChanged() override { log.push_back("changed"); }
  void OnDeviceArrived() override { log.push_back("arrived"); }
  void OnRemoving(const Entry& e) override {
    log.push_back("removing " + std::to_string(e->m_index));
    if (onRemoving) onRemoving(e);
  }
  void OnStatus(std::uint32_t id, std::uint8_t severity, std::intptr_t lParam) override {
    log.push_back("status " + std::to_string(id) + " " + std::to_string(severity) + " " + std::to_string(lParam));
  }
};

// What the workers hand to the UI thread, run when the test says.
class TaskQueue {
 public:
  void Post(ui::DeviceListController::Task task) {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.push_back(std::move(task));
  }
  std::size_t RunPosted() {
    std::vector<ui::DeviceListController::Task> now;
    {
      std::lock_guard<std::mutex> lock(mu_);
      now.swap(tasks_);
    }
    for (auto& t : now) t();
    ran_ += now.size();
    return now.size();
  }
  std::size_t Ran() const { return ran_; }

 private:
  std::mutex mu_;
  std::vector<ui::DeviceListController::Task> tasks_;
  std::size_t ran_ = 0;
};

struct ControllerFixture : FrameRig {
  using FrameRig::FrameRig;
  ~ControllerFixture() {
    ReleaseAll();
    list.reset();
  }

  // Makes the list and adds the frames present.
  void Start() {
    list = std::make_unique<ui::DeviceListController>(
        Sources(), listener, [this](ui::DeviceListController::Task t) { tasks.Post(std::move(t)); });
    list->AddPresentDevices();
  }
  // Runs what the workers post until `done` holds.
  template <typename F>
  bool RunUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      tasks.RunPosted();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
  }
  // Every arrival under way has its entry.
  bool Settle() {
    return RunUntil([this] { return list->PendingArrivals() == 0; });
  }
  // Arrives and waits for the entry.
  void Arrive(std::size_t i) {
    list->OnDeviceChange(Arrival(i));
    Settle();
  }
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list->Count(); ++i) out.push_back(Utf8(list->Item(i)->m_serialNo));
    return out;
  }
  std::vector<std::string> TakeLog() { return std::exchange(listener.log, {}); }

  RecordingListener listener;
  TaskQueue tasks;
  std::unique_ptr<ui::DeviceListController> list;
};

// ---- The main dialog ----

class RecordingPage final : public ui::TabPage {
 public:
  explicit RecordingPage(const char* name) : TabPage(name) {}
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> got;
  std::function<void(std::uintptr_t)> onRemoved;  // runs inside WM_DEV_REMOVED

 protected:
  void OnPanelMessage(const ui::PanelEvent& e) override {
    got.emplace_back(e.message(), e.wParam());
    if (e.message() == ui::WM_DEV_REMOVED && onRemoved) onRemoved(e.wParam());
    TabPage::OnPanelMessage(e);
  }
};

struct DialogFixture : FrameRig {
  using FrameRig::FrameRig;
  ~DialogFixture() {
    ReleaseAll();
    dlg.reset();
  }

  // Builds the dialog (the start-up enumeration runs here).
  void Start() {
    static const char* names[] = {"p0", "p1", "p2", "p3", "p4", "p5"};
    for (std::size_t i = 0; i < table.size(); ++i) {
      auto* p = new RecordingPage(names[i]);
      pages.push_back(p);
      table[i].page = p;
    }
    ui::DeviceSources sources;
    static_cast<ui::DeviceListSources&>(sources) = Sources();
    ui::BuildOptions options;
    options.tabMask = 0x03;  // two pages
    dlg = std::make_unique<ui::CPelmorixPanelDlg>(table, options, nullptr, clock, 0x409, sources);
    QCoreApplication::processEvents();
  }

  RecordingPage* page(std::size_t row) { return static_cast<RecordingPage*>(pages[row].data()); }
  QComboBox* combo() { return dlg->DeviceCombo(); }
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (int i = 0; i < combo()->count(); ++i) out.push_back(combo()->itemText(i).toStdString());
    return out;
  }
  plat::DeviceEvent Event(std::size_t i, plat::DeviceEvent::Kind kind) {
    return plat::DeviceEvent{kind, frames.Path(i), frames.Node(i)};
  }
  void ClearRecords() {
    QCoreApplication::processEvents();
    for (auto& p : pages)
      if (p) static_cast<RecordingPage*>(p.data())->got.clear();
  }

  ui::TabPageTable table = ui::EmptyTabPageTable();
  std::vector<QPointer<ui::TabPage>> pages;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg;
};

}  // namespace devlisttest
