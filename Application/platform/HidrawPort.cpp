#include "platform/HidrawPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace plat {
namespace {
bool IsSocket(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A hidraw node always reports itself writable (a gone device adds a
// hang-up, and its write fails), so waiting for POLLOUT there never waits.
bool IsHidrawNode(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const std::string link = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                           std::to_string(minor(st.st_rdev)) + "/subsystem";
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink(link, ec);
  return !ec && target.filename() == "hidraw";
}
}  // namespace

HidrawPort::HidrawPort(int fd) : fd_(fd), socket_(IsSocket(fd)), hidraw_(IsHidrawNode(fd)) {}

HidrawPort::~HidrawPort() { Close(); }

bool HidrawPort::Open(const std::filesystem::path& node) {
  Close();
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // No sharing: another holder of the node keeps it. Where locks are not
  // supported the open still stands.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  socket_ = IsSocket(fd);
  hidraw_ = IsHidrawNode(fd);
  late_ = false;
  return true;
}

void HidrawPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  late_ = false;
}

bool HidrawPort::WaitFor(short events, std::uint32_t timeoutMs, bool& timedOut) {
  timedOut = false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Rounded up, so a wait never ends early; at most what poll takes, then again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int slice = static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
    pollfd p{fd_, events, 0};
    const int r = ::poll(&p, 1, slice);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      if (slice < left) continue;
      timedOut = true;
      return false;
    }
    // Data still queued before a hang-up is delivered; a bare hang-up fails at once.
    return (p.revents & events) != 0;
  }
}

void HidrawPort::SettleLateReply() {
  if (!late_) return;
  late_ = false;
  std::uint8_t scrap[dev::kReportSize];
  bool timedOut = false;
  // Replies are told apart by their packet type only, and reports of other
  // collections may come before the late one, so the first arrival does not
  // end the wait: all of the window is dropped.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(lateWindowMs_);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !WaitFor(POLLIN, static_cast<std::uint32_t>(std::min<std::int64_t>(left, UINT32_MAX)), timedOut))
      return;
    if (::read(fd_, scrap, sizeof scrap) <= 0) return;  // the node is gone
  }
}

void HidrawPort::ExpectLateReply(std::uint32_t windowMs) {
  if (fd_ < 0) return;
  lateWindowMs_ = late_ ? std::max(lateWindowMs_, windowMs) : windowMs;
  late_ = true;
}

int HidrawPort::Read(std::uint8_t* buf64, std::uint32_t timeoutMs) {
  if (fd_ < 0 || !buf64) return -1;
  SettleLateReply();
  bool timedOut = false;
  if (!WaitFor(POLLIN, timeoutMs, timedOut)) {
    late_ = timedOut;
    lateWindowMs_ = timeoutMs;
    return -1;
  }
  ssize_t n;
  do n = ::read(fd_, buf64, dev::kReportSize);
  while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<int>(n) : -1;  // 0 is the peer's end
}

int HidrawPort::Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) {
  if (fd_ < 0 || !buf64) return -1;
  SettleLateReply();
  bool timedOut = false;
  if (!hidraw_ && !WaitFor(POLLOUT, timeoutMs, timedOut)) return -1;
  ssize_t n;
  do {
    // A socket whose peer is gone must fail the write, not raise SIGPIPE.
    n = socket_ ? ::send(fd_, buf64, dev::kReportSize, MSG_NOSIGNAL) : ::write(fd_, buf64, dev::kReportSize);
  } while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : -1;
}

dev::PortFactory HidrawPortFactory() {
  return [](const std::filesystem::path& node) -> std::unique_ptr<dev::ReportPort> {
    auto port = std::make_unique<HidrawPort>();
    if (!port->Open(node)) return nullptr;
    return port;
  };
}

}  // namespace plat
