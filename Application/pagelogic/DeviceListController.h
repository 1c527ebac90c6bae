// The device list's policy, apart from any window: the entries and the
// selection, what an arriving frame is asked before it is listed, the
// removal protocol, and the order in which the pages hear of it. The main
// dialog shows the list in its combo box and passes the messages on.
//
// An arriving frame is opened and first read (the pauses, the device
// information, the status) on a worker thread of its own, so the window
// never waits for a frame; its entry is made on the UI thread when that work
// is done, after the entries of every earlier arrival. A removal while the
// work runs cancels it and no entry is ever made.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/Clock.h"
#include "device/Discovery.h"
#include "device/HidDevice.h"
#include "pagelogic/TouchDevice.h"

namespace ui {

// Where the frames come from. Left empty: none present, every open fails;
// no clock or sleeper: the system's.
struct DeviceListSources {
  dev::InterfaceSource* interfaces = nullptr;  // the interfaces present at start-up
  dev::PortFactory portFactory;                // what a device opens its node with
  dev::Clock* clock = nullptr;                 // the devices' time-outs
  dev::Sleeper* sleeper = nullptr;             // the pauses of adding a frame, and the devices' own
};

// An arrival or removal notification of a frame interface.
struct DeviceChange {
  enum Kind : std::uint8_t { Arrival, Removal };
  Kind kind = Arrival;
  std::u16string path;         // the interface path, in any case
  std::filesystem::path node;  // what an arrival opens
};

// What the controller tells the shell, always on the UI thread, in the order
// the pages must hear it.
class DeviceListListener {
 public:
  using Entry = std::shared_ptr<TouchDevice>;
  virtual ~DeviceListListener() = default;

  // The view: `entry` was appended as the last item, or item `item` was
  // taken out; the selection (SelectedItem) may have moved with it.
  virtual void OnEntryAdded(const Entry& entry) = 0;
  virtual void OnEntryRemoved(std::size_t item) = 0;
  // WM_DEV_CHANGED to every page, posted.
  virtual void OnDevicesChanged() = 0;
  // WM_DEV_ARRIVED to every page, posted.
  virtual void OnDeviceArrived() = 0;
  // WM_DEV_REMOVED with the entry's index to every page, sent: returns once
  // every page has let go of the entry. The device is closed after it.
  virtual void OnRemoving(const Entry& entry) = 0;
  // WM_SHOW_STATUS to the main dialog.
  virtual void OnStatus(std::uint32_t stringId, std::uint8_t severity, std::intptr_t lParam) = 0;
};

class DeviceListController {
 public:
  using Entry = std::shared_ptr<TouchDevice>;
  using Task = std::function<void()>;
  // Runs a task later on the UI thread. Called from worker threads; must not
  // wait for the UI thread.
  using Poster = std::function<void(Task)>;

  static constexpr std::uint32_t kIdNoDevice = 159;
  static constexpr std::uint32_t kIdNewDevice = 210;
  static constexpr std::uint32_t kIdOpenFailed = 262;
  static constexpr std::uint32_t kIdDeviceErrors = 266;
  // Pauses before opening a new interface and before its first request.
  static constexpr std::uint32_t kOpenPauseMs = 30;
  static constexpr std::uint32_t kInfoPauseMs = 200;

  // UI thread for everything below unless said otherwise.
  DeviceListController(const DeviceListSources& sources, DeviceListListener& listener, Poster post);
  DeviceListController(const DeviceListController&) = delete;
  DeviceListController& operator=(const DeviceListController&) = delete;
  // CloseAll.
  ~DeviceListController();

  // Start-up: the interfaces present are added one after another on this
  // thread (the window is not shown yet), with no WM_DEV_ARRIVED; then item 0
  // is selected, or "No Device Found" is reported.
  void AddPresentDevices();
  // An arrival or removal. Changes are handled in the order given, also those
  // given while a page's removal handler runs a nested loop.
  void OnDeviceChange(DeviceChange change);
  // Changes read together, in order: all of them come before any change given
  // while the first ones are handled.
  void OnDeviceChanges(std::vector<DeviceChange> changes);
  // The user picked item `item` (-1: none): it is the selection, and the
  // pages are told.
  void Select(int item);
  // Cancels the arrivals under way and waits for their workers, then closes
  // every entry's device (but one being removed) and empties the list.
  void CloseAll();

  // The list as the combo box shows it: item 0 is the oldest entry.
  std::size_t Count() const { return list_.Size(); }
  Entry Item(std::size_t item) const;  // none beyond Count
  // The item whose entry has this path (without regard to case), or -1.
  int ItemOfPath(std::u16string_view path) const;
  // The selected item, -1 for none.
  int SelectedItem() const;
  // The selected entry, or none. Any thread.
  Entry Selected() const;
  // The entries, newest first, with the running index counter.
  const TouchDeviceList& Devices() const { return list_; }
  // While OnRemoving runs: the entry that goes (pages tell their own from it
  // by m_id, which never repeats); else none.
  const Entry& Removing() const { return removing_; }
  // Arrivals whose entry is not made yet (cancelled ones not counted).
  std::size_t PendingArrivals() const { return arrivals_.size(); }

 private:
  struct Arrival;
  struct Token {
    DeviceListController* self;
  };

  // An arrival worth opening, or none (known path, or not a command interface).
  std::unique_ptr<Arrival> MakeArrival(const std::u16string& path, const std::filesystem::path& node);
  void StartWorker(Arrival& a);
  void OnArrivalDone(std::uint64_t id);
  // Handles the queued changes and makes the entries of finished arrivals,
  // oldest first; a nested call leaves the work to the outer one.
  void Pump();
  void Commit(Arrival& a, bool arrived);
  void AddFailed(Arrival& a, std::uint8_t state);
  void Remove(const std::u16string& path);
  void CancelArrival(std::u16string_view path);
  void SetSelected(const Entry& entry);

  DeviceListSources sources_;
  DeviceListListener& listener_;
  Poster post_;
  std::shared_ptr<Token> token_;  // what a late task finds gone once the controller is

  TouchDeviceList list_;
  mutable std::mutex selectedLock_;
  Entry selected_;
  Entry removing_;

  std::deque<DeviceChange> changes_;
  bool pumping_ = false;
  std::deque<std::unique_ptr<Arrival>> arrivals_;   // in arrival order
  std::vector<std::unique_ptr<Arrival>> draining_;  // cancelled, their workers not yet ended
  std::uint64_t nextArrivalId_ = 1;
};

}  // namespace ui
