/*
 * Moves a progress bar from reports that workers store in atomics and a timer tick reads. The bar
 * creeps until a percentage arrives, then follows it; after Finish, the first tick with no step
 * running resets the model and reports the end.
 */
#include "pagelogic/ProgressModel.h"

#include <algorithm>

namespace ui {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

void ProgressModel::Start() {
  percent_.store(0, kRelaxed);
  running_.store(1, kRelaxed);
}

void ProgressModel::Result() {
  percent_.store(kBarMax, kRelaxed);
  running_.store(0, kRelaxed);
}

void ProgressModel::SetPercent(int percent) {
  percent_.store(static_cast<std::uint8_t>(std::clamp(percent, 0, kBarMax)), kRelaxed);
}

void ProgressModel::Finish() { done_.store(1, kRelaxed); }

ProgressTick ProgressModel::Tick(int bar) {
  ProgressTick t{bar, intervalMs_, false};
  if (Running()) {
    const int percent = Percent();
    if (percent == 0) {
      if (bar < kCreepLimit) {
        creep_ = bar + 1;
        t.bar = bar + 1;
      }
    } else if (creep_ < percent) {
      intervalMs_ = kTransferIntervalMs;
      t.intervalMs = intervalMs_;
      // With 40 reported, a bar at 20 jumps to 40 and then rises by one a tick up to 49.
      if (bar < percent) t.bar = percent;
      else if (bar - percent < kMaxLead) t.bar = std::min(bar + 1, kBarMax);
    }
  } else if (Done()) {
    Reset();
    t = {0, intervalMs_, true};
  }
  return t;
}

void ProgressModel::Reset() {
  percent_.store(0, kRelaxed);
  running_.store(0, kRelaxed);
  done_.store(0, kRelaxed);
  creep_ = 0;
  intervalMs_ = kCreepIntervalMs;
}

int ProgressModel::TransferPercent(std::int32_t done, std::int32_t total) {
  if (total <= 0 || done >= total) return kBarMax;
  if (done <= 0) return 0;
  // The product needs 64 bits: 30,000,000 * 100 does not fit in 32.
  return static_cast<int>(static_cast<std::int64_t>(done) * kBarMax / total);
}

}  // namespace ui
