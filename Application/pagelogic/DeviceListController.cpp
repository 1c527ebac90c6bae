#include "pagelogic/DeviceListController.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "device/ByteOrder.h"
#include "pagelogic/PanelMessages.h"
#include "pagelogic/Trace.h"

namespace ui {
namespace {
// Arrival reads only the error and message words of the status.
constexpr std::int32_t kArrivalStatusBytes = 8;
}  // namespace

// One arriving interface while it is opened and first read. The worker
// writes the results; the UI thread reads them only after the worker's task
// has come back (the post orders the two).
struct DeviceListController::Arrival {
  std::uint64_t id = 0;
  std::u16string path;  // lower case
  std::filesystem::path node;
  std::unique_ptr<dev::HidDevice> hid;
  std::thread worker;
  // Set by a removal. Relaxed is enough: the removal marks the device after
  // setting it, and an Open that clears that mark acquires it.
  std::atomic<bool> cancelled{false};
  bool finished = false;  // UI thread: the work is done, the worker joined

  bool opened = false;
  dev::DevResult infoResult = dev::ResNotOpen;
  dev::DevInfo info{};
  dev::DevResult statusResult = dev::ResNotOpen;
  dev::DevStatus status{};

  bool Cancelled() const { return cancelled.load(std::memory_order_relaxed); }

  // Open, pauses and the first reads; on the worker, or inline at start-up.
  void Probe(dev::Sleeper& sleeper) {
    sleeper.SleepMs(kOpenPauseMs);
    if (Cancelled()) return;
    std::u16string lower = path;  // already lower case: stays as it is
    opened = hid->Open(node, lower.data()) == 0;
    // A removal during the open had its mark cleared by it: seen here instead.
    if (!opened || Cancelled()) return;
    sleeper.SleepMs(kInfoPauseMs);
    if (Cancelled()) return;
    infoResult = hid->GetDevInfo(info);
    if (infoResult != dev::ResOk || Cancelled()) return;
    hid->BeginTransfer(static_cast<std::int32_t>(dev::kDevStatusSize));
    std::int32_t size = kArrivalStatusBytes;
    statusResult = hid->GetDevStatus(&status, size);
  }

