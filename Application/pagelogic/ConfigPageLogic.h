// The Configuration page without its widgets: export a frame's record into
// memory, save it, and import it (or a QCF file) into one frame or, in batch
// mode, into each frame plugged in while the import runs. An import runs on
// a loop thread that starts a worker per frame and feeds the percentage.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/DataFile.h"
#include "device/FileReplacer.h"
#include "device/Clock.h"
#include "device/DevConfig.h"
#include "pagelogic/AutoResetEvent.h"
#include "pagelogic/TouchDevice.h"

namespace config {

// Status-line texts of the page.
inline constexpr std::uint32_t kIdNoDevice = 159;
inline constexpr std::uint32_t kIdImportFailed = 232;
inline constexpr std::uint32_t kIdImported = 233;
inline constexpr std::uint32_t kIdExportFailed = 234;
inline constexpr std::uint32_t kIdExported = 235;
inline constexpr std::uint32_t kIdSaved = 240;
inline constexpr std::uint32_t kIdSaveFailed = 241;
// Progress texts.
inline constexpr std::uint32_t kTextUpdating = 180;
inline constexpr std::uint32_t kTextUpdated = 182;
inline constexpr std::uint32_t kTextUpdateFailed = 193;
// "Software Ver: V7...." : the version the written records carry.
inline constexpr std::uint32_t kIdSoftwareVersion = 246;
inline constexpr char16_t kEditorFallback[] = u"Settings_V7.0.1.0624_WIN";

// Pauses of an import, in ms.
inline constexpr std::uint32_t kMemoryStepPauseMs = 50;
inline constexpr std::uint32_t kFileStepPauseMs = 100;
inline constexpr std::uint32_t kPercentPeriodMs = 33;
// A frame just plugged in is given this long before it is written.
inline constexpr std::uint32_t kArrivalSettleMs = 500;

// "Settings_" + the version text from "V7." on + "_WIN", cut to the 31 units
// the record holds; `fallback` when the text holds no "V7.".
std::u16string EditorNameFrom(std::u16string_view versionText, std::u16string_view fallback);
// Puts the editor name (cut at 31 units, the rest of the field 0), the date
// yyyymmdd and the time hhmmss into the record.
void StampRecord(dev::DevConfig& cfg, std::u16string_view editor, std::uint32_t date, std::uint32_t time);

struct PageStatus {
  std::uint32_t id;
  std::uint8_t kind;  // ui::kStatusInfo or ui::kStatusError
};

// Where an import reports; called from the loop and worker threads.
class ImportSink {
 public:
  virtual ~ImportSink() = default;
  virtual void ReportStart(std::uint32_t textId) = 0;
  virtual void ReportSuccess(std::uint32_t textId) = 0;
  virtual void ReportFailure(std::uint32_t textId) = 0;
  virtual void SetPercent(int percent) = 0;
  // A single import's only pass is over.
  virtual void Finish() = 0;
  virtual void ShowStatus(PageStatus status) = 0;
  // A record was written to the entry's frame: its tuning flag is to be
  // cleared and its short settings taken from `settings` (on the UI thread,
  // which owns those fields).
  virtual void DeviceWritten(const std::shared_ptr<ui::TouchDevice>& entry, const dev::ShortSettings& settings) = 0;
};

class ConfigPageLogic {
 public:
  using Entry = std::shared_ptr<ui::TouchDevice>;
  // Local time hhmmss, the date yyyymmdd into *date (dev::GetDateTimeStamp).
  using StampClock = std::function<std::uint32_t(std::uint32_t* date)>;

  // sleeper: the import's pauses and its percentage period.
  // `replace` writes the saved files (the platform's file replacement),
  // `read` reads the imported ones (the platform's data-file reader).
  ConfigPageLogic(dev::Sleeper& sleeper, dev::FileReplacer replace, dev::FileReader read, StampClock stamp = {});
  ConfigPageLogic(const ConfigPageLogic&) = delete;
  ConfigPageLogic& operator=(const ConfigPageLogic&) = delete;
  // Ends and joins a running import.
  ~ConfigPageLogic();

