// The shortcut-icon editor's touch reader: while the icon calibration runs it
// polls the frame for touch points and hands every good reading to the
// calibration's sampler. Runs on its own thread; the editor starts and joins it.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/Clock.h"
#include "device/DevConfig.h"
#include "device/HidDevice.h"
#include "pagelogic/IconCalibration.h"

namespace ui {

// Bytes of point storage of the reader's list.
inline constexpr std::size_t kTouchPointStorage = 1024;
// After a failed reading: a frame that fails at once is not asked again at full speed.
inline constexpr std::uint32_t kTouchRetryPauseMs = 10;

// Polled-touch mode with the coordinate calibration off (the readings must be
// the frame's own coordinates), then readings while `run` holds, then the
// settings made from `record` unchanged and normal mode again. A frame that
// was removed is sent nothing more.
void RunTouchReader(dev::HidDevice& hid, const dev::DevConfig& record, std::uint8_t deviceIndex,
                    const std::atomic<bool>& run, IconSampler& sampler, dev::Sleeper& sleeper);

}  // namespace ui
