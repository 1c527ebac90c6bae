#include "pagelogic/UpdateRun.h"

#include <cstdio>
#include <thread>

#include "device/ByteOrder.h"
#include "device/DevCommands.h"
#include "device/DevRecords.h"
#include "device/Utilities.h"
#include "pagelogic/PanelMessages.h"
#include "pagelogic/ProgressModel.h"
#include "pagelogic/Trace.h"

namespace ui {
namespace {

// Characters of a UTF-8 name (file names are bytes here; the rule counts characters).
std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view QtsNameStem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

ImageCheck CheckQtsImage(std::string_view path, const std::vector<std::uint8_t>& image, std::uint8_t& compat) {
  if (image.empty()) return {false, kIdTextQtsDamaged};
  const std::string_view stem = QtsNameStem(path);
  if (CharCount(stem) != kQtsNameChars) return {false, kIdTextQtsWrongName};
  const std::size_t size = image.size();
  if (size < static_cast<std::size_t>(kQtsMinSize) || size % 4 != 0) return {false, kIdTextQtsDamaged};
  // An integrity check against a damaged file, nothing more: it does not say
  // where the image comes from.
  char crc[kQtsCrcChars + 1];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(dev::Crc32Words(image.data(), size / 4)));
  for (std::size_t i = 0; i < kQtsCrcChars; ++i)
    if (FoldAscii(stem[i]) != crc[i]) return {false, kIdTextQtsBadCrc};
  compat = static_cast<std::uint8_t>((dev::LoadU32(image.data() + kQtsCompatOffset) >> 20) & 0x3F);
  return {true, kIdTextQtsLoaded};
}

std::uint32_t FirstStepText(const UpdateImages& images) {
  return images.qts.empty() ? kIdTextQspUpdating : kIdTextQtsUpdating;
}

ImageCheck CheckQspImage(const std::vector<std::uint8_t>& image) {
  if (static_cast<std::int64_t>(image.size()) <= kQspMinSize) return {false, kIdTextQspDamaged};
  return {true, kIdTextQspLoaded};
}

static_assert(kLargestQtsImage == 60'817'408);

ImageCheck LoadQtsFile(const std::filesystem::path& path, UpdateImages& images, dev::FileReader read) {
  images.qts.clear();
  images.qtsCompat = 0;
  std::vector<std::uint8_t> bytes;
  if (read == nullptr || read(path, kLargestQtsImage, bytes) != dev::FileRead::Ok) return {false, kIdTextQtsDamaged};
  std::uint8_t compat = 0;
  const ImageCheck c = CheckQtsImage(path.native(), bytes, compat);
  if (!c.ok) return c;
  images.qts = std::move(bytes);
  images.qtsCompat = compat;
  return c;
}

ImageCheck LoadQspFile(const std::filesystem::path& path, UpdateImages& images, dev::FileReader read) {
  images.qsp.clear();
  std::vector<std::uint8_t> bytes;
  if (read == nullptr || read(path, kLargestQspImage, bytes) != dev::FileRead::Ok) return {false, kIdTextQspDamaged};
  const ImageCheck c = CheckQspImage(bytes);
  if (c.ok) images.qsp = std::move(bytes);
  return c;
}

bool QtsMeantFor(std::uint8_t compat, std::uint8_t seriesLetter) {
  int bit;
  switch (FoldAscii(static_cast<char>(seriesLetter))) {
    case 'E': bit = 5; break;
    case 'L': bit = 4; break;
    case 'M': bit = 3; break;
    case 'D': bit = 2; break;
    case 'C': bit = 1; break;
    case 'G': bit = 0; break;
    default: return true;  // the image does not say; it is written
  }
  return (compat >> bit) & 1;
}

bool UpdateDeviceFirmware(UpdateState& s, TouchDevice& device, UpdateEvents& events, dev::Sleeper& sleeper) {
  if (!device.m_pHidDevice) return false;
  dev::HidDevice& hid = *device.m_pHidDevice;
  const UpdateImages& images = s.images;
  const bool batch = s.batch.load(std::memory_order_relaxed);
  bool ok = true;
  // The removal mark outlives every command's own clearing of the cancel
  // flag: once it is set the pass is abandoned, nothing more goes out.
  auto gone = [&] {
    if (!hid.Removed()) return false;
    ok = false;
    return true;
  };
  auto failed = [&](std::uint32_t progressText, std::uint32_t statusId, std::intptr_t lParam) {
    events.ReportFailure(progressText);
    ok = false;
    events.ShowStatus(statusId, kStatusError, lParam);
  };
  auto begin = [&](std::uint32_t progressText) {
    events.ReportStart(progressText);
    sleeper.SleepMs(kUpdateStepPauseMs);
    hid.BeginTransfer(0);
    sleeper.SleepMs(kUpdateStepPauseMs);
  };

  hid.SetMode(dev::ModeIdle);

  if (!images.qts.empty() && !gone()) {
    sleeper.SleepMs(kUpdateStepPauseMs);
    dev::DevInfo info{};
    // Without the series letter the image's fitness is unknown: no write.
    if (hid.GetDevInfo(info) != dev::ResOk || !QtsMeantFor(images.qtsCompat, info.seriesLetter)) {
      failed(kIdTextQtsFailed, kIdTextQtsUpdateFailed, 0);
    } else {
      begin(kIdTextQtsUpdating);
      if (hid.WriteFirmware(images.qts.data(), static_cast<std::int32_t>(images.qts.size())) != dev::ResOk) {
        failed(kIdTextQtsFailed, kIdTextQtsUpdateFailed, 0);
      } else {
        events.ReportSuccess(kIdTextQtsComplete);
        events.ShowStatus(kIdTextQtsUpdated, kStatusInfo, 0);
      }
    }
  }

  if (!images.qsp.empty() && !gone()) {
    begin(kIdTextQspUpdating);
    if (hid.SetScanPattern(images.qsp.data(), static_cast<std::int32_t>(images.qsp.size())) != dev::ResOk) {
      failed(kIdTextQspFailed, kIdTextQspUpdateFailed, 0);
    } else {
      events.ReportSuccess(kIdTextQspComplete);
      events.ShowStatus(kIdTextQspUpdated, kStatusInfo, 0);
    }
    // The controllers are initialised after every scan-pattern write, failed or not.
    if (!gone()) {
      begin(kIdTextSspInitializing);
      std::uint16_t detail = 0;
      // Every result but success is a failure (a failed status read, a
      // cancel, a closed device), not only a step's error byte.
      if (hid.InitSsp(&detail) != dev::ResOk) {
        failed(kIdTextQspFailed, kIdTextSspFailed, detail);
      } else {
        events.ReportSuccess(kIdTextQspComplete);
        events.ShowStatus(kIdTextSspDone, kStatusInfo, 0);
      }
    }
  }

  if (gone()) return false;
  if (!ok) hid.SetMode(static_cast<dev::DeviceMode>(255));  // back to normal operation, nothing half-switched
  else if (!batch) hid.Restart(dev::RebootPlain);           // the frame re-enumerates with what it was given
  return ok;
}

void RunUpdateThread(UpdateState& s, UpdateEvents& events, dev::Sleeper& sleeper) {
  while (s.loop.load(std::memory_order_relaxed)) {
    Trace("RunUpdateThread....");
    {
      const EventGuard held(s.lock);
      const std::shared_ptr<TouchDevice> device = s.selected ? s.selected() : nullptr;
      s.updateDev = device;
      if (device && device->m_pHidDevice) {
        s.passDeviceId.store(device->m_id, std::memory_order_relaxed);
        s.workerRunning.store(true, std::memory_order_relaxed);
        std::thread worker([&s, &events, &sleeper, device] {
          UpdateDeviceFirmware(s, *device, events, sleeper);
          s.workerRunning.store(false, std::memory_order_relaxed);
        });
        while (s.workerRunning.load(std::memory_order_relaxed)) {
          if (s.updateDev) {
            const dev::TransferProgress p = s.updateDev->m_pHidDevice->Progress();
            events.SetPercent(ProgressModel::TransferPercent(p.done, p.total));
          }
          sleeper.SleepMs(kUpdatePollMs);
        }
        worker.join();
        s.passDeviceId.store(0, std::memory_order_relaxed);
      }
    }
    Trace("RunUpdateThread Done!");
    if (!s.batch.load(std::memory_order_relaxed)) {
      events.Finished();
      return;
    }
    s.nextDevice.Wait();
    if (!s.loop.load(std::memory_order_relaxed)) return;
    // The arrival's entry is made and selected by now; the frame settles first.
    sleeper.SleepMs(kArrivalPauseMs);
  }
}

void OnUpdateDeviceRemoved(UpdateState& s, const std::shared_ptr<TouchDevice>& removed, std::uint8_t index,
                           const std::function<void(AutoResetEvent&)>& takeLock) {
  Trace("DevRemoved1 Waiting...");
  // The running index wraps after 255; the identity never repeats.
  auto matches = [&](const TouchDevice& d) { return removed ? d.m_id == removed->m_id : d.m_index == index; };
  // The transfer stops before its next packet, so the wait below lasts at
  // most until the running command has given up.
  if (removed && removed->m_pHidDevice && s.passDeviceId.load(std::memory_order_relaxed) == removed->m_id)
    removed->m_pHidDevice->MarkRemoved();
  takeLock(s.lock);
  const EventGuard held(s.lock, std::adopt_lock);
  if (s.updateDev && matches(*s.updateDev)) {
    if (s.updateDev->m_pHidDevice) s.updateDev->m_pHidDevice->MarkRemoved();
    s.updateDev.reset();
  }
  Trace("DevRemoved1 Done!");
}

}  // namespace ui
