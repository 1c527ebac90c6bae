// The UI thread's pumping wait for a page lock, when a handler it runs waits
// for the same lock (a device arrival handled during a removal's wait).
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/UiWait.h"

namespace {

using namespace std::chrono_literals;

TEST(WaitPumping, AHandlerThatWaitsForTheSameLockGoesFirstAndBothGetIt) {
  ui::AutoResetEvent lock(false);  // a device step holds it
  std::atomic<bool> innerDone{false}, outerDone{false}, rescued{false};
  QTimer::singleShot(0, [&] {
    ui::WaitPumping(lock);
    innerDone.store(true);
    lock.Set();
  });
  std::thread step([&] {
    std::this_thread::sleep_for(50ms);
    lock.Set();  // the step ends
    // Should the waits block each other, one more Set ends the test instead of hanging it.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!outerDone.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    if (!outerDone.load()) {
      rescued.store(true);
      lock.Set();
      lock.Set();
    }
  });
  ui::WaitPumping(lock);
  outerDone.store(true);
  step.join();
  EXPECT_TRUE(innerDone.load());
  EXPECT_FALSE(rescued.load());
}

TEST(JoinPumping, AHandlerThatJoinsTheThreadMeanwhileLeavesNothingToJoin) {
  std::atomic<bool> posted{false};
  std::thread worker;
  QObject receiver;
  worker = std::thread([&] {
    // The thread's own end handler, as the pages queue it.
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
          if (worker.joinable()) worker.join();
        },
        Qt::QueuedConnection);
    posted.store(true);
  });
  // The wait starts with the handler queued, so its first pump runs it.
  while (!posted.load()) std::this_thread::sleep_for(1ms);
  std::atomic<int> polls{0};
  EXPECT_NO_THROW(ui::JoinPumping(worker, [&] { return polls.fetch_add(1) > 0; }));
  EXPECT_FALSE(worker.joinable());
}

}  // namespace
