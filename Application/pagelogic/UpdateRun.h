// The Advanced page's update, without the widgets: the checks of a firmware
// image (QTS) and a scan pattern (QSP) file, what the page, its loop thread
// and the worker of each pass share, and the bodies of both threads.
//
// Sharing: `updateDev` is used under `lock` only; the loop thread holds the
// lock for a whole pass, worker included, so the removal handler's wait for
// it ends once the pass has let go of the device. The images are set by the
// UI thread while no thread runs and only read by the workers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "device/Clock.h"
#include "device/DataFile.h"
#include "device/DevCommands.h"
#include "device/HidDevice.h"
#include "pagelogic/AutoResetEvent.h"
#include "pagelogic/TouchDevice.h"

namespace ui {

// Texts of the page.
constexpr std::uint32_t kIdTextFirmwareGroup = 183;
constexpr std::uint32_t kIdTextQtsPath = 184;
constexpr std::uint32_t kIdTextQspPath = 185;
constexpr std::uint32_t kIdTextUpdate = 186;
constexpr std::uint32_t kIdTextBatchUpdate = 187;
// Progress dialog texts.
constexpr std::uint32_t kIdTextQtsUpdating = 194;
constexpr std::uint32_t kIdTextQspUpdating = 195;
constexpr std::uint32_t kIdTextQtsComplete = 196;
constexpr std::uint32_t kIdTextQspComplete = 197;
constexpr std::uint32_t kIdTextQtsFailed = 198;
constexpr std::uint32_t kIdTextQspFailed = 199;
constexpr std::uint32_t kIdTextSspInitializing = 265;
// Status-line texts.
constexpr std::uint32_t kIdTextQtsWrongName = 220;
constexpr std::uint32_t kIdTextQtsDamaged = 221;
constexpr std::uint32_t kIdTextQtsBadCrc = 222;
constexpr std::uint32_t kIdTextQtsLoaded = 223;
constexpr std::uint32_t kIdTextQspDamaged = 224;
constexpr std::uint32_t kIdTextQspLoaded = 225;
constexpr std::uint32_t kIdTextQtsUpdateFailed = 228;
constexpr std::uint32_t kIdTextQtsUpdated = 229;
constexpr std::uint32_t kIdTextQspUpdateFailed = 230;
constexpr std::uint32_t kIdTextQspUpdated = 231;
constexpr std::uint32_t kIdTextSspFailed = 263;
constexpr std::uint32_t kIdTextSspDone = 264;

// QTS image: a 12-character name, at least this many bytes, whole words.
constexpr std::size_t kQtsNameChars = 12;
constexpr std::size_t kQtsCrcChars = 8;
constexpr std::int64_t kQtsMinSize = 1856;
constexpr std::size_t kQtsCompatOffset = 1852;
// A QSP file must be longer than this.
constexpr std::int64_t kQspMinSize = 30;
// The largest images a frame can take; a larger file is refused from its
// size alone, before a byte of it is read. A firmware write's acknowledge
// carries its chunk's sequence number in the bits below its 0xF00000 mark,
// so a write holds at most 2^20 chunks of 58 bytes (60,817,408 bytes); a
// frame answers for a scan pattern of at most 2 MiB.
constexpr std::uint64_t kLargestQtsImage = std::uint64_t{dev::kChunkAckMark & (~dev::kChunkAckMark + 1)} *
                                           dev::kMaxChunk;
constexpr std::uint64_t kLargestQspImage = dev::kMaxScanPatternSize;

// Pauses of a pass, in ms.
constexpr std::uint32_t kUpdateStepPauseMs = 200;
constexpr std::uint32_t kUpdatePollMs = 33;
// A batch pass starts this long after the frame's arrival.
constexpr std::uint32_t kArrivalPauseMs = 500;

struct UpdateImages {
  std::vector<std::uint8_t> qts;  // empty: none loaded
  std::uint8_t qtsCompat = 0;
  std::vector<std::uint8_t> qsp;  // empty: none loaded
};

// The outcome of checking a file: whether it may be used, and the status
// text to show (0: none, the file could not be read).
struct ImageCheck {
  bool ok = false;
  std::uint32_t statusId = 0;
};

// The name a QTS file's CRC is read from: the file name after the last '/',
// cut at its last '.' (the whole name when it has none).
std::string_view QtsNameStem(std::string_view path);

// The checks of a QTS image already read, in their order: size, name length
// (in characters), size rules, CRC against the name. On success `compat`
// holds bits 20-25 of the word at 1852.
// The progress text of a pass's first step: the firmware when one is loaded.
std::uint32_t FirstStepText(const UpdateImages& images);

ImageCheck CheckQtsImage(std::string_view path, const std::vector<std::uint8_t>& image, std::uint8_t& compat);
// QSP: longer than 30 bytes.
ImageCheck CheckQspImage(const std::vector<std::uint8_t>& image);

// The page's loaders: the file read through `read` (at most the largest
// image of its kind) and checked in full; on success the image replaces the
// loaded one of its kind, on failure that one is dropped. Every refusal has
// its text: a file that cannot be read (a folder, a missing file, a short
// read), is not a regular file or is too large is damaged.
ImageCheck LoadQtsFile(const std::filesystem::path& path, UpdateImages& images, dev::FileReader read);
ImageCheck LoadQspFile(const std::filesystem::path& path, UpdateImages& images, dev::FileReader read);

// Whether a QTS image with these compatibility bits may go to a frame of
// this series letter: letters E, L, M, D, C, G (either case) need their bit,
// every other letter is not tested.
bool QtsMeantFor(std::uint8_t compat, std::uint8_t seriesLetter);

// What the threads ask of the page. Each call returns at once; none waits
// for the UI thread.
class UpdateEvents {
 public:
  virtual ~UpdateEvents() = default;
  // The progress dialog: a step starts, succeeds or fails (text ids).
  virtual void ReportStart(std::uint32_t textId) = 0;
  virtual void ReportSuccess(std::uint32_t textId) = 0;
  virtual void ReportFailure(std::uint32_t textId) = 0;
  // The running transfer's percentage.
  virtual void SetPercent(int percent) = 0;
  // WM_SHOW_STATUS to the main dialog.
  virtual void ShowStatus(std::uint32_t stringId, std::uint8_t kind, std::intptr_t lParam) = 0;
  // Single mode: the one pass is over.
  virtual void Finished() = 0;
};

struct UpdateState {
  AutoResetEvent lock{true};
  AutoResetEvent nextDevice{false};  // a frame arrived for the next batch pass
  UpdateImages images;
  std::shared_ptr<TouchDevice> updateDev;  // the device of the current or last pass
  // The identity of the device a pass works on (0: none), for the removal
  // handler's look before it waits.
  std::atomic<std::uint64_t> passDeviceId{0};
  std::atomic<bool> loop{false};
  std::atomic<bool> workerRunning{false};
  std::atomic<bool> batch{false};
  // The device a pass takes: the main dialog's selection.
  std::function<std::shared_ptr<TouchDevice>()> selected;
};

// The worker of one pass on `device` (the lock held by the loop thread):
// idle mode, the firmware image with its series check, the scan pattern and
// the SSP initialisation, then a restart (single mode, all well) or the
// normal mode back (any failure). A removal abandons the pass at once.
// True when every step succeeded.
bool UpdateDeviceFirmware(UpdateState& s, TouchDevice& device, UpdateEvents& events, dev::Sleeper& sleeper);

// The loop thread: one pass per device, feeding the percentage every 33 ms;
// single mode ends after one pass, batch mode waits for the next arrival
// until `loop` is cleared.
void RunUpdateThread(UpdateState& s, UpdateEvents& events, dev::Sleeper& sleeper);

// WM_DEV_REMOVED: `removed` is the entry that goes (none: only its running
// index is known). The pass's transfer on it stops before `takeLock` waits
// for the lock; then the page forgets the device.
void OnUpdateDeviceRemoved(UpdateState& s, const std::shared_ptr<TouchDevice>& removed, std::uint8_t index,
                           const std::function<void(AutoResetEvent&)>& takeLock);

}  // namespace ui
