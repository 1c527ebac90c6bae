/*
 * Polls touch points into a fixed stack buffer in a loop, with the mode and settings switched
 * before it and put back after it unless the frame is gone.
 */
#include "pagelogic/TouchReader.h"

#include <array>

namespace ui {

void RunTouchReader(dev::HidDevice& hid, const dev::DevConfig& record, std::uint8_t deviceIndex,
                    const std::atomic<bool>& run, IconSampler& sampler, dev::Sleeper& sleeper) {
  std::array<dev::TouchPoint, kTouchPointStorage / sizeof(dev::TouchPoint)> storage{};
  dev::TouchPointList list{};
  list.storage = storage.data();
  list.storageSize = static_cast<std::uint16_t>(storage.size() * sizeof(dev::TouchPoint));

  dev::ShortSettings settings{};
  dev::MakeShortSettings(record, settings);
  dev::ShortSettings polled = settings;
  // Only this copy loses CalCoord; `settings` stays as made from the record, ready for the restore
  // after the loop.
  polled.FunSettings = polled.FunSettings & ~dev::FunBit::CalCoord;
  hid.SetMode(dev::ModePolledTouch);
  hid.SetShortSettings(polled);

  while (run.load(std::memory_order_relaxed)) {
    // The pause follows a failed reading only while `run` still holds, so a stop is not delayed by
    // it.
    if (hid.GetTouchPoints(list) == dev::ResOk)
      sampler.AddTouchSample(list.head, deviceIndex, list.rangeX, list.rangeY);
    else if (run.load(std::memory_order_relaxed)) sleeper.SleepMs(kTouchRetryPauseMs);
  }

  if (hid.Removed()) return;
  // The frame's own setting comes back, whether its bit was set or not.
  hid.SetShortSettings(settings);
  hid.SetMode(dev::ModeNormal);
}

}  // namespace ui
