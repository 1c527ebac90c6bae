// A page's device lock: an auto-reset event created signalled. Each user
// waits for it, does its step and sets it again; a wait that succeeds clears it.
// As the platform's event does, a Set releases a thread already waiting.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace ui {

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool signalled = true) : signalled_(signalled) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  // A place in the line of waiters. A Set while someone waits hands the event
  // to the first in line, so a thread that sets it and waits again at once (a
  // frame loop) cannot take it back before a waiter has woken. A pumping wait
  // keeps its place across its slices; a wait begun by a handler that such a
  // wait runs goes before it, since the one beneath cannot go on first.
  class Waiter {
   public:
    explicit Waiter(AutoResetEvent& e) : e_(e), owner_(std::this_thread::get_id()) {
      const std::lock_guard lock(e_.m_);
      if (e_.signalled_) {
        e_.signalled_ = false;
        e_.HandTo(this);
        return;
      }
      if (Waiter* beneath = e_.handed_; beneath != nullptr && beneath->owner_ == owner_) {
        beneath->granted_ = false;  // back to the head of the line
        beneath->next_ = e_.head_;
        e_.head_ = beneath;
        if (!e_.tail_) e_.tail_ = beneath;
        e_.HandTo(this);
        return;
      }
      Waiter* prev = nullptr;
      Waiter* at = e_.head_;
      while (at != nullptr && at->owner_ != owner_) prev = std::exchange(at, at->next_);
      next_ = at;
      (prev ? prev->next_ : e_.head_) = this;
      if (!at) e_.tail_ = this;
    }
    ~Waiter() {
      const std::lock_guard lock(e_.m_);
      if (!granted_) {
        e_.Unlink(this);
      } else if (!taken_) {
        e_.handed_ = nullptr;
        e_.SetLocked();  // handed over after the last wait gave up: pass it on
      }
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // True when the event was taken within the time.
    bool WaitFor(std::chrono::milliseconds timeout) {
      std::unique_lock lock(e_.m_);
      if (e_.cv_.wait_for(lock, timeout, [this] { return granted_; })) Take();
      return taken_;
    }
    void Wait() {
      std::unique_lock lock(e_.m_);
      e_.cv_.wait(lock, [this] { return granted_; });
      Take();
    }

   private:
    friend class AutoResetEvent;
    void Take() {
      taken_ = true;
      if (e_.handed_ == this) e_.handed_ = nullptr;
    }
    AutoResetEvent& e_;
    const std::thread::id owner_;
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
    HandTo(first);
    cv_.notify_all();
  }
  void HandTo(Waiter* w) {
    w->granted_ = true;
    w->next_ = nullptr;
    handed_ = w;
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
  Waiter* handed_ = nullptr;  // handed the event, not yet woken to take it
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
