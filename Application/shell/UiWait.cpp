/*
 * Keeps the UI thread handling events while it waits, by alternating short waits with short event
 * pumps until the event is taken or the worker is done.
 */
#include "shell/UiWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>

namespace ui {

namespace {
constexpr auto kSlice = std::chrono::milliseconds(5);
void PumpOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }
}  // namespace

void WaitPumping(AutoResetEvent& event) {
  AutoResetEvent::Waiter waiter(event);
  while (!waiter.WaitFor(kSlice)) PumpOnce();
}

void JoinPumping(std::thread& thread, const std::function<bool()>& done) {
  if (!thread.joinable()) return;
  while (!done()) {
    PumpOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A handler run meanwhile may have joined it (a queued thread-ended call).
  if (thread.joinable()) thread.join();
}

void RunPumping(AutoResetEvent& lock, const std::function<void()>& step) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    {
      const EventGuard held(lock);
      step();
    }
    // Set after the guard's scope has ended, so the lock is no longer held once done reads true.
    // Relaxed order is enough because the join makes the step's writes visible.
    done.store(true, std::memory_order_relaxed);
  });
  JoinPumping(worker, [&] { return done.load(std::memory_order_relaxed); });
}

}  // namespace ui
