// A page's device lock: an auto-reset event created signalled. Each user
// waits for it, does its step and sets it again; a wait that succeeds clears it.
// As the platform's event does, a Set releases a thread already waiting.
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

  // A place in the line of waiters. A Set while someone waits hands the event
  // to the first in line, so a thread that sets it and waits again at once (a
  // frame loop) cannot take it back before a waiter has woken. A pumping wait
  // keeps its place across its slices.
  class Waiter {
   public:
    explicit Waiter(AutoResetEvent& e) : e_(e) {
      const std::lock_guard lock(e_.m_);
      if (e_.signalled_) {
        e_.signalled_ = false;
        granted_ = true;
        return;
      }
      (e_.tail_ ? e_.tail_->next_ : e_.head_) = this;
      e_.tail_ = this;
    }
    ~Waiter() {
      const std::lock_guard lock(e_.m_);
      if (!granted_) {
        e_.Unlink(this);
      } else if (!taken_) {
        e_.SetLocked();  // handed over after the last wait gave up: pass it on
      }
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // True when the event was taken within the time.
    bool WaitFor(std::chrono::milliseconds timeout) {
      std::unique_lock lock(e_.m_);
      taken_ = e_.cv_.wait_for(lock, timeout, [this] { return granted_; });
      return taken_;
    }
    void Wait() {
      std::unique_lock lock(e_.m_);
      e_.cv_.wait(lock, [this] { return granted_; });
      taken_ = true;
    }

   private:
    friend class AutoResetEvent;
    AutoResetEvent& e_;
    Waiter* next_ = nullptr;
    bool granted_ = false;
    bool taken_ = false;
  };

  void Wait() { Waiter(*this).Wait(); }
  bool WaitFor(std::chrono::milliseconds timeout) { return Waiter(*this).WaitFor(timeout); }
  bool TryWait() { return WaitFor(std::chrono::milliseconds(0)); }
  void Set() {
    const std::lock_guard lock(m_);
    SetLocked();
  }

 private:
  void SetLocked() {
    if (!head_) {
      signalled_ = true;
      return;
    }
    Waiter* first = head_;
    head_ = first->next_;
    if (!head_) tail_ = nullptr;
    first->granted_ = true;
    cv_.notify_all();
  }
  void Unlink(Waiter* w) {
    Waiter* prev = nullptr;
    for (Waiter* it = head_; it; prev = it, it = it->next_) {
      if (it != w) continue;
      (prev ? prev->next_ : head_) = it->next_;
      if (tail_ == it) tail_ = prev;
      return;
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_;  // only while no one waits
  Waiter* head_ = nullptr;
  Waiter* tail_ = nullptr;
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
