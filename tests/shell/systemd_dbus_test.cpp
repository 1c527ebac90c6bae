// The systemd backend against a mock service manager on a private bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>

#include "pagelogic/ServiceControl.h"
#include "shell/SystemdServices.h"
#include "support/ManualClock.h"

namespace {

// One scripted unit: a test sets the fields and the mock's handler advances them. Progress is
// counted in ActiveState reads, not time: with stopQueries = 3 a stop shows "deactivating" for two
// reads and "inactive" on the third.
struct MockUnit {
  QString loadState = "loaded";
  QString activeState = "active";
  bool denied = false;         // the caller has no right to control it
  int stopQueries = 1;         // ActiveState reads until a stop completes (-1: never)
  int queuedStartQueries = 1;  // reads that still see "inactive" with the start job queued
  int jobId = 0;
  // Reads left until activeState becomes pendingTarget. Zero or a negative count leaves the state
  // alone, so a stop with stopQueries = -1 stays "deactivating".
  int pending = 0;
  QString pendingTarget;
  int stops = 0, starts = 0;
  QStringList modes;  // job mode of each stop and start, in call order
};

// org.freedesktop.systemd1: the Manager's LoadUnit, StartUnit, StopUnit and the
// units' ActiveState, LoadState and Job properties.
class MockSystemd final : public QDBusVirtualObject {
 public:
  // Guards units and interactive: the handler changes them on the server thread while the test
  // thread adds units and reads results.
  std::mutex mu;
  std::map<QString, MockUnit> units;  // by unit name
  int interactive = 0;                // calls that would allow a password prompt

