// The Sensors Performance window's core: the frame thread with its device
// loop and frame loop, and the state the window's handlers change. Qt-free:
// the window supplies the canvas the thread draws on, and its handlers call
// in here from the UI thread.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "device/Clock.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "pagelogic/AutoResetEvent.h"
#include "pagelogic/BuildOptions.h"
#include "pagelogic/SensorVerdict.h"
#include "pagelogic/TouchDevice.h"
#include "sensor/SensorView.h"

namespace ui {

// The centred one-line pictures of the frame thread.
enum class ViewNotice : std::uint8_t {
  Initializing,  // green
  NoDevice,      // red, string 159
  NotSupported,  // red
  InfoFailed,    // red: the information block could not be read
};

// What the frame thread draws; the window implements it on off-screen
// images. Every call but SetRefreshTimer comes from the frame thread.
class ViewOutput {
 public:
  virtual ~ViewOutput() = default;
  // The frame image: the window's background and one centred text.
  virtual void ShowNotice(ViewNotice notice) = 0;
  // The static picture of a loaded device into the layout image; panel := layout.
  virtual void DrawLayout(const sensor::SensorView& view, const dev::DevInfo& info, bool rotated) = 0;
  // Once a second: panel := layout, then the status section when one was read.
  virtual void BeginStatus() = 0;
  virtual void DrawStatus(const dev::DevStatus& status) = 0;
  // frame := panel.
  virtual void FrameFromPanel() = 0;
  // The orange ERROR box over the frame image.
  virtual void DrawErrorBox() = 0;
  // The page shown when the scan pattern cannot be read.
  virtual void ShowErrorPage(const dev::DevInfo& info) = 0;
  // Evaluates the frame the view holds; returns the verdict code (1 PASS .. 4 ERROR).
  virtual std::uint8_t Evaluate(const sensor::SensorView& view, bool rotated, std::uint16_t errorSum,
                                std::uint16_t errorRun) = 0;
  // Draws the last evaluation's cells, bars and verdict into the frame image.
  virtual void DrawEvaluation() = 0;
  // A new device run: the verdict forgets the last one.
  virtual void ResetRun() {}
  // The frame image goes to the window (under the bitmap lock).
  virtual void Publish() = 0;
  // Start or stop the window's refresh timer (asked for, never waited on).
  virtual void SetRefreshTimer(bool on) = 0;
  // Every verdict the thread reaches (frames, ERROR page, six failures).
  virtual void RecordResult(std::uint8_t result) = 0;
};

// States of a device run.
enum ViewRunState : std::uint8_t {
  kRunStarted = 0,
  kRunResumed = 2,
  kRunPaused = 3,
  kRunFailed = 4,
  kRunChanged = 5,
};

enum ViewDisplayMode : std::uint8_t { kDisplayFrames = 1, kDisplayTraces = 2 };

inline constexpr std::uint32_t kStatusIntervalMs = 1000;
inline constexpr int kMaxFrameFailures = 5;  // one more ends the run
inline constexpr std::uint32_t kStepPauseMs = 10;
inline constexpr std::uint32_t kNoticePauseMs = 200;
inline constexpr std::uint32_t kPauseSwitchMs = 33;
// Bits of the function settings the window clears for raw frames.
inline constexpr std::uint32_t kRawFrameClearedBits = 0x300;
// The view is laid out this much shorter than the client area.
inline constexpr std::int32_t kViewBottomBand = 60;

// The series letters whose FAIL thresholds default to 1 and 1 (2 and 2 otherwise).
std::uint16_t DefaultErrorThreshold(std::uint8_t seriesLetter);
// Refused by the build's date windows (bounds inclusive).
bool RefusedByDate(const BuildOptions& options, const TouchDevice& device);

// Loads a frame into `view` laid out for a window whose client area is
// clientWidth x clientHeight, turned (`rotated`) when its left side holds at
// least as many elements as its top. False when the load fails or builds no
// view.
bool LoadViewFor(sensor::SensorView& view, std::int32_t clientWidth, std::int32_t clientHeight,
                 const dev::DevInfo& info, const dev::DevConfig& config, const std::uint8_t* image, std::int32_t size,
                 bool& rotated);

class ViewSession {
 public:
  ViewSession(ViewOutput& canvas, drawing::SectionMaker& sections, dev::Clock& clock, dev::Sleeper& sleeper,
              const BuildOptions& options, std::int32_t clientWidth, std::int32_t clientHeight);
  ~ViewSession();
  ViewSession(const ViewSession&) = delete;
  ViewSession& operator=(const ViewSession&) = delete;

