// Stopping and restarting the companion services against a scripted manager.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pagelogic/ServiceControl.h"
#include "support/ManualClock.h"

namespace {
using ui::ServiceState;

// A service manager of scripted services. Each query returns the next state of
// the service's script and then keeps the last one.
class FakeManager final : public ui::ServiceBackend {
 public:
  // A default service is running, stops through one pending state and starts through one pending
  // state. Tests change just the part they are about. A script must hold at least one state, since
  // Query indexes with size() - 1.
  struct Service {
    bool allowed = true;
    std::vector<ServiceState> script{ServiceState::Running};
    std::size_t next = 0;
    std::vector<ServiceState> afterStop{ServiceState::StopPending, ServiceState::Stopped};
    std::vector<ServiceState> afterStart{ServiceState::StartPending, ServiceState::Running};
    bool stopFails = false;
  };
  std::map<std::string, Service> services;
  std::vector<std::string> log;

  // A missing service and one without the right to open it both give false. The attempt is logged
  // first, so refused opens can be counted too.
  bool Open(const std::string& n) override {
    log.push_back("open " + n);
    auto it = services.find(n);
    return it != services.end() && it->second.allowed;
  }
  bool Query(const std::string& n, ServiceState& s) override {
    Service& sv = services.at(n);
    // The index is clamped to the last entry, so {StopPending} stays pending for ever, while
    // {StopPending, Stopped} gives pending once and then stopped.
    s = sv.script[std::min(sv.next, sv.script.size() - 1)];
    if (sv.next < sv.script.size()) ++sv.next;
    log.push_back("query " + n);
    return true;
  }
  // The script is swapped and rewound before the query, so `after` gets the first state of
  // afterStop and the next poll the second. That inner Query also adds a "query" entry, which
  // tests counting queries must include. A refused stop is logged but leaves the script as it was.
  bool Stop(const std::string& n, ServiceState& after) override {
    log.push_back("stop " + n);
    Service& sv = services.at(n);
    if (sv.stopFails) return false;
    sv.script = sv.afterStop;
    sv.next = 0;
    return Query(n, after);
  }
  // Unlike Stop, this consumes no state: the first entry of afterStart is left for the caller's
  // first query.
  bool Start(const std::string& n) override {
    log.push_back("start " + n);
    Service& sv = services.at(n);
    sv.script = sv.afterStart;
    sv.next = 0;
    return true;
  }
  int Count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

// The order matters: kPel is service 0 and kBre service 1 in Stopped(), and they are opened in
// that order.
const std::string kPel = "PelmorixServiceV7", kBre = "BrevantoV7";

TEST(CompanionServices, NeitherInstalled) {
  FakeManager m;
  testsupport::ManualClock clock;
  ui::CompanionServices s(m, clock, clock);
  s.StopAtStart();
  s.RestartAtExit();
  // The whole log is compared, so RestartAtExit must not even open a service that was not stopped.
  EXPECT_EQ(m.log, (std::vector<std::string>{"open " + kPel, "open " + kBre}));
}

TEST(CompanionServices, OnlyBrevantoRunningIsStoppedAndStartedAgain) {
  FakeManager m;
  m.services[kBre] = {};
  testsupport::ManualClock clock;
  ui::CompanionServices s(m, clock, clock);
  s.StopAtStart();
  EXPECT_FALSE(s.Stopped(0));
  EXPECT_TRUE(s.Stopped(1));
  EXPECT_EQ(m.Count("stop " + kBre), 1);
  s.RestartAtExit();
  EXPECT_EQ(m.Count("start " + kBre), 1);
  EXPECT_EQ(m.Count("open " + kPel), 1);  // not installed; at exit its flag is clear
  EXPECT_FALSE(s.Stopped(1));
  // The first restart cleared the flag, so a second call must not start the service again.
  s.RestartAtExit();
  EXPECT_EQ(m.Count("start " + kBre), 1);
}

// Two ways to fail: kPel cannot be opened, so no stop is sent; kBre opens but its stop is refused.
// Neither counts as stopped, so neither is started at exit.
TEST(CompanionServices, NoRightStopsNothingStartsNothing) {
  FakeManager m;
  m.services[kPel].allowed = false;
  m.services[kBre].stopFails = true;  // the manager refuses the stop itself
  testsupport::ManualClock clock;
  ui::CompanionServices s(m, clock, clock);
  s.StopAtStart();
  s.RestartAtExit();
  EXPECT_EQ(m.Count("stop " + kPel), 0);
  EXPECT_EQ(m.Count("start " + kPel), 0);
  EXPECT_EQ(m.Count("start " + kBre), 0);
}

// Running is the state that leads to a stop. A service in StartPending is not stopped either, nor
// waited for.
TEST(CompanionServices, InstalledButNotRunningIsLeftAlone) {
  FakeManager m;
  m.services[kPel].script = {ServiceState::Stopped};
  m.services[kBre].script = {ServiceState::StartPending};
  testsupport::ManualClock clock;
  ui::CompanionServices s(m, clock, clock);
  s.StopAtStart();
  s.RestartAtExit();
  EXPECT_EQ(m.Count("stop " + kPel) + m.Count("stop " + kBre), 0);
  EXPECT_EQ(m.Count("start " + kPel) + m.Count("start " + kBre), 0);
}

TEST(StopServiceAndWait, StopThatNeverCompletesPollsFiveSecondsAndIsNotRestarted) {
  FakeManager m;
  m.services[kPel].afterStop = {ServiceState::StopPending};
  testsupport::ManualClock clock(1000);
  ui::CompanionServices s(m, clock, clock);
  s.StopAtStart();
  EXPECT_FALSE(s.Stopped(0));
  // 500 ms before the first poll, then polls at 0, 500, ... 5500 ms after it.
  EXPECT_EQ(clock.Sleeps(), std::vector<std::uint32_t>(12, 500));
  EXPECT_EQ(m.Count("query " + kPel), 1 + 1 + 12);  // before, with the stop, the polls
  // The clock starts at 1000, so the wait has to be measured from its own start. The first poll
  // comes at 1500 and the last at 7000; the poll exactly 5000 ms after the first does not yet end
  // the wait.
  EXPECT_EQ(clock.NowMs(), 1000u + 12 * 500);
  s.RestartAtExit();
  EXPECT_EQ(m.Count("start " + kPel), 0);
}

TEST(StopServiceAndWait, StopSeenAtOnceNeedsNoWait) {
  FakeManager m;
  m.services[kPel].afterStop = {ServiceState::Stopped};
  testsupport::ManualClock clock;
  EXPECT_TRUE(ui::StopServiceAndWait(m, kPel, clock, clock));
  EXPECT_TRUE(clock.Sleeps().empty());
}

// A start is polled at once, without the sleep that precedes the first poll of a stop. A service
// that stays pending therefore costs 11 sleeps here against 12 there, for the same 12 polls.
TEST(StartServiceAndWait, PollsWhileStartPending) {
  struct Case {
    std::vector<ServiceState> afterStart;
    bool result;
    std::size_t sleeps;
  };
  const Case cases[] = {
      {{ServiceState::Running}, true, 0},
      {{ServiceState::StartPending, ServiceState::StartPending, ServiceState::Running}, true, 2},
      {{ServiceState::StartPending, ServiceState::Stopped}, false, 1},  // failed to start
      {{ServiceState::StartPending}, false, 11},                        // never comes up
  };
  for (const Case& c : cases) {
    FakeManager m;
    // The default script says Running, which would be turned down before any start is sent, as the
    // last check of this test shows.
    m.services[kPel].script = {ServiceState::Stopped};
    m.services[kPel].afterStart = c.afterStart;
    testsupport::ManualClock clock;
    EXPECT_EQ(ui::StartServiceAndWait(m, kPel, clock, clock), c.result);
    EXPECT_EQ(clock.Sleeps().size(), c.sleeps);
  }
  FakeManager running;
  running.services[kPel] = {};
  testsupport::ManualClock clock;
  // False here means that nothing was started, not that the service is down.
  EXPECT_FALSE(ui::StartServiceAndWait(running, kPel, clock, clock));
  EXPECT_EQ(running.Count("start " + kPel), 0);
}

}  // namespace
