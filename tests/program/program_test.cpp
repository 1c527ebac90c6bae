// The program itself, started as separate processes on the offscreen platform.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#ifndef PELMORIX_PROGRAM
// The empty fallback lets the file compile without a program path from the build; SetUp then skips
// each test instead of starting nothing.
#define PELMORIX_PROGRAM ""
#endif

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  // The runtime folder is cut to mode 0700 because XDG_RUNTIME_DIR is meant to be accessible to
  // its owner only.
  void SetUp() override {
    if (QStringLiteral(PELMORIX_PROGRAM).isEmpty()) GTEST_SKIP() << "the program is not built";
    ASSERT_TRUE(runtime_.isValid());
    ASSERT_EQ(::chmod(runtime_.path().toLocal8Bit().constData(), 0700), 0);
  }

  // Processes started within one test share runtime_ as their runtime folder and home, so a second
  // start can meet the first, while separate tests stay apart. Standard error stays a channel of
  // its own, since WaitForLine and the tests read the traces from there.
  std::unique_ptr<QProcess> Start(const QString& exe = QStringLiteral(PELMORIX_PROGRAM)) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env;  // nothing inherited but what the platform needs
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.insert("PELMORIX_TRACE", "1");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + runtime_.path() + "/no-bus");
    env.insert("HOME", runtime_.path());
    // Sanitizer settings of the test run have to be handed on by name, because the environment
    // starts out empty.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS")) env.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(exe, {});
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }

  // Waits until the process's traces hold `line`; keeps what it read in `log`.
  static bool WaitForLine(QProcess& p, QByteArray& log, const QByteArray& line, int ms = 15000) {
    // The log is searched before the first read, so a line that an earlier call already collected
    // is found at once. Callers therefore pass the same log for the whole life of a process.
    QElapsedTimer t;
    t.start();
    while (!log.contains(line) && t.elapsed() < ms) {
      p.waitForReadyRead(50);
      log += p.readAllStandardError();
      if (p.state() == QProcess::NotRunning) {
        // Output may arrive between the read above and the exit, so the rest is drained before the
        // loop gives up.
        log += p.readAllStandardError();
        break;
      }
    }
    return log.contains(line);
  }

  // SIGTERM must lead to an orderly exit: a normal end, code 0 and the closing trace. The trace is
  // looked for in the whole log, including what is read after the process has finished.
  static void EndNormally(QProcess& p, QByteArray& log) {
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(15000));
    log += p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(log.contains("instance: ended")) << log.constData();
  }

  QTemporaryDir runtime_;
};

TEST_F(ProgramTest, StartsAndEndsCleanlyOnSigterm) {
  auto p = Start();
  QByteArray log;
  ASSERT_TRUE(WaitForLine(*p, log, "main dialog: running")) << log.constData();
  EndNormally(*p, log);
}

TEST_F(ProgramTest, SecondStartRaisesTheFirstAndExits) {
  auto first = Start();
  QByteArray log1;
  // The second start has to wait for this line; before it, the first process may not yet be there
  // to be found.
  ASSERT_TRUE(WaitForLine(*first, log1, "instance: listening")) << log1.constData();
  auto second = Start();
  ASSERT_TRUE(second->waitForFinished(15000));
  const QByteArray log2 = second->readAllStandardError();
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(log2.contains("another instance runs")) << log2.constData();
  EXPECT_FALSE(log2.contains("main dialog: running"));
  EXPECT_TRUE(WaitForLine(*first, log1, "main dialog: brought to front")) << log1.constData();
  EndNormally(*first, log1);
}

TEST_F(ProgramTest, AfterSigkillANewStartRuns) {
  auto first = Start();
  QByteArray log1;
  ASSERT_TRUE(WaitForLine(*first, log1, "instance: listening")) << log1.constData();
  // Whatever the killed process left in runtime_ is still there when the next one starts in the
  // same folder.
  first->kill();  // SIGKILL: no clean-up at all
  ASSERT_TRUE(first->waitForFinished(5000));
  auto next = Start();
  QByteArray log2;
  EXPECT_TRUE(WaitForLine(*next, log2, "instance: listening")) << log2.constData();
  EndNormally(*next, log2);
}

TEST_F(ProgramTest, CopyUnderAnotherPathEndsWithoutRaisingTheFirst) {
  QTemporaryDir other;
  const QString copy = other.filePath("pelmorix-panel");
  ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORIX_PROGRAM), copy));
  ASSERT_TRUE(QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner));
  auto first = Start();
  QByteArray log1;
  ASSERT_TRUE(WaitForLine(*first, log1, "instance: listening")) << log1.constData();
  auto second = Start(copy);
  ASSERT_TRUE(second->waitForFinished(15000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(WaitForLine(*first, log1, "activation: refused")) << log1.constData();
  // This is checked after the refusal has been logged, so log1 already holds the first process's
  // answer to the copy.
  EXPECT_FALSE(log1.contains("brought to front"));
  EndNormally(*first, log1);
}

}  // namespace