  // Writes each character that is not a letter or digit as "_" and its hex code, so
  // "BrevantoV7.service" becomes "BrevantoV7_2eservice". LoadUnit hands out this path and Get
  // compares with it, so both must go through here.
  static QString PathOf(const QString& unit) {
    QString p = "/org/freedesktop/systemd1/unit/";
    for (QChar c : unit) p += c.isLetterOrNumber() ? QString(c) : QString("_%1").arg(c.unicode(), 2, 16, QChar('0'));
    return p;
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    std::lock_guard<std::mutex> lock(mu);
    // Counted before the dispatch, so calls that end in an error are included.
    if (m.isInteractiveAuthorizationAllowed()) ++interactive;
    const auto args = m.arguments();
    // Both helpers return true, the sign to QtDBus that the message was handled, so a branch can
    // answer and leave in one statement.
    auto reply = [&](const QVariantList& out) {
      bus.send(m.createReply(out));
      return true;
    };
    auto error = [&](const char* name, const char* text) {
      bus.send(m.createErrorReply(QString::fromLatin1(name), QString::fromLatin1(text)));
      return true;
    };
    if (m.interface() == "org.freedesktop.systemd1.Manager") {
      const QString name = args.value(0).toString();
      auto it = units.find(name);
      if (it == units.end()) return error("org.freedesktop.systemd1.NoSuchUnit", "no such unit");
      MockUnit& u = it->second;
      if (m.member() == "LoadUnit") return reply({QVariant::fromValue(QDBusObjectPath(PathOf(name)))});
      if (m.member() == "StopUnit" || m.member() == "StartUnit") {
        // Refused before any counter, mode or state is touched, so a denied unit keeps stops and
        // starts at 0.
        if (u.denied) return error("org.freedesktop.DBus.Error.AccessDenied", "denied");
        const bool stop = m.member() == "StopUnit";
        (stop ? u.stops : u.starts)++;
        u.modes << args.value(1).toString();
        u.jobId = 7;
        if (stop) {
          // A stop is visible at once as "deactivating". A start leaves activeState as it was, so
          // until the pending reads run out just the Job property tells a queued start from a unit
          // that stays stopped.
          u.activeState = "deactivating";
          u.pending = u.stopQueries;
          u.pendingTarget = "inactive";
        } else {
          u.pending = u.queuedStartQueries;
          u.pendingTarget = "active";
        }
        return reply({QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/7"))});
      }
      return false;
    }
    if (m.interface() == "org.freedesktop.DBus.Properties" && m.member() == "Get") {
      for (auto& [name, u] : units) {
        if (PathOf(name) != m.path()) continue;
        const QString prop = args.value(1).toString();
        if (prop == "LoadState") return reply({QVariant::fromValue(QDBusVariant(u.loadState))});
        if (prop == "ActiveState") {
          // The read that brings the count to 0 already reports the new state, and the job
          // vanishes with it.
          if (u.pending > 0 && --u.pending == 0) {
            u.activeState = u.pendingTarget;
            u.jobId = 0;
          }
          return reply({QVariant::fromValue(QDBusVariant(u.activeState))});
        }
        if (prop == "Job") {
          // Job is a structure of id and object path; id 0 with path "/" stands for no job.
          QDBusArgument job;
          job.beginStructure();
          job << static_cast<uint>(u.jobId) << QDBusObjectPath(u.jobId ? "/org/freedesktop/systemd1/job/7" : "/");
          job.endStructure();
          return reply({QVariant::fromValue(QDBusVariant(QVariant::fromValue(job)))});
        }
        return error("org.freedesktop.DBus.Error.UnknownProperty", "unknown property");
      }
      return error("org.freedesktop.DBus.Error.UnknownObject", "unknown object");
    }
    return false;
  }
};

// A private bus, and the mock serving it from a thread of its own so that the
// backend's blocking calls on this thread are answered.
class SystemdDbusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--nopidfile"});
    ASSERT_TRUE(daemon_.waitForStarted(5000)) << "dbus-daemon not found";
    // Waits for a whole line, since the address may arrive in pieces. After five seconds without
    // data the loop ends and the empty address fails the assertion below.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());

    // The thread must be running before the blocking call below, which waits until the server
    // thread's event loop has run the lambda. That wait also keeps the captured local ready alive.
    serverThread_.start();
    bool ready = false;
    QMetaObject::invokeMethod(
        &serverContext_,
        [this, &ready] {
          QDBusConnection bus = QDBusConnection::connectToBus(address_, "mock-systemd");
          // The units live below the registered path, so SubPath is needed for their property
          // reads to reach the mock.
          ready = bus.isConnected() && bus.registerService("org.freedesktop.systemd1") &&
                  bus.registerVirtualObject("/org/freedesktop/systemd1", &mock_, QDBusConnection::SubPath);
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(ready);
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "client"));
    ASSERT_TRUE(client_->isConnected());
  }
  // Also runs after a failed SetUp, hence the check that the thread runs: a blocking call to a
  // thread without an event loop would never return. The server connection is closed on its own
  // thread before that thread quits, and the daemon goes last.
  void TearDown() override {
    client_.reset();
    QDBusConnection::disconnectFromBus("client");
    if (serverThread_.isRunning()) {
      QMetaObject::invokeMethod(
          &serverContext_, [] { QDBusConnection::disconnectFromBus("mock-systemd"); }, Qt::BlockingQueuedConnection);
      serverThread_.quit();
      serverThread_.wait();
    }
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  // Adds the ".service" suffix, so tests use the bare name here and in Unit().
  void AddUnit(const QString& name, MockUnit u) {
    std::lock_guard<std::mutex> lock(mock_.mu);
    mock_.units[name + ".service"] = u;
  }
  // Returns a copy taken under the lock. Ask for added names: operator[] would insert a default
  // "active" unit for an unknown one.
  MockUnit Unit(const QString& name) {
    std::lock_guard<std::mutex> lock(mock_.mu);
    return mock_.units[name + ".service"];
  }

  QProcess daemon_;
  QString address_;
  QThread serverThread_;
  struct Context : QObject {
  } serverContext_;
  MockSystemd mock_;
  std::unique_ptr<QDBusConnection> client_;

 public:
  SystemdDbusTest() {
    // The objects can be moved just from the thread they belong to, so this happens here, before
    // any call is queued to them.
    serverContext_.moveToThread(&serverThread_);
    mock_.moveToThread(&serverThread_);
  }
};

TEST_F(SystemdDbusTest, StopsTheRunningServiceAndStartsItAgain) {
  MockUnit running;
  running.stopQueries = 3;
  running.queuedStartQueries = 2;
  AddUnit("BrevantoV7", running);
  MockUnit notLoaded;
  // LoadUnit answers for this unit as well; what marks it as absent is LoadState, and it must be
  // neither stopped nor started.
  notLoaded.loadState = "not-found";
  AddUnit("PelmorixServiceV7", notLoaded);

  ui::SystemdServiceBackend backend(*client_);
  testsupport::ManualClock clock;
  ui::CompanionServices services(backend, clock, clock);
  services.StopAtStart();
  EXPECT_FALSE(services.Stopped(0));
  EXPECT_TRUE(services.Stopped(1));
  EXPECT_EQ(Unit("BrevantoV7").activeState, "inactive");
  EXPECT_EQ(Unit("BrevantoV7").stops, 1);

  services.RestartAtExit();
  EXPECT_EQ(Unit("BrevantoV7").starts, 1);
  EXPECT_EQ(Unit("BrevantoV7").activeState, "active");
  EXPECT_EQ(Unit("BrevantoV7").modes, QStringList({"replace", "replace"}));
  EXPECT_EQ(Unit("PelmorixServiceV7").stops + Unit("PelmorixServiceV7").starts, 0);
  // interactive is read directly, so the lock is taken here. Unit() must not be called while it is
  // held, as the mutex is not recursive.
  std::lock_guard<std::mutex> lock(mock_.mu);
  EXPECT_EQ(mock_.interactive, 0) << "a call allowed interactive authorisation";
}

TEST_F(SystemdDbusTest, QueuedStartCountsAsStartPending) {
  MockUnit stopped;
  stopped.activeState = "inactive";
  // Reads one and two still see "inactive" with job 7, the third sees "active", which gives the
  // two sleeps expected below.
  stopped.queuedStartQueries = 3;
  AddUnit("BrevantoV7", stopped);
  ui::SystemdServiceBackend backend(*client_);
  testsupport::ManualClock clock;
  ASSERT_TRUE(backend.Open("BrevantoV7"));
  EXPECT_TRUE(ui::StartServiceAndWait(backend, "BrevantoV7", clock, clock));
  EXPECT_EQ(clock.Sleeps().size(), 2u);  // two polls saw the queued job
}

TEST_F(SystemdDbusTest, NoRightAndMissingUnitsChangeNothing) {
  MockUnit denied;
  denied.denied = true;
  AddUnit("PelmorixServiceV7", denied);  // BrevantoV7 is unknown to the manager
  ui::SystemdServiceBackend backend(*client_);
  testsupport::ManualClock clock;
  ui::CompanionServices services(backend, clock, clock);
  services.StopAtStart();
  services.RestartAtExit();
  EXPECT_FALSE(services.Stopped(0));
  EXPECT_EQ(Unit("PelmorixServiceV7").activeState, "active");
  EXPECT_FALSE(backend.Open("BrevantoV7"));
}

TEST_F(SystemdDbusTest, StopThatNeverCompletesGivesUp) {
  MockUnit stuck;
  stuck.stopQueries = -1;
  AddUnit("PelmorixServiceV7", stuck);
  ui::SystemdServiceBackend backend(*client_);
  testsupport::ManualClock clock;
  ui::CompanionServices services(backend, clock, clock);
  services.StopAtStart();
  EXPECT_FALSE(services.Stopped(0));
  // The wait gives up after 12 sleeps, and a unit whose stop never completed is not started at
  // exit.
  EXPECT_EQ(clock.Sleeps().size(), 12u);
  services.RestartAtExit();
  EXPECT_EQ(Unit("PelmorixServiceV7").starts, 0);
}

TEST(SystemdBackend, NoBusMeansNothingInstalled) {
  // No daemon listens at this path, so the connection is not connected; Open and Query must then
  // report failure.
  ui::SystemdServiceBackend backend(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none"));
  EXPECT_FALSE(backend.Open("PelmorixServiceV7"));
  ui::ServiceState s{};
  EXPECT_FALSE(backend.Query("PelmorixServiceV7", s));
}

}  // namespace
