// The device lock's event: who gets it when it is set while others wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pagelogic/AutoResetEvent.h"

namespace {

using ui::AutoResetEvent;
using namespace std::chrono_literals;

TEST(AutoResetEvent, ASetWhileOthersWaitGoesToTheFirstInLine) {
  AutoResetEvent e(false);
  AutoResetEvent::Waiter first(e), second(e);
  e.Set();
  EXPECT_FALSE(e.TryWait());  // the setter cannot take it back
  EXPECT_FALSE(second.WaitFor(0ms));
  EXPECT_TRUE(first.WaitFor(0ms));
  e.Set();
  EXPECT_TRUE(second.WaitFor(0ms));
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

// A loop that sets the event and waits for it again at once lets a thread in
// line in after one turn at most.
TEST(AutoResetEvent, ALoopThatSetsAndWaitsAgainCannotShutOutAWaiter) {
  AutoResetEvent e(true);
  std::atomic<bool> stop{false};
  std::atomic<int> turns{0};
  std::thread loop([&] {
    while (!stop.load()) {
      e.Wait();
      turns.fetch_add(1);
      e.Set();
    }
  });
  int most = 0;
  for (int i = 0; i < 200; ++i) {
    AutoResetEvent::Waiter inLine(e);
    const int before = turns.load();
    inLine.Wait();
    most = std::max(most, turns.load() - before);
    if (i == 199) stop.store(true);
    e.Set();
  }
  loop.join();
  EXPECT_LE(most, 1);
}

}  // namespace
