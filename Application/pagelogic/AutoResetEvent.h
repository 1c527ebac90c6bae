// A page's device lock: an auto-reset event created signalled. Each user
// waits for it, does its step and sets it again; a wait that succeeds clears it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ui {

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool signalled = true) : signalled_(signalled) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
  }
  // True when the event was taken within the time.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
  }
  bool TryWait() { return WaitFor(std::chrono::milliseconds(0)); }
  void Set() {
    {
      std::lock_guard lock(m_);
      signalled_ = true;
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_;
};

// Holds the event from construction to destruction.
class EventGuard {
 public:
  explicit EventGuard(AutoResetEvent& e) : e_(e) { e_.Wait(); }
  // Takes an event already waited for (e.g. by a pumping wait on the UI thread).
  EventGuard(AutoResetEvent& e, std::adopt_lock_t) : e_(e) {}
  ~EventGuard() { e_.Set(); }
  EventGuard(const EventGuard&) = delete;
  EventGuard& operator=(const EventGuard&) = delete;

 private:
  AutoResetEvent& e_;
};

}  // namespace ui
