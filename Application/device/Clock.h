// Injected time: every time-out, pause and poll reads a Clock and waits through
// a Sleeper, so tests run the long rules without waiting.
#pragma once
#include <cstdint>

namespace dev {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock, low 32 bits; intervals use unsigned wrap-around.
  virtual std::uint32_t NowMs() = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The process-wide real clock and sleeper (steady_clock, this_thread::sleep_for).
Clock& SystemClock();
Sleeper& SystemSleeper();

}  // namespace dev
