/*
 * Runs a thread that shows live sensor frames from the selected device. Each pass waits for
 * devEvent_, takes devLock_ and the frame token, reads the device's info, configuration and scan
 * pattern, builds the view, then loops over reading, evaluating and drawing frames. A device swap
 * goes through BeginDeviceChange, SetDevice and EndDeviceChange, which end the current run and
 * wake the next pass. Atomics carry the run state between threads, while deviceMutex_ guards the
 * device pointer.
 */
#include "pagelogic/ViewSession.h"

#include <cstring>
#include <new>
#include <vector>

#include "device/DevCommands.h"
#include "device/Discovery.h"
#include "device/HidDevice.h"
#include "pagelogic/SensorPainter.h"
#include "pagelogic/Trace.h"

namespace ui {

// Stands in for an error limit that the configuration leaves at zero; DevicePass applies it to the
// sum and the run limit separately.
std::uint16_t DefaultErrorThreshold(std::uint8_t seriesLetter) {
  switch (seriesLetter) {
    case 'D':
    case 'E':
    case 'd':
    case 'e': return 1;
    default: return 2;
  }
}

// Both bounds are inclusive, and a range counts only when its flag is set. One matching range is
// enough to refuse the device.
bool RefusedByDate(const BuildOptions& options, const TouchDevice& device) {
  const auto within = [](std::uint32_t v, std::uint32_t low, std::uint32_t high) { return v >= low && v <= high; };
  if ((options.flags & kFlagRefuseMfgDate) != 0 && within(device.m_mfgDate, options.mfgDateLow, options.mfgDateHigh))
    return true;
  return (options.flags & kFlagRefuseFwDate) != 0 &&
         within(static_cast<std::uint32_t>(device.m_fwDate), options.fwDateLow, options.fwDateHigh);
}

// Loads upright first, because the element counts that decide the rotation exist only after a
// load. False means no view was built and `rotated` stays false.
bool LoadViewFor(sensor::SensorView& view, std::int32_t clientWidth, std::int32_t clientHeight,
                 const dev::DevInfo& info, const dev::DevConfig& config, const std::uint8_t* image, std::int32_t size,
                 bool& rotated) {
  rotated = false;
  view.SetViewSize(clientWidth, clientHeight - kViewBottomBand);
  SetBoardMarkReach(view, false);
  view.SetRedraw();
  view.LayoutView();
  if (view.LoadDevice(&info, &config, image, size) == 0 || !view.built()) return false;
  // Equal counts rotate too. The second load swaps the client sides: 1920 x 1080 was first laid
  // out as 1920 wide and 1080 less the band high, and is now 1080 wide and 1920 less the band
  // high.
  if (view.DrawnSide(0).elementCount >= view.DrawnSide(1).elementCount) {
    view.SetViewSize(clientHeight, clientWidth - kViewBottomBand);
    SetBoardMarkReach(view, true);
    view.LayoutView();
    view.LoadDevice(&info, &config, image, size);
    view.RotateSideBars();
    rotated = true;
  }
  return true;
}

ViewSession::ViewSession(ViewOutput& canvas, drawing::SectionMaker& sections, dev::Clock& clock, dev::Sleeper& sleeper,
                         const BuildOptions& options, std::int32_t clientWidth, std::int32_t clientHeight)
    : canvas_(canvas),
      clock_(clock),
      sleeper_(sleeper),
      options_(options),
      width_(clientWidth),
      height_(clientHeight),
      view_(sections) {
  view_.InitView(clientWidth, clientHeight - 10);
  view_.SetViewMode(sensor::kViewModeSensors);
}

ViewSession::~ViewSession() {
  // The thread uses view_, so it must be stopped and joined before the view is reset and freed.
  RequestStop();
  JoinThread();
  view_.ResetView(5);
  view_.FreeView();
}

// An earlier thread must be joined first, since assigning to a joinable std::thread terminates the
// program. run_ is set before the new thread exists, or ThreadMain could find it false and end at
// once.
void ViewSession::Start(std::shared_ptr<TouchDevice> device) {
  SetDevice(std::move(device));
  run_.store(true, std::memory_order_relaxed);
  ended_.store(false, std::memory_order_relaxed);
  thread_ = std::thread([this] { ThreadMain(); });
}

// Clears run_ before setting the events, so a thread woken from either wait finds the stop. It
// does not wait for the thread; JoinThread does.
void ViewSession::RequestStop() {
  run_.store(false, std::memory_order_relaxed);
  state_.store(kRunChanged, std::memory_order_relaxed);
  frameEvent_.Set();
  devEvent_.Set();
}

void ViewSession::JoinThread() {
  if (thread_.joinable()) thread_.join();
}

void ViewSession::BeginDeviceChange() {
  // A count rather than a flag, so overlapping changes hold runs off until the last one ends. It
  // also stops a run whose start has overwritten kRunChanged in state_.
  pendingChanges_.fetch_add(1, std::memory_order_relaxed);
  state_.store(kRunChanged, std::memory_order_relaxed);
  display_.store(kDisplayFrames, std::memory_order_relaxed);
  frameEvent_.Set();
}

void ViewSession::SetDevice(std::shared_ptr<TouchDevice> device) {
  std::lock_guard lock(deviceMutex_);
  device_ = std::move(device);
  // Raised under the same lock as the swap, so a run begun on the former device no longer matches,
  // even once no change is pending.
  generation_.fetch_add(1, std::memory_order_relaxed);
}

void ViewSession::EndDeviceChange() {
  // The count drops before the event is set; a pass woken earlier could still see the change
  // pending and leave its frame loop at once.
  pendingChanges_.fetch_sub(1, std::memory_order_relaxed);
  devEvent_.Set();
}

// Returns a shared owner, so the device outlives a swap for as long as the caller keeps the
// pointer.
std::shared_ptr<TouchDevice> ViewSession::Device() const {
  std::lock_guard lock(deviceMutex_);
  return device_;
}

bool ViewSession::RunGoesOn(std::uint32_t runGeneration) const {
  return state_.load(std::memory_order_relaxed) < kRunFailed && pendingChanges_.load(std::memory_order_relaxed) == 0 &&
         generation_.load(std::memory_order_relaxed) == runGeneration;
}

void ViewSession::ThreadMain() {
  while (run_.load(std::memory_order_relaxed)) DevicePass();
  Trace("---------->UpdateThread Shutdown!");
  // Stored after the last pass has returned, when the thread touches neither the view nor the
  // device any more.
  ended_.store(true, std::memory_order_relaxed);
}

// Blocks the session thread for the pause, so the notice stays up before the pass goes on to
// release its locks.
void ViewSession::Notice(ViewNotice notice) {
  canvas_.SetRefreshTimer(false);
  canvas_.ShowNotice(notice);
  canvas_.Publish();
  sleeper_.SleepMs(kNoticePauseMs);
}

// Closes a pass that took both devLock_ and the frame token. `holdingToken` says whether the token
// is still this thread's to give back.
void ViewSession::EndPass(bool holdingToken) {
  canvas_.SetRefreshTimer(false);
  devLock_.Set();
  // A pause holds the token itself; otherwise it is free whenever no frame runs.
  if (holdingToken || state_.load(std::memory_order_relaxed) != kRunPaused) frameEvent_.Set();
}

// A failed pass is not retried by itself: ThreadMain calls this again and it blocks on devEvent_,
// which EndDeviceChange and RequestStop set.
void ViewSession::DevicePass() {
  canvas_.SetRefreshTimer(true);
  devEvent_.Wait();
  devLock_.Wait();
  // RequestStop may have ended the wait. The frame token is not taken yet, so only devLock_ goes
  // back.
  if (!run_.load(std::memory_order_relaxed)) {
    devLock_.Set();
    return;
  }
  // The whole pass runs on the frame token, so Space never switches modes in
  // the middle of the preparation's commands or its display changes. A pause
  // holds it only between passes, and every change sets it again.
  frameEvent_.Wait();
  // The device and its generation are read together under the device lock,
  // which every change takes to swap them.
  const std::uint32_t runGeneration = generation_.load(std::memory_order_relaxed);
  // The generation is loaded first: a swap between the two reads pairs the old number with the new
  // device, and RunGoesOn then ends that run instead of accepting a stale device.
  const std::shared_ptr<TouchDevice> device = Device();

  canvas_.ShowNotice(ViewNotice::Initializing);
  canvas_.Publish();
  // Checked again because RequestStop also sets the frame event, so the second wait can end for a
  // stop too.
  if (!run_.load(std::memory_order_relaxed)) {
    EndPass(true);
    return;
  }
  state_.store(kRunStarted, std::memory_order_relaxed);

  if (!device || !device->m_pHidDevice) {
    display_.store(kDisplayFrames, std::memory_order_relaxed);
    Trace("---> NO_DEVICE");
    Notice(ViewNotice::NoDevice);
    EndPass(true);
    return;
  }
  if (RefusedByDate(options_, *device)) {
    Notice(ViewNotice::NotSupported);
    EndPass(true);
    return;
  }
  dev::HidDevice& hid = *device->m_pHidDevice;
  if (hid.Kind() == dev::IfaceBulkCommand) {
    // It comes back through an arrival as an HID device.
    hid.Restart(dev::RebootHidProtocol);
    EndPass(true);
    return;
  }

  if (hid.GetDevInfo(info_) != dev::ResOk) {
    Notice(ViewNotice::InfoFailed);
    EndPass(true);
    return;
  }
  sleeper_.SleepMs(kStepPauseMs);
  // An unreadable configuration does not end the pass; defaults for the device's series letter
  // take its place.
  if (hid.GetDevConfig(config_) != dev::ResOk)
    dev::MakeDefaultDevConfig(static_cast<char>(device->m_seriesLetter), config_);

  const std::uint16_t fallback = DefaultErrorThreshold(info_.seriesLetter);
  // Zero means not configured. For series 'D' with a sum parameter of 0 and a group parameter of
  // 3, errorSum_ becomes 1 and errorRun_ 3.
  errorSum_ = config_.ErrorLedSumParam != 0 ? config_.ErrorLedSumParam : fallback;
  errorRun_ = config_.ErrorLedGroupParam != 0 ? config_.ErrorLedGroupParam : fallback;

  sleeper_.SleepMs(kStepPauseMs);
  std::int32_t size = 0;
  // The call without a buffer asks for the size only; the second call fills a buffer of that size.
  if (hid.GetScanPattern(nullptr, size) != dev::ResOk || size <= 0) {
    canvas_.ShowErrorPage(info_);
    canvas_.RecordResult(kResultError);
    canvas_.Publish();
    sleeper_.SleepMs(kNoticePauseMs);
    EndPass(true);
    return;
  }
  sleeper_.SleepMs(kStepPauseMs);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
  if (hid.GetScanPattern(image.data(), size) != dev::ResOk) {
    // Not left at "initializing": the pattern the window needs is unreadable.
    Notice(ViewNotice::NotSupported);
    EndPass(true);
    return;
  }

  dev::ShortSettings chosen{};
  dev::MakeShortSettings(config_, chosen);
  dev::ShortSettings settings = chosen;
  settings.FunSettings &= ~kRawFrameClearedBits;
  sleeper_.SleepMs(kStepPauseMs);
  // From here on the frame runs on altered settings, so later exits go through endRun, which sends
  // `chosen` back, and not straight to EndPass.
  hid.SetShortSettings(settings);
  // However the run ends, a frame still there gets the settings it had back.
  const auto endRun = [&](bool holdingToken) {
    if (!hid.Removed()) {
      sleeper_.SleepMs(kStepPauseMs);
      hid.SetShortSettings(chosen);
    }
    EndPass(holdingToken);
  };
  sleeper_.SleepMs(kStepPauseMs);
  hid.SetMode(dev::ModePolledTouch);
  sleeper_.SleepMs(kStepPauseMs);
  hid.SetMode(dev::ModeFrames);

  // A load without a built view has nothing to draw or evaluate.
  if (!LoadViewFor(view_, width_, height_, info_, config_, image.data(), size, rotated_)) {
    Notice(ViewNotice::NotSupported);
    endRun(true);
    return;
  }
  logPending_.store(true, std::memory_order_relaxed);
  view_.SetViewState(2);
  canvas_.ResetRun();
  canvas_.DrawLayout(view_, info_, rotated_);

  // The engine's frame in bytes (16-bit readings take two), with a report's slack.
  const std::size_t length = view_.host().model().geometry.frameLength;
  // A frame length of 1000 gives a capacity of 1064. Both are stored in 16 bits, so the length
  // must not exceed 65471.
  const std::size_t capacity = length + 64;
  // Header and data share one block, with the data right behind the FrameData, so a single
  // PoolFree releases both.
  void* block = view_.host().PoolAlloc(sizeof(dev::FrameData) + capacity);
  if (block == nullptr) {
    Notice(ViewNotice::NotSupported);
    endRun(true);
    return;
  }
  auto* frame = new (block) dev::FrameData{};
  frame->length = static_cast<std::uint16_t>(length);
  frame->capacity = static_cast<std::uint16_t>(capacity);
  frame->data = static_cast<std::uint8_t*>(block) + sizeof(dev::FrameData);
  frame->writePos = frame->data;
  view_.host().ConfigureEngine(&config_);
  canvas_.SetRefreshTimer(false);

  const bool holding = FrameLoop(hid, *frame, runGeneration);
  // Freed only after FrameLoop has returned, since `frame` and its data lie inside the block.
  view_.host().PoolFree(block);
  endRun(holding);
}

bool ViewSession::PictureDue(std::uint32_t now) const {
  // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF6 to 5 it is 15 ms, not
  // yet due at an interval of 16. Without an earlier picture, one is due at once.
  return displayIntervalMs_ == 0 || !lastPicture_ || now - *lastPicture_ >= displayIntervalMs_;
}

// Takes the token for each frame and gives it back afterwards, which is where a pause can step in.
// Returns whether the token is still held, so that EndPass knows whether to release it.
bool ViewSession::FrameLoop(dev::HidDevice& hid, dev::FrameData& frame, std::uint32_t runGeneration) {
  failures_ = 0;
  lastPicture_.reset();
  // The first frame goes out on the token the preparation holds.
  bool holding = true;
  while (state_.load(std::memory_order_relaxed) < kRunFailed) {
    if (!holding) frameEvent_.Wait();
    holding = true;
    // Tested after the wait, because a stop or a device change sets the token just to wake this
    // loop.
    if (!RunGoesOn(runGeneration)) break;

    const std::uint32_t now = clock_.NowMs();
    if (lastStatus_ == 0 || now - lastStatus_ > kStatusIntervalMs) {
      canvas_.BeginStatus();
      Trace("---- Pre GetDevStatus");
      sleeper_.SleepMs(1);
      // After a failed frame the status is not queried, yet lastStatus_ still advances, so the
      // next attempt waits a full interval.
      if (failures_ == 0 && hid.Kind() != dev::IfaceNone) {
        dev::DevStatus status{};
        std::int32_t size = static_cast<std::int32_t>(dev::kDevStatusSize);
        if (hid.GetDevStatus(&status, size) == dev::ResOk) canvas_.DrawStatus(status);
      }
      lastStatus_ = now;
    }

    // The engines' answers are not sent back: every request asks for raw frames.
    frame.scanMode = 0xFF;
    std::memset(frame.status, 0xFF, sizeof frame.status);
    frame.writePos = frame.data;
    bool failed = false;
    if (hid.GetFrameData(frame) != dev::ResOk) {
      Trace("------GetFrameData() Failed!");
      lastStatus_ = clock_.NowMs();
      // Only failures in a row count, as a good frame resets the number. With a limit of 3, the
      // fourth ends the run, leaving with the token still held.
      if (++failures_ > kMaxFrameFailures) {
        state_.store(kRunFailed, std::memory_order_relaxed);
        break;
      }
      canvas_.RecordResult(kResultError);
      failed = true;
    } else {
      failures_ = 0;
      view_.PushFrame(frame, clock_.NowMs());
      view_.UpdateElementLevels();
      view_.host().ProcessFrame();
      canvas_.RecordResult(canvas_.Evaluate(view_, rotated_, errorSum_, errorRun_));
      framesShown_.fetch_add(1, std::memory_order_relaxed);
    }
    // Every frame is evaluated; its picture only when the screen can show it.
    const std::uint32_t done = clock_.NowMs();
    if (PictureDue(done)) {
      canvas_.FrameFromPanel();
      failed ? canvas_.DrawErrorBox() : canvas_.DrawEvaluation();
      canvas_.Publish();
      framesDrawn_.fetch_add(1, std::memory_order_relaxed);
      lastPicture_ = done;
    }
    holding = false;
    frameEvent_.Set();
    // Leaves without taking the token again, so the result is false and EndPass decides from
    // state_ whether to set it.
    if (state_.load(std::memory_order_relaxed) > kRunPaused) break;
  }
  // The break on the last failure skips the drawing step, so the error box is drawn here, whatever
  // the picture interval says.
  if (failures_ > kMaxFrameFailures) {
    canvas_.FrameFromPanel();
    canvas_.DrawErrorBox();
    canvas_.RecordResult(kResultError);
    canvas_.Publish();
  }
  return holding;
}

}  // namespace ui
