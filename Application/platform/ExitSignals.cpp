/*
 * Turns exit signals into readable bytes on a descriptor, so the real work happens outside the
 * handler. The pair is global because a signal handler gets no object pointer, so only one
 * ExitSignalPipe may exist at a time.
 */
#include "platform/ExitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plat {
namespace {
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnExitSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // write() is async-signal-safe. If the buffer is full the byte is dropped, which loses nothing:
  // the other end is already readable.
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}
}  // namespace

ExitSignalPipe::ExitSignalPipe() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = OnExitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

ExitSignalPipe::~ExitSignalPipe() {
  // Defaults return before the descriptors close, so no later signal writes into a closed one.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) ::sigaction(s, &sa, nullptr);
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int ExitSignalPipe::Fd() const { return g_pipe[0]; }

void ExitSignalPipe::Drain() {
  char buf[16];
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace plat
