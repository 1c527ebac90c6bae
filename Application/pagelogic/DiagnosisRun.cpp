/*
 * Records a diagnosis on a thread of its own: descriptive records of the device first, then frame
 * after frame into the same recorder. The lock is taken afresh for preparing, for each pass and
 * for restoring, so a removal can get in between, and each stage looks at the shared device again.
 * Every way out reports exactly one end reason.
 */
#include "pagelogic/DiagnosisRun.h"

#include <cstring>

#include "device/DevConfig.h"
#include "pagelogic/PanelMessages.h"

namespace ui {

DiagFrame::DiagFrame() : storage(kDiagFrameCapacity) {
  frame.capacity = kDiagFrameCapacity;
  // Both pointers aim into this object's own buffer, so a copy would write into the storage of its
  // source.
  frame.data = storage.data();
  frame.writePos = storage.data();
  frame.scanMode = 0xFF;
  std::memset(frame.status, 0xFF, sizeof frame.status);
}

bool PrepareDiagnosis(DiagnosisState& s, TouchDevice& device, const dev::SystemInfo& system) {
  // An unsaved recording is lost here.
  s.recorder.reset();
  if (!device.m_pHidDevice) return false;
  dev::HidDevice& hid = *device.m_pHidDevice;
  // Filled locally and handed over only at the end: after a failure the state holds no recorder,
  // never a half-filled one.
  auto r = std::make_unique<sensor::DiagRecorder>();
  r->Init();
  r->AddSystemInfo(system);

  std::int32_t size = 0;
  // The call without a buffer only asks for the size; the second one fetches the pattern.
  if (hid.GetScanPattern(nullptr, size) != dev::ResOk || size < 1) return false;
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(size));
  if (hid.GetScanPattern(pattern.data(), size) != dev::ResOk) return false;
  r->SetScanPattern(pattern.data(), size);

  dev::DevInfo info{};
  if (hid.GetDevInfo(info) != dev::ResOk) return false;
  r->SetDevInfo(&info);

  auto config = std::make_unique<dev::DevConfig>();
  if (hid.GetDevConfig(*config) != dev::ResOk)
    dev::MakeDefaultDevConfig(static_cast<char>(device.m_seriesLetter), *config);
  r->SetDevConfig(config.get());

  // A status that can't be read leaves its section out.
  dev::DevStatus status{};
  std::int32_t statusSize = kDiagStatusBytes;
  if (hid.GetDevStatus(&status, statusSize) == dev::ResOk) r->SetDevStatus(&status, statusSize);
  s.recorder = std::move(r);
  return true;
}

bool RecordFrame(DiagnosisState& s, DiagnosisEvents& events, dev::Sleeper& sleeper) {
  EventGuard held(s.lock);
  // The local reference keeps the entry alive for the whole pass.
  const std::shared_ptr<TouchDevice> device = s.device;
  if (!device) return false;
  s.frameCount.fetch_add(1, std::memory_order_relaxed);
  // A failed read still counts: the bar shows attempts, the file holds the frames read.
  if (device->m_pHidDevice && device->m_pHidDevice->GetFrameData(s.frame.frame) == dev::ResOk && s.recorder)
    s.recorder->AddFrame(s.frame.frame);
  events.Progress();
  // Still under the lock; over 3,000 attempts these pauses alone add up to 3 seconds.
  sleeper.SleepMs(kDiagFramePauseMs);
  return true;
}

void RunDiagnosis(DiagnosisState& s, DiagnosisEvents& events, dev::Sleeper& sleeper, const dev::SystemInfo& system) {
  auto config = std::make_unique<dev::DevConfig>();
  bool haveConfig = false;
  {
    // Ends before the loop, because RecordFrame takes the same lock.
    EventGuard held(s.lock);
    const std::shared_ptr<TouchDevice> device = s.device;
    if (!device || !PrepareDiagnosis(s, *device, system)) {
      events.ShowStatus(kIdTextInitFailed, kStatusError);
      events.Ended(DiagEnd::PrepareFailed);
      return;
    }
    dev::HidDevice& hid = *device->m_pHidDevice;
    if (hid.GetDevConfig(*config) == dev::ResOk) {
      // Raw frames with the whole area and every axis measured.
      haveConfig = true;
      dev::ShortSettings live{};
      dev::MakeShortSettings(*config, live);
      // Cleared in the live copy only; `config` keeps the bits for the restore.
      live.FunSettings &= ~(dev::FunBit::AxisMask | dev::FunBit::AreaMask);
      hid.SetShortSettings(live);
      hid.SetMode(dev::ModePolledTouch);
      sleeper.SleepMs(kDiagModePauseMs);
      hid.SetMode(dev::ModeFrames);
      sleeper.SleepMs(kDiagModePauseMs);
    }
  }

  // Neither value is set here, so the starter must do it: a count of 2,999 allows one more pass,
  // 3,000 none.
  while (s.run.load(std::memory_order_relaxed) && s.frameCount.load(std::memory_order_relaxed) < kDiagFrameAttempts) {
    if (!RecordFrame(s, events, sleeper)) {
      events.Ended(DiagEnd::DeviceGone);  // nothing is restored on a frame that went
      return;
    }
  }

  bool gone = false;
  {
    EventGuard held(s.lock);
    const std::shared_ptr<TouchDevice> device = s.device;
    gone = !device;
    if (haveConfig && device && device->m_pHidDevice) {
      // The whole record goes back: that also restores the live settings.
      dev::HidDevice& hid = *device->m_pHidDevice;
      hid.SetDevConfig(*config);
      sleeper.SleepMs(kDiagRestorePauseMs);
      hid.SetMode(static_cast<dev::DeviceMode>(255));
      sleeper.SleepMs(kDiagRestorePauseMs);
    }
  }
  // A removal outranks the other reasons, even after the last attempt.
  if (gone) events.Ended(DiagEnd::DeviceGone);
  else if (s.frameCount.load(std::memory_order_relaxed) >= kDiagFrameAttempts) events.Ended(DiagEnd::Completed);
  else events.Ended(DiagEnd::Stopped);
}

std::u16string DiagFileName(const char16_t* serial) {
  if (serial == nullptr) return {};
  // Bounded, so a serial without a terminator is not read past kSerialChars.
  std::size_t n = 0;
  while (n < kSerialChars && serial[n] != u'\0') ++n;
  return SerialFileName(std::u16string_view(serial, n));
}

}  // namespace ui