  // Stops the work: the running command ends before its next packet, and
  // nothing more is written to the frame.
  void Cancel() {
    cancelled.store(true, std::memory_order_relaxed);
    hid->MarkRemoved();
  }
};

DeviceListController::DeviceListController(const DeviceListSources& sources, DeviceListListener& listener, Poster post)
    : sources_(sources), listener_(listener), post_(std::move(post)), token_(std::make_shared<Token>(Token{this})) {
  if (sources_.clock == nullptr) sources_.clock = &dev::SystemClock();
  if (sources_.sleeper == nullptr) sources_.sleeper = &dev::SystemSleeper();
}

DeviceListController::~DeviceListController() { CloseAll(); }

DeviceListController::Entry DeviceListController::Item(std::size_t item) const {
  const std::vector<Entry>& e = list_.Entries();  // newest first
  return item < e.size() ? e[e.size() - 1 - item] : nullptr;
}

int DeviceListController::ItemOfPath(std::u16string_view path) const {
  for (std::size_t i = 0; i < Count(); ++i)
    if (SamePath(Item(i)->m_path, path)) return static_cast<int>(i);
  return -1;
}

int DeviceListController::SelectedItem() const {
  const Entry selected = Selected();
  for (std::size_t i = 0; selected && i < Count(); ++i)
    if (Item(i) == selected) return static_cast<int>(i);
  return -1;
}

DeviceListController::Entry DeviceListController::Selected() const {
  const std::lock_guard<std::mutex> lock(selectedLock_);
  return selected_;
}

void DeviceListController::SetSelected(const Entry& entry) {
  const std::lock_guard<std::mutex> lock(selectedLock_);
  selected_ = entry;
}

void DeviceListController::AddPresentDevices() {
  dev::InterfaceList present = dev::EnumDeviceInterfaces({}, sources_.interfaces, dev::InterfaceClass::Hid);
  present = dev::EnumDeviceInterfaces(std::move(present), sources_.interfaces, dev::InterfaceClass::DriverTouch);
  for (const dev::InterfaceEntry& e : present) {
    const std::unique_ptr<Arrival> a = MakeArrival(e.path, e.node);
    if (!a) continue;
    a->Probe(*sources_.sleeper);
    Commit(*a, /*arrived=*/false);
  }
  if (Count() == 0) {
    SetSelected(nullptr);
    listener_.OnStatus(kIdNoDevice, kStatusError, kStatusSteady);
  } else {
    SetSelected(Item(0));
  }
}

void DeviceListController::OnDeviceChange(DeviceChange change) {
  changes_.push_back(std::move(change));
  Pump();
}

void DeviceListController::OnDeviceChanges(std::vector<DeviceChange> changes) {
  for (DeviceChange& c : changes) changes_.push_back(std::move(c));
  Pump();
}

void DeviceListController::Select(int item) {
  SetSelected(item >= 0 ? Item(static_cast<std::size_t>(item)) : nullptr);
  listener_.OnDevicesChanged();
}

void DeviceListController::Pump() {
  // A page's removal handler may run a nested loop that brings us here again:
  // the outer call handles what came in meanwhile, after what came before it.
  if (pumping_) return;
  pumping_ = true;
  for (;;) {
    if (!changes_.empty()) {
      const DeviceChange c = std::move(changes_.front());
      changes_.pop_front();
      if (c.kind == DeviceChange::Arrival) {
        if (std::unique_ptr<Arrival> a = MakeArrival(c.path, c.node)) {
          StartWorker(*a);
          arrivals_.push_back(std::move(a));
        }
      } else {
        Remove(c.path);
      }
      continue;
    }
    // An arrival done early waits for every earlier one.
    if (!arrivals_.empty() && arrivals_.front()->finished) {
      const std::unique_ptr<Arrival> a = std::move(arrivals_.front());
      arrivals_.pop_front();
      Commit(*a, /*arrived=*/true);
      continue;
    }
    break;
  }
  pumping_ = false;
}

std::unique_ptr<DeviceListController::Arrival> DeviceListController::MakeArrival(const std::u16string& path,
                                                                                 const std::filesystem::path& node) {
  if (list_.Find(path)) return nullptr;
  for (const std::unique_ptr<Arrival>& a : arrivals_)
    if (SamePath(a->path, path)) return nullptr;
  std::u16string lower = path;
  const dev::InterfaceKind kind = dev::ClassifyInterfacePath(lower.data());
  if (kind != dev::IfaceHidCommand && kind != dev::IfaceBulkCommand) return nullptr;

  auto a = std::make_unique<Arrival>();
  a->id = nextArrivalId_++;
  a->path = std::move(lower);
  a->node = node;
  a->hid = std::make_unique<dev::HidDevice>(*sources_.clock, *sources_.sleeper);
  a->hid->SetPortFactory(sources_.portFactory);
  return a;
}

void DeviceListController::StartWorker(Arrival& a) {
  // The worker posts its end and returns; it never waits for the UI thread.
  a.worker = std::thread(
      [&a, sleeper = sources_.sleeper, post = post_, token = std::weak_ptr<Token>(token_), id = a.id] {
        a.Probe(*sleeper);
        post([token, id] {
          if (const std::shared_ptr<Token> t = token.lock()) t->self->OnArrivalDone(id);
        });
      });
}

void DeviceListController::OnArrivalDone(std::uint64_t id) {
  const auto same = [id](const std::unique_ptr<Arrival>& a) { return a->id == id; };
  if (const auto it = std::find_if(arrivals_.begin(), arrivals_.end(), same); it != arrivals_.end()) {
    (*it)->worker.join();
    (*it)->finished = true;
    Pump();
    return;
  }
  if (const auto it = std::find_if(draining_.begin(), draining_.end(), same); it != draining_.end()) {
    (*it)->worker.join();
    (*it)->hid->Close();
    draining_.erase(it);
  }
}

void DeviceListController::Commit(Arrival& a, bool arrived) {
  if (!a.opened) return AddFailed(a, DeviceOpenFailed);
  if (a.infoResult != dev::ResOk) return AddFailed(a, DeviceOpened);

  auto entry = std::make_shared<TouchDevice>();
  entry->m_state = DeviceOpened;
  entry->m_path = a.path;
  FillFromDevInfo(*entry, a.info);
  entry->m_pHidDevice = std::move(a.hid);
  list_.Insert(entry);
  Trace("---Add TouchDevice");
  SetSelected(entry);
  listener_.OnEntryAdded(entry);
  listener_.OnDevicesChanged();
  if (a.statusResult == dev::ResOk) {
    if (dev::LoadField(a.status, &dev::DevStatus::errorBits) != 0) listener_.OnStatus(kIdDeviceErrors, kStatusError, 0);
    else listener_.OnStatus(kIdNewDevice, kStatusInfo, kStatusSteady);
  }
  if (arrived) listener_.OnDeviceArrived();
}

void DeviceListController::AddFailed(Arrival& a, std::uint8_t state) {
  // A '?' entry that stays, not selected, until its interface goes.
  auto entry = std::make_shared<TouchDevice>();
  entry->m_state = state;
  entry->m_path = a.path;
  MarkUnreadable(*entry);
  entry->m_pHidDevice = std::move(a.hid);
  list_.Insert(entry);
  listener_.OnEntryAdded(entry);
  listener_.OnDevicesChanged();
  listener_.OnStatus(kIdOpenFailed, kStatusError, 0);
}

void DeviceListController::CancelArrival(std::u16string_view path) {
  const auto it = std::find_if(arrivals_.begin(), arrivals_.end(),
                               [path](const std::unique_ptr<Arrival>& a) { return SamePath(a->path, path); });
  if (it == arrivals_.end()) return;
  std::unique_ptr<Arrival> a = std::move(*it);
  arrivals_.erase(it);
  if (a->finished) {
    a->hid->Close();
    return;
  }
  // Out of the order at once, so later arrivals need not wait for its worker.
  a->Cancel();
  draining_.push_back(std::move(a));
}

void DeviceListController::Remove(const std::u16string& path) {
  CancelArrival(path);
  const int item = ItemOfPath(path);
  const Entry entry = list_.Unlink(path);
  if (entry) {
    const bool moved = Count() == 0 || entry == Selected();
    if (moved) SetSelected(Count() == 0 ? nullptr : Item(Count() - 1));
    listener_.OnEntryRemoved(static_cast<std::size_t>(item));
    if (moved) listener_.OnDevicesChanged();
    entry->m_state = DeviceRemoving;
    // Only this entry's transfer stops; another one sharing its index goes on.
    if (entry->m_pHidDevice) entry->m_pHidDevice->MarkRemoved();
    // A page handler that waits may let another removal run inside this one.
    const Entry outer = removing_;
    removing_ = entry;
    listener_.OnRemoving(entry);
    removing_ = outer;
  }
  // Also after a removal of an interface that never became an entry.
  if (Count() == 0) listener_.OnStatus(kIdNoDevice, kStatusError, kStatusSteady);
  if (!entry) return;
  Trace("---Remove TouchDevice");
  if (entry->m_pHidDevice) entry->m_pHidDevice->Close();
}

void DeviceListController::CloseAll() {
  for (std::unique_ptr<Arrival>& a : arrivals_) draining_.push_back(std::move(a));
  arrivals_.clear();
  for (std::unique_ptr<Arrival>& a : draining_) {
    if (a->worker.joinable()) {
      a->Cancel();
      a->worker.join();
    }
    a->hid->Close();
  }
  draining_.clear();
  SetSelected(nullptr);
  for (const Entry& e : list_.TakeAll())
    if (e->m_state != DeviceRemoving && e->m_pHidDevice) e->m_pHidDevice->Close();
}

}  // namespace ui
