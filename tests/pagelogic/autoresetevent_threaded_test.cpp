// The device lock's event: who gets it when it is set while others wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pagelogic/AutoResetEvent.h"

namespace {

using ui::AutoResetEvent;
using namespace std::chrono_literals;

// A waiter on a thread of its own: in line once constructed, and it takes the
// event as soon as it is handed it.
class OtherThread {
 public:
  explicit OtherThread(AutoResetEvent& e)
      : thread_([this, &e] {
          AutoResetEvent::Waiter w(e);
          queued_.store(true);
          while (!stop_.load() && !w.WaitFor(1ms)) {
          }
          if (!stop_.load()) has_.store(true);
        }) {
    while (!queued_.load()) std::this_thread::yield();
  }
  ~OtherThread() {
    stop_.store(true);
    thread_.join();
  }
  bool Has(std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!has_.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return has_.load();
  }

 private:
  std::atomic<bool> queued_{false}, stop_{false}, has_{false};
  std::thread thread_;
};

TEST(AutoResetEvent, ASetWhileOthersWaitGoesToTheFirstInLine) {
  AutoResetEvent e(false);
  OtherThread first(e), second(e);
  e.Set();
  EXPECT_FALSE(e.TryWait());  // the setter cannot take it back
  EXPECT_TRUE(first.Has(5s));
  EXPECT_FALSE(second.Has(20ms));
  e.Set();
  EXPECT_TRUE(second.Has(5s));
  // Nobody waits: the event stays set for the next one, and a wait clears it.
  e.Set();
  EXPECT_TRUE(e.TryWait());
  EXPECT_FALSE(e.TryWait());
}

TEST(AutoResetEvent, AWaiterThatGivesUpPassesOnWhatItWasHandedLater) {
  AutoResetEvent e(false);
  {
    AutoResetEvent::Waiter late(e);
    EXPECT_FALSE(late.WaitFor(0ms));
    e.Set();  // handed to it, but it goes without taking it
  }
  EXPECT_TRUE(e.TryWait());
  // One that left the line before the Set is passed over.
  { AutoResetEvent::Waiter gone(e); }
  AutoResetEvent::Waiter stays(e);
  e.Set();
  EXPECT_TRUE(stays.WaitFor(0ms));
}

// A pumping wait runs handlers; one of them that waits for the same event
// goes first, whether the event was still held or already handed to the wait
// beneath it. Another thread's wait does not.
TEST(AutoResetEvent, AWaitBeneathAnotherOfItsThreadLetsThatOneGoFirst) {
  {
    AutoResetEvent e(false);
    AutoResetEvent::Waiter outer(e);
    OtherThread other(e);
    AutoResetEvent::Waiter inner(e);
    e.Set();
    EXPECT_TRUE(inner.WaitFor(0ms));
    EXPECT_FALSE(outer.WaitFor(0ms));
    e.Set();
    EXPECT_TRUE(outer.WaitFor(0ms));
    EXPECT_FALSE(other.Has(20ms));
  }
  {
    AutoResetEvent e(false);
    AutoResetEvent::Waiter outer(e);
    e.Set();  // handed to the outer wait while its handler runs
    AutoResetEvent::Waiter inner(e);
    EXPECT_TRUE(inner.WaitFor(0ms));
    EXPECT_FALSE(outer.WaitFor(0ms));
    e.Set();
    EXPECT_TRUE(outer.WaitFor(0ms));
  }
  {
    AutoResetEvent e(false);
    AutoResetEvent::Waiter outer(e);
    e.Set();
    OtherThread other(e);
    EXPECT_FALSE(other.Has(20ms));
    EXPECT_TRUE(outer.WaitFor(0ms));
  }
}

}  // namespace
