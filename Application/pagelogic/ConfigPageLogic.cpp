/*
 * Runs the configuration page's work: it reads a frame's record for export or saving, and writes a
 * record to one frame or, in a batch, to each frame that arrives. StartImport fixes the source,
 * memory or file, and starts a loop thread; for each device that thread takes the page lock and
 * starts a worker that prepares, stamps and writes the record while the loop reports percentages.
 * All of these share record_. The arrival queue, the list of devices already taken and the
 * continue flag belong to arrivalsLock_, and StopImport has to come before joining a batch loop,
 * which otherwise waits for arrivals.
 */
#include "pagelogic/ConfigPageLogic.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "config/ConfigFile.h"
#include "device/ByteOrder.h"
#include "device/HidDevice.h"
#include "device/Utilities.h"
#include "pagelogic/PanelMessages.h"
#include "pagelogic/ProgressModel.h"
#include "strings/StringTables.h"

namespace config {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// One unit less than the field holds, so a zero unit always ends the name.
constexpr std::size_t kMaxEditorUnits = dev::kNameUnits - 1;

// Clears the flag on every way out of the worker, so the loop never waits on
// a worker that has ended.
class RunningFlag {
 public:
  explicit RunningFlag(std::atomic<bool>& flag) : flag_(flag) {}
  ~RunningFlag() { flag_.store(false, kRelaxed); }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// Before a write: the counters start again, but a frame in removal stays
// cancelled.
void ResetTransfer(dev::HidDevice& hid) { hid.BeginTransfer(hid.Progress().total); }

// Worker threads read the string table into their own buffer.
std::u16string LangText(std::uint32_t id) {
  char16_t buf[ui::kSharedTextChars] = {};
  std::size_t len = 0;
  // A failed load gives an empty text, in which EditorNameFrom finds no version, so the stamp then
  // carries the fallback name.
  if (!ui::LoadLangString(id, buf, ui::kSharedTextChars, &len)) return {};
  return std::u16string(buf, len);
}

}  // namespace

// Keeps everything from the first "V7." to the end of the text: "Panel V7.1.2" becomes
// "Settings_V7.1.2_WIN". A text without it gives the fallback unchanged. A name that is too long
// is cut at the end, so "_WIN" goes first.
std::u16string EditorNameFrom(std::u16string_view versionText, std::u16string_view fallback) {
  const std::size_t at = versionText.find(u"V7.");
  std::u16string name = at == std::u16string_view::npos
                            ? std::u16string(fallback)
                            : u"Settings_" + std::u16string(versionText.substr(at)) + u"_WIN";
  if (name.size() > kMaxEditorUnits) {
    std::size_t n = kMaxEditorUnits;
    if (name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;  // no half of a pair
    name.resize(n);
  }
  return name;
}

// Clears the whole field first, so a shorter name leaves no tail of the previous one behind. The
// units are stored through the byte-order helpers rather than copied as char16_t.
void StampRecord(dev::DevConfig& cfg, std::u16string_view editor, std::uint32_t date, std::uint32_t time) {
  auto* field = reinterpret_cast<std::uint8_t*>(&cfg) + offsetof(dev::DevConfig, Editor);
  std::memset(field, 0, sizeof cfg.Editor);
  const std::size_t n = std::min(editor.size(), kMaxEditorUnits);
  for (std::size_t i = 0; i < n; ++i) dev::StoreU16(field + 2 * i, editor[i]);
  dev::StoreField(cfg, &dev::DevConfig::Date, date);
  dev::StoreField(cfg, &dev::DevConfig::Time, time);
}

ConfigPageLogic::ConfigPageLogic(dev::Sleeper& sleeper, dev::FileReplacer replace, dev::FileReader read,
                                 StampClock stamp)
    : sleeper_(sleeper),
      replace_(replace),
      read_(read),
      stamp_(stamp ? std::move(stamp) : StampClock([](std::uint32_t* date) { return dev::GetDateTimeStamp(date); })),
      record_(std::make_unique<dev::DevConfig>()) {
  std::memset(record_.get(), 0, sizeof *record_);
}

// Stopping first wakes a batch loop that waits for arrivals; without it the join would not return.
// A pass already under way still runs to its end, so the sink must live until then.
ConfigPageLogic::~ConfigPageLogic() {
  StopImport();
  if (loop_.joinable()) loop_.join();
}

namespace {

// The frame's record, read through `run`; none when the read failed.
std::unique_ptr<dev::DevConfig> ReadRecord(dev::HidDevice& hid, const ConfigPageLogic::DeviceStep& run) {
  auto read = std::make_unique<dev::DevConfig>();
  dev::DevResult result = dev::ResOk;
  const std::function<void()> step = [&] { result = hid.GetDevConfig(*read); };
  // The step refers to locals of this function, so a given `run` must have finished it before
  // returning. An empty one means the read happens on the calling thread.
  run ? run(step) : step();
  if (result != dev::ResOk) read.reset();
  return read;
}

}  // namespace

PageStatus ConfigPageLogic::Export(const Entry& device, const DeviceStep& run) {
  if (!device || !device->m_pHidDevice) return {kIdNoDevice, ui::kStatusError};
  // A failed read zeroes its record: it never reaches the one Import writes.
  // Memory then holds no export the user asked for, so none is offered.
  std::unique_ptr<dev::DevConfig> read = ReadRecord(*device->m_pHidDevice, run);
  if (!read) {
    exportHeld_ = false;
    return {kIdExportFailed, ui::kStatusError};
  }
  record_ = std::move(read);
  exportHeld_ = true;
  return {kIdExported, ui::kStatusInfo};
}

// Leaves exportHeld_ alone, so reading for a save does not by itself turn the next import into one
// from memory. On failure record_ keeps its earlier content; `failure` is written only when the
// result is false.
bool ConfigPageLogic::ReadForSave(const Entry& device, PageStatus& failure, const DeviceStep& run) {
  if (!device || !device->m_pHidDevice) {
    failure = {kIdNoDevice, ui::kStatusError};
    return false;
  }
  std::unique_ptr<dev::DevConfig> read = ReadRecord(*device->m_pHidDevice, run);
  if (!read) {
    failure = {kIdExportFailed, ui::kStatusError};
    return false;
  }
  record_ = std::move(read);
  return true;
}

// After a successful save the next import reads the saved file instead of memory. A failed save
// changes neither, so a held export can still be imported or saved again.
PageStatus ConfigPageLogic::SaveTo(const std::filesystem::path& path) {
  if (replace_ == nullptr || !SaveConfigFile(*record_, path, replace_)) return {kIdSaveFailed, ui::kStatusError};
  exportHeld_ = false;
  savedPath_ = path;
  importPath_ = path;
  return {kIdSaved, ui::kStatusInfo};
}

void ConfigPageLogic::ChooseImportFile(const std::filesystem::path& path) {
  exportHeld_ = false;
  importPath_ = path;
}

void ConfigPageLogic::StartImport(bool batch, Entry device, ImportSink& sink) {
  if (loop_.joinable()) loop_.join();  // the last one has ended: its opener joined it
  // Source and path are copied here for the whole loop, so a later choice of file affects only the
  // next import.
  fromMemory_ = exportHeld_;
  passPath_ = importPath_;
  {
    std::lock_guard lock(arrivalsLock_);
    arrivals_.clear();
    written_.clear();
    continue_ = true;
    batch_ = batch;
  }
  // Cleared before the thread exists; done afterwards, it could overwrite the true of a loop that
  // had already ended.
  loopDone_.store(false, kRelaxed);
  loop_ = std::thread([this, batch, device = std::move(device), &sink] { RunLoop(batch, device, sink); });
}

void ConfigPageLogic::DeviceArrived(Entry device) {
  if (!device) return;
  {
    std::lock_guard lock(arrivalsLock_);
    if (!continue_ || !batch_) return;
    // A frame is queued at most once per loop, whether it still waits or has already been taken
    // for a pass.
    if (std::find(written_.begin(), written_.end(), device) != written_.end() ||
        std::find(arrivals_.begin(), arrivals_.end(), device) != arrivals_.end()) {
      return;
    }
    arrivals_.push_back(std::move(device));
  }
  arrivalsCv_.notify_all();
}

void ConfigPageLogic::DropRemovedDevices() {
  std::lock_guard lock(arrivalsLock_);
  std::erase_if(arrivals_, [](const Entry& e) { return e->m_state == ui::DeviceRemoving; });
}

// Does not wait for the loop. The flag changes under the lock, so a waiter cannot miss the wake-up
// between testing its condition and going to sleep.
void ConfigPageLogic::StopImport() {
  {
    std::lock_guard lock(arrivalsLock_);
    continue_ = false;
    arrivals_.clear();
  }
  arrivalsCv_.notify_all();
}

bool ConfigPageLogic::WaitForArrival() {
  std::unique_lock lock(arrivalsLock_);
  arrivalsCv_.wait(lock, [this] { return !continue_ || !arrivals_.empty(); });
  return continue_;
}

ConfigPageLogic::Entry ConfigPageLogic::TakeArrival() {
  std::lock_guard lock(arrivalsLock_);
  if (!continue_ || arrivals_.empty()) return nullptr;
  Entry e = std::move(arrivals_.front());
  arrivals_.pop_front();
  // Noted before the pass begins, so a repeated arrival notice during the write is ignored.
  written_.push_back(e);
  return e;
}

void ConfigPageLogic::RunLoop(bool batch, Entry first, ImportSink& sink) {
  if (first) {
    {
      std::lock_guard lock(arrivalsLock_);
      written_.push_back(first);
    }
    const ui::EventGuard lock(pageLock_);
    RunPass(first, sink);
  }
  // Each frame plugged in meanwhile, once; one pulled out before its pass
  // has left the queue by the time the page lock is ours.
  while (batch && WaitForArrival()) {
    // The pause comes before the page lock is taken, leaving the page free for others meanwhile.
    // The queue may empty during it, which is why TakeArrival can return null.
    sleeper_.SleepMs(kArrivalSettleMs);
    const ui::EventGuard lock(pageLock_);
    if (const Entry next = TakeArrival()) RunPass(next, sink);
  }
  if (!batch) sink.Finish();
  {
    std::lock_guard lock(arrivalsLock_);
    written_.clear();
  }
  loopDone_.store(true, kRelaxed);
}

void ConfigPageLogic::RunPass(const Entry& device, ImportSink& sink) {
  dev::HidDevice* hid = device->m_pHidDevice.get();
  if (hid == nullptr) return;
  // Set before the worker starts: set later, it could undo the clearing by a quick worker, and the
  // loop below would never end.
  workerRunning_.store(true, kRelaxed);
  std::thread worker([this, &device, &sink] { ImportConfigToDevice(device, sink); });
  while (workerRunning_.load(kRelaxed)) {
    const dev::TransferProgress p = hid->Progress();
    sink.SetPercent(ui::ProgressModel::TransferPercent(p.done, p.total));
    sleeper_.SleepMs(kPercentPeriodMs);
  }
  // The worker holds references to `device` and `sink`, so it must end before this returns. The
  // join also makes its writes visible, which the relaxed flag alone would not.
  worker.join();
}

void ConfigPageLogic::ImportConfigToDevice(const Entry& device, ImportSink& sink) {
  const RunningFlag running(workerRunning_);
  dev::HidDevice& hid = *device->m_pHidDevice;
  sink.ReportStart(kTextUpdating);
  const bool prepared = fromMemory_ ? PrepareFromMemory(hid) : PrepareFromFile(hid, *device, sink);
  if (!prepared) return;

  dev::DevResult r = dev::ResOk;
  if (fromMemory_) {
    sleeper_.SleepMs(kMemoryStepPauseMs);
    r = hid.SetDevConfig(*record_);
  } else {
    sleeper_.SleepMs(kFileStepPauseMs);
    hid.SetMode(dev::ModeIdle);
    sleeper_.SleepMs(kFileStepPauseMs);
    r = hid.SetDevConfig(*record_);
    sleeper_.SleepMs(kFileStepPauseMs);
    // Requested before the result is examined, so a failed write also takes the frame out of idle
    // mode.
    hid.SetMode(dev::ModeNormal);
  }
  if (r != dev::ResOk) {
    sink.ReportFailure(kTextUpdateFailed);
    sink.ShowStatus({kIdImportFailed, ui::kStatusError});
    return;
  }
  dev::ShortSettings settings{};
  dev::MakeShortSettings(*record_, settings);
  sink.DeviceWritten(device, settings);
  sink.ReportSuccess(kTextUpdated);
  sink.ShowStatus({kIdImported, ui::kStatusInfo});
}

bool ConfigPageLogic::PrepareFromMemory(dev::HidDevice& hid) {
  sleeper_.SleepMs(kMemoryStepPauseMs);
  // Each frame keeps its own backup; an unreadable one gets what memory held.
  auto own = std::make_unique<dev::DevConfig>();
  if (hid.GetDevConfig(*own) == dev::ResOk) {
    // The backup and its length are taken together from the frame; the rest of the record stays as
    // exported.
    std::memcpy(record_->ConfigBackup, own->ConfigBackup, sizeof record_->ConfigBackup);
    record_->ConfigBackupLength = own->ConfigBackupLength;
  }
  sleeper_.SleepMs(kMemoryStepPauseMs);
  ResetTransfer(hid);
  Stamp();
  return true;
}

bool ConfigPageLogic::PrepareFromFile(dev::HidDevice& hid, const ui::TouchDevice& device, ImportSink& sink) {
  // The frame's own record is the base, so settings absent from the file keep their present
  // values. If it cannot be read, the defaults for its series letter serve instead.
  if (hid.GetDevConfig(*record_) != dev::ResOk)
    dev::MakeDefaultDevConfig(static_cast<char>(device.m_seriesLetter), *record_);
  // Only what the file holds changes; a file that fails writes nothing.
  if (!LoadConfigFile(passPath_, *record_, read_)) {
    sink.ReportFailure(kTextUpdateFailed);
    sink.ShowStatus({kIdImportFailed, ui::kStatusError});
    return false;
  }
  ResetTransfer(hid);
  sleeper_.SleepMs(kFileStepPauseMs);
  Stamp();
  return true;
}

void ConfigPageLogic::Stamp() {
  std::uint32_t date = 0;
  const std::uint32_t time = stamp_(&date);
  StampRecord(*record_, EditorNameFrom(LangText(kIdSoftwareVersion), kEditorFallback), date, time);
}

}  // namespace config
