/*
 * Implements the injected time interfaces with the standard library's steady clock and thread
 * sleep, each handed out as one shared object created on first use.
 */
#include "device/Clock.h"

#include <chrono>
#include <thread>

namespace dev {
namespace {
class SteadyClock final : public Clock {
 public:
  std::uint32_t NowMs() override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Keeps the low 32 bits, so the value wraps to 0 every 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(ms.count());
  }
};
class ThreadSleeper final : public Sleeper {
 public:
  void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}
Sleeper& SystemSleeper() {
  static ThreadSleeper sleeper;
  return sleeper;
}
}  // namespace dev