  // Guards every device command of the page. The UI thread takes it without
  // blocking its events; the loop thread holds it for a whole pass.
  ui::AutoResetEvent& PageLock() { return pageLock_; }

  // Runs a device step under the page lock: the page hands it to a worker
  // while the window keeps answering; none runs it at once (the caller holds
  // the lock then).
  using DeviceStep = std::function<void(const std::function<void()>& step)>;

  // UI thread; the frame's read goes through `run`. Export:
  // the frame's record into memory; after a failed read memory keeps its
  // record but offers it no more.
  PageStatus Export(const Entry& device, const DeviceStep& run = {});
  // Save As, first step: the frame's record into memory for saving. False
  // with the status to show when there is no device or the read failed (the
  // memory is not changed then).
  bool ReadForSave(const Entry& device, PageStatus& failure, const DeviceStep& run = {});
  // Save As, last step: writes memory to `path`, which then is the file an
  // import reads.
  PageStatus SaveTo(const std::filesystem::path& path);
  // Browse: the file an import reads.
  void ChooseImportFile(const std::filesystem::path& path);

  bool ExportHeld() const { return exportHeld_; }
  // Import and Batch Import have something to write.
  bool CanImport() const { return exportHeld_ || !importPath_.empty(); }
  const std::filesystem::path& SavedPath() const { return savedPath_; }
  const std::filesystem::path& ImportPath() const { return importPath_; }
  const dev::DevConfig& Record() const { return *record_; }

  // UI thread: starts the loop thread. Single: one pass into `device`.
  // Batch: a pass into `device` (when there is one), then one into each frame
  // that arrives, until StopImport. `sink` outlives the loop.
  void StartImport(bool batch, Entry device, ImportSink& sink);
  // UI thread: a frame was plugged in and selected; a batch import writes it
  // (once per plug-in, in the order they came).
  void DeviceArrived(Entry device);
  // UI thread, page lock held: frames in removal get no pass.
  void DropRemovedDevices();
  // UI thread: no further pass; a loop waiting for a frame ends.
  void StopImport();
  // Whether the loop thread has finished (it may still need its join).
  bool LoopDone() const { return loopDone_.load(std::memory_order_relaxed); }
  std::thread& LoopThread() { return loop_; }

 private:
  void RunLoop(bool batch, Entry first, ImportSink& sink);
  // Waits for a queued frame; false once the import is to end.
  bool WaitForArrival();
  // The next queued frame (none when it was dropped meanwhile or the import
  // ends), counted as written.
  Entry TakeArrival();
  void RunPass(const Entry& device, ImportSink& sink);
  // The worker: one frame's import; true when the record was written.
  void ImportConfigToDevice(const Entry& device, ImportSink& sink);
  bool PrepareFromMemory(dev::HidDevice& hid);
  bool PrepareFromFile(dev::HidDevice& hid, const ui::TouchDevice& device, ImportSink& sink);
  void Stamp();

  dev::Sleeper& sleeper_;
  dev::FileReplacer replace_;
  dev::FileReader read_;
  StampClock stamp_;
  ui::AutoResetEvent pageLock_{true};
  // The exported record, and the working record of a file import.
  std::unique_ptr<dev::DevConfig> record_;
  bool exportHeld_ = false;
  std::filesystem::path savedPath_;
  std::filesystem::path importPath_;

  // One import: its mode and file, fixed at its start.
  bool fromMemory_ = false;
  std::filesystem::path passPath_;
  std::thread loop_;
  std::atomic<bool> loopDone_{true};
  std::atomic<bool> workerRunning_{false};

  // Frames that arrived, for the loop thread.
  std::mutex arrivalsLock_;
  std::condition_variable arrivalsCv_;
  std::deque<Entry> arrivals_;
  // Written in this import: held, so a later plug-in never shares an address.
  std::vector<Entry> written_;
  bool continue_ = false;
  bool batch_ = false;
};

}  // namespace config
