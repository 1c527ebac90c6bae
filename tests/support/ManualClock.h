// A clock that moves only when told to, or when something sleeps on it.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "device/Clock.h"

namespace testsupport {

// Keeps a millisecond count that grows by explicit steps, so timed code runs without real waiting.
// SleepMs records the request and then calls Advance, which makes NowMs show the whole wait at
// once.
class ManualClock final : public dev::Clock, public dev::Sleeper {
 public:
  explicit ManualClock(std::uint32_t startMs = 1000) : now_(startMs) {}
  std::uint32_t NowMs() override { return now_.load(std::memory_order_relaxed); }
  void SleepMs(std::uint32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      sleeps_.push_back(ms);
    }
    Advance(ms);
  }
  void Advance(std::uint32_t ms) { now_.fetch_add(ms, std::memory_order_relaxed); }
  std::vector<std::uint32_t> Sleeps() const {
    // Copies under the lock, so a sleep on another thread cannot change the vector meanwhile.
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
  }

 private:
  std::atomic<std::uint32_t> now_;
  mutable std::mutex mu_;
  std::vector<std::uint32_t> sleeps_;
};

}  // namespace testsupport
