// The single-instance guard and the activation channel, two instances in one process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <array>
#include <cstring>

#include "platform/InstanceGuard.h"
#include "shell/Activation.h"

namespace {

// Tests the two halves of running as a single instance: InstanceGuard decides who is first, by a
// lock file and a shared memory section, and ActivationServer lets a later start ask the first one
// to come forward over a local socket. The server lives in the test's own thread, so nothing it
// receives is handled until a test pumps the event loop. Section names carry the process id, so
// test runs side by side do not meet in the same section.
std::string UniqueSectionName() { return "/PelmorixPanelV7-test-" + std::to_string(::getpid()); }

TEST(InstanceGuard, SecondGuardSeesTheFirstUntilItIsReleased) {
  QTemporaryDir dir;
  const std::filesystem::path lock = dir.filePath("PelmorixPanelV7.lock").toStdString();
  const std::string section = UniqueSectionName();
  // Both guards are in one process, so the exclusion has to work there too. Plain fcntl record
  // locks alone would not do, since they never conflict within a process.
  plat::InstanceGuard first(lock, section), second(lock, section);
  ASSERT_EQ(first.Acquire(), plat::GuardResult::Acquired);
  EXPECT_EQ(second.Acquire(), plat::GuardResult::OtherInstance);

  // The section: UTF-16LE text with its NUL (54 bytes), the rest of 64 zero.
  const int fd = ::shm_open(section.c_str(), O_RDONLY, 0);
  // Opened after the second guard was turned away: its failed attempt must leave the first guard's
  // section in place.
  ASSERT_GE(fd, 0);
  std::array<unsigned char, 64> bytes{};
  ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), 64);
  ::close(fd);
  const char text[] = "PelmorixPanelV7 Is Running";
  std::array<unsigned char, 64> expected{};
  // Each ASCII character fills the even byte of its pair and the odd byte stays zero: 'P' goes to
  // byte 0, the final 'g' to byte 50. The array's zeros supply the NUL at bytes 52 and 53.
  for (std::size_t i = 0; i < sizeof text - 1; ++i) expected[2 * i] = static_cast<unsigned char>(text[i]);
  EXPECT_EQ(bytes, expected);

  first.Release();
  EXPECT_LT(::shm_open(section.c_str(), O_RDONLY, 0), 0);  // unlinked on release
  // A guard that was refused can be asked again, and wins once the holder has released.
  EXPECT_EQ(second.Acquire(), plat::GuardResult::Acquired);
}

TEST(InstanceGuard, UnusableLockFileMeansNoGuard) {
  plat::InstanceGuard guard("/nonexistent-dir/PelmorixPanelV7.lock", UniqueSectionName());
  // NoGuard is a result of its own, so a caller can tell a lock that cannot be made from one that
  // another instance holds. An empty path, below, counts the same.
  EXPECT_EQ(guard.Acquire(), plat::GuardResult::NoGuard);
  plat::InstanceGuard none({}, UniqueSectionName());
  EXPECT_EQ(none.Acquire(), plat::GuardResult::NoGuard);
}

TEST(InstanceGuard, RuntimeDirectoryIsTheUsersOwn) {
  QTemporaryDir dir;
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData(), 1);
  EXPECT_EQ(plat::UserRuntimeDir(), dir.path().toStdString());
  ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  // A relative XDG_RUNTIME_DIR is ignored. The fallback carries the user id in its name and must
  // exist on return, open to its owner only.
  const auto fallback = plat::UserRuntimeDir();
  EXPECT_EQ(fallback, "/tmp/pelmorix-" + std::to_string(::getuid()));
  struct stat st {};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Activation, RequestFormat) {
  EXPECT_EQ(ui::MakeActivationRequest("/opt/p/pelmorix-panel"), "PelmorixPanelV7 activate /opt/p/pelmorix-panel\n");
  EXPECT_EQ(ui::ParseActivationRequest("PelmorixPanelV7 activate /opt/p/pelmorix-panel\n"), "/opt/p/pelmorix-panel");
  // In turn: nothing at all, an empty path, a relative path, a newline inside the path, no closing
  // newline, and another verb. An empty result is the sign of refusal.
  for (const char* bad : {"", "PelmorixPanelV7 activate \n", "PelmorixPanelV7 activate rel/path\n",
                          "PelmorixPanelV7 activate /a\n/b\n", "PelmorixPanelV7 activate /a", "show /a\n"})
    EXPECT_EQ(ui::ParseActivationRequest(bad), "") << bad;
}

// Takes the flag by reference because a slot changes it while the loop pumps events. On timeout it
// returns the flag as it stands, false.
bool WaitFor(const bool& flag, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!flag && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return flag;
}