  // Starts the frame thread over `device` (none: "No Device Found").
  void Start(std::shared_ptr<TouchDevice> device);
  // Before Start: frames come faster than a screen shows them, so a picture
  // is drawn and published at most this often; 0: every frame.
  void SetDisplayInterval(std::uint32_t ms) { displayIntervalMs_ = ms; }
  // Asks the thread to end; JoinThread (or the window's pumping join) follows.
  void RequestStop();
  std::thread& Thread() { return thread_; }
  bool ThreadEnded() const { return ended_.load(std::memory_order_relaxed); }
  void JoinThread();

  // ---- UI thread.
  // First half of an arrival or removal: the run in progress ends after its frame.
  void BeginDeviceChange();
  // The lock the frame thread holds for a device run; wait for it (pumping) first.
  AutoResetEvent& DevLock() { return devLock_; }
  // Under DevLock: the device to show next; then DevLock is released and
  // EndDeviceChange wakes the thread.
  void SetDevice(std::shared_ptr<TouchDevice> device);
  // Under DevLock: the client area the next run lays the frame out for.
  void SetClientSize(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
  }
  void EndDeviceChange();
  std::shared_ptr<TouchDevice> Device() const;
  AutoResetEvent& FrameEvent() { return frameEvent_; }

  std::uint8_t state() const { return state_.load(std::memory_order_relaxed); }
  void SetState(std::uint8_t s) { state_.store(s, std::memory_order_relaxed); }
  std::uint8_t displayMode() const { return display_.load(std::memory_order_relaxed); }
  void SetDisplayMode(std::uint8_t m) { display_.store(m, std::memory_order_relaxed); }
  // Set once a device was loaded into the view; the close question needs it.
  bool logPending() const { return logPending_.load(std::memory_order_relaxed); }
  void ClearLogPending() { logPending_.store(false, std::memory_order_relaxed); }

  // ---- Frame thread; public for tests that drive one pass without a thread.
  void DevicePass();
  sensor::SensorView& View() { return view_; }
  std::uint16_t errorSum() const { return errorSum_; }
  std::uint16_t errorRun() const { return errorRun_; }
  bool rotated() const { return rotated_; }
  // Frames read and evaluated since the window opened.
  std::uint32_t framesShown() const { return framesShown_.load(std::memory_order_relaxed); }
  // Pictures of frames the thread drew and published.
  std::uint32_t framesDrawn() const { return framesDrawn_.load(std::memory_order_relaxed); }

 private:
  void ThreadMain();
  // A pass ends: the device lock goes and, unless a pause holds it, the frame token.
  void EndPass(bool holdingToken);
  bool RunGoesOn(std::uint32_t runGeneration) const;
  void Notice(ViewNotice notice);
  // True when it ends holding the frame token.
  bool FrameLoop(dev::HidDevice& hid, dev::FrameData& frame, std::uint32_t runGeneration);
  bool PictureDue(std::uint32_t now) const;

  ViewOutput& canvas_;
  dev::Clock& clock_;
  dev::Sleeper& sleeper_;
  const BuildOptions options_;
  std::int32_t width_, height_;  // the client area; changed only under DevLock
  sensor::SensorView view_;

  AutoResetEvent devEvent_{true};
  AutoResetEvent frameEvent_{true};
  AutoResetEvent devLock_{true};    // a lock the UI thread can wait for pumping
  mutable std::mutex deviceMutex_;  // the pointer itself
  std::shared_ptr<TouchDevice> device_;
  // Device changes begun and not ended, and ended ones: a run started before
  // a change ends even when its state was written over meanwhile.
  std::atomic<std::uint32_t> pendingChanges_{0};
  std::atomic<std::uint32_t> generation_{0};

  std::thread thread_;
  std::atomic<bool> run_{true};  // until the window closes
  std::atomic<bool> ended_{true};
  std::atomic<std::uint8_t> state_{kRunStarted};
  std::atomic<std::uint8_t> display_{kDisplayFrames};
  std::atomic<bool> logPending_{false};
  std::atomic<std::uint32_t> framesShown_{0};
  std::atomic<std::uint32_t> framesDrawn_{0};
  std::uint32_t displayIntervalMs_ = 0;

  // Frame thread only.
  std::uint16_t errorSum_ = 2, errorRun_ = 2;
  std::uint32_t lastStatus_ = 0;
  std::optional<std::uint32_t> lastPicture_;  // none: the run's first frame is drawn
  int failures_ = 0;
  bool rotated_ = false;
  dev::DevInfo info_{};
  dev::DevConfig config_{};
};

}  // namespace ui
