// The Diagnosis page's recording, without the widgets: what the page and its
// diagnosis thread share, the thread's body, and the small rules of the page
// (file name, layout without the sensors group).
//
// Sharing: `device` and `frame` are used under `lock` only; `device` is
// written by the UI thread alone (at Start, before the thread runs, and by
// the removal handler under the lock). The recorder belongs to the thread
// while it runs and to the UI thread once it has been joined.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/Clock.h"
#include "device/DevRecords.h"
#include "pagelogic/AutoResetEvent.h"
#include "pagelogic/TouchDevice.h"
#include "sensor/DiagRecorder.h"

namespace ui {

// Texts of the page.
constexpr std::uint32_t kIdTextDiagnosisGroup = 200;
constexpr std::uint32_t kIdTextGenerating = 201;
constexpr std::uint32_t kIdTextStart = 202;
constexpr std::uint32_t kIdTextStop = 203;
constexpr std::uint32_t kIdTextNotice = 204;
constexpr std::uint32_t kIdTextSaveAs = 173;
constexpr std::uint32_t kIdTextOpenLocation = 174;
constexpr std::uint32_t kIdTextSensorsGroup = 267;
constexpr std::uint32_t kIdTextView = 268;
// Status-line texts.
constexpr std::uint32_t kIdTextNoDevice = 159;
constexpr std::uint32_t kIdTextInitFailed = 213;
constexpr std::uint32_t kIdTextGenerated = 236;
constexpr std::uint32_t kIdTextSaved = 237;
constexpr std::uint32_t kIdTextSaveFailed = 238;
constexpr std::uint32_t kIdTextNotSaved = 239;

// Frame reads of one recording (attempts, the failed ones included).
constexpr std::int32_t kDiagFrameAttempts = 3000;
constexpr std::uint16_t kDiagFrameCapacity = 10240;
constexpr std::int32_t kDiagStatusBytes = 60;
// Pauses of the thread, in ms.
constexpr std::uint32_t kDiagModePauseMs = 100;
constexpr std::uint32_t kDiagFramePauseMs = 1;
constexpr std::uint32_t kDiagRestorePauseMs = 200;

// Why the thread ended.
enum class DiagEnd : std::uint8_t {
  PrepareFailed,  // no device, or its scan pattern or information unreadable
  Stopped,        // the page cleared `run`
  DeviceGone,     // the device was removed during the recording
  Completed,      // all attempts made
};

// What the thread asks of the page. Each call returns at once (the page
// queues it for the UI thread); the thread never waits for the UI.
class DiagnosisEvents {
 public:
  virtual ~DiagnosisEvents() = default;
  virtual void ShowStatus(std::uint32_t stringId, std::uint8_t kind) = 0;
  virtual void Progress() = 0;
  // The last call of a run.
  virtual void Ended(DiagEnd why) = 0;
};

// The frame record the page reads into: 10,240 data bytes, its mode and
// status 0xFF until the first reply.
struct DiagFrame {
  DiagFrame();
  DiagFrame(const DiagFrame&) = delete;
  DiagFrame& operator=(const DiagFrame&) = delete;
  dev::FrameData frame{};
  std::vector<std::uint8_t> storage;
};

struct DiagnosisState {
  AutoResetEvent lock{true};
  std::shared_ptr<TouchDevice> device;
  DiagFrame frame;
  std::unique_ptr<sensor::DiagRecorder> recorder;
  std::atomic<bool> run{false};
  std::atomic<std::int32_t> frameCount{0};
};

// With the lock held: a new recorder with the system lines, the device's scan
// pattern, information, configuration (the series defaults when unreadable)
// and status. False when the scan pattern or the information can't be read;
// the earlier recorder is gone either way.
bool PrepareDiagnosis(DiagnosisState& s, TouchDevice& device, const dev::SystemInfo& system);

// One pass of the recording loop, taking the lock: false when the device was
// removed (nothing read), else one read attempt counted and progress told.
bool RecordFrame(DiagnosisState& s, DiagnosisEvents& events, dev::Sleeper& sleeper);

// The diagnosis thread: prepares, switches the frame to raw frames, records
// while `run` holds and fewer than 3,000 attempts were made, puts the frame's
// configuration and mode back (not when it was removed) and tells the page.
void RunDiagnosis(DiagnosisState& s, DiagnosisEvents& events, dev::Sleeper& sleeper, const dev::SystemInfo& system);

// The save dialog's default name: the serial number (at most 15 characters)
// as SerialFileName makes it.
std::u16string DiagFileName(const char16_t* serial);

// Without the sensors group the page's controls move down by parts of
// a = the group's client height + 2.
struct DiagShifts {
  int group;    // growth of the diagnosis group
  int notice;   // notice text
  int buttons;  // Start, Save As, Open File Location and the bar
  int text;     // progress text
};
constexpr DiagShifts ShiftsWithoutSensors(int sensorsGroupClientHeight) {
  const int a = sensorsGroupClientHeight + 2;
  return {a, a * 4 / 5, a * 3 / 5, a * 2 / 5};
}

}  // namespace ui