TEST(Activation, OnlyTheFixedRequestWithOurPathRaises) {
  QTemporaryDir dir;
  const std::filesystem::path sock = dir.filePath("PelmorixPanelV7.sock").toStdString();
  const std::filesystem::path exe = "/opt/pelmorix/pelmorix-panel";
  ui::ActivationServer server(exe);
  ASSERT_TRUE(server.Listen(sock));
  int raised = 0;
  QObject::connect(&server, &ui::ActivationServer::activationRequested, [&] { ++raised; });

  // Garbage, another path, and a request without its newline: never raised.
  auto sendRaw = [&](const std::string& bytes) {
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(sock.string()));
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write(bytes.data(), static_cast<qint64>(bytes.size()));
    s.waitForBytesWritten(2000);
    bool gone = false;
    QObject::connect(&s, &QLocalSocket::disconnected, [&] { gone = true; });
    s.disconnectFromServer();
    // The socket may already be closed when disconnectFromServer returns. Checking the state saves
    // waiting the full 500 ms for a signal that has gone by.
    if (s.state() == QLocalSocket::UnconnectedState) gone = true;
    WaitFor(gone, 500);
    // Further rounds give the server time to read and judge the bytes, so a count of zero
    // afterwards means refused and not merely unread.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  };
  sendRaw("hello\n");
  sendRaw(ui::MakeActivationRequest("/elsewhere/pelmorix-panel"));
  sendRaw("PelmorixPanelV7 activate /opt/pelmorix/pelmorix-panel");
  sendRaw(std::string(10000, 'x'));
  EXPECT_EQ(raised, 0);

  EXPECT_TRUE(ui::RequestActivation(sock, exe));
  bool done = false;
  // Connected only after the request went out. That is soon enough because the server acts on it
  // when WaitFor runs the loop.
  QObject::connect(&server, &ui::ActivationServer::activationRequested, [&] { done = true; });
  EXPECT_TRUE(WaitFor(done));
  EXPECT_EQ(raised, 1);

  // The socket is user-only.
  struct stat st {};
  ASSERT_EQ(::stat(sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// The file mode keeps other users away; behind it the server still checks who
// is calling. Opened up here, another user's valid request must not raise us.
TEST(Activation, RequestOfAnotherUserIsRefusedEvenThroughAnOpenSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  QTemporaryDir dir;
  const std::filesystem::path sock = dir.filePath("PelmorixPanelV7.sock").toStdString();
  const std::filesystem::path exe = "/opt/pelmorix/pelmorix-panel";
  ui::ActivationServer server(exe);
  ASSERT_TRUE(server.Listen(sock));
  int raised = 0;
  QObject::connect(&server, &ui::ActivationServer::activationRequested, [&] { ++raised; });
  // Reaching the socket takes search permission on the directory as well as write permission on
  // the socket, so both are opened.
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
  ASSERT_EQ(::chmod(sock.c_str(), 0777), 0);

  // Built before the fork, because the child must not allocate memory: another thread may have
  // held the allocator's lock at that moment.
  const std::string request = ui::MakeActivationRequest(exe);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // only system calls from here on
    // The group goes first; once the user id is given up, the process may no longer change its
    // group. Exit codes 2, 3 and 4 tell which step failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    const bool sent = ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    char byte;
    // Holds the connection open until the server closes it, so the caller still exists while the
    // server checks who it is.
    while (::read(fd, &byte, 1) > 0) {  // until the server hangs up
    }
    ::_exit(sent ? 0 : 4);
  }
  int status = -1;
  QElapsedTimer t;
  t.start();
  // The parent must keep pumping here. A blocking wait would never end, since the child waits for
  // the server in this very process to hang up.
  while (::waitpid(child, &status, WNOHANG) == 0 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  // If the child is still running after 5 seconds, status is still -1, which does not count as a
  // normal exit, and the test fails here.
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 0 proves that the whole request was sent, so the zero count below is a refusal and
  // not a failed connection.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user could not reach the socket";
  EXPECT_EQ(raised, 0);
}

TEST(Activation, StaleSocketIsReplacedAndMissingServerIsNoError) {
  QTemporaryDir dir;
  const std::filesystem::path sock = dir.filePath("PelmorixPanelV7.sock").toStdString();
  EXPECT_FALSE(ui::RequestActivation(sock, "/x"));
  {  // a socket file left by a killed instance
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    // bind creates the socket file and close does not remove it. Binding to the same path again
    // fails while the file exists, so Listen has to clear it away first.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  ui::ActivationServer server("/x");
  EXPECT_TRUE(server.Listen(sock));
}

}  // namespace
