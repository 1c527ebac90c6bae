/*
 * Decides by a file lock whether this process is the first instance, and publishes a shared-memory
 * text while it holds the lock. Acquire takes the lock before it touches the section, and Release
 * undoes both in reverse order. Only the lock decides the result; a section that cannot be made is
 * ignored. The free functions supply the per-user paths and names and check the user behind a
 * socket.
 */
#include "platform/InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "device/ByteOrder.h"

namespace plat {
namespace {

// lstat does not follow a symbolic link, so a link in place of the directory is refused. The mask
// rejects any group or other permission: 0700 passes, 0750 leaves 050 and fails.
bool IsOwnPrivateDir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

void WriteSection(const std::string& name, bool& made) {
  const int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Set as soon as the object exists, so Release unlinks it even if sizing or mapping fails below.
  made = true;
  if (::ftruncate(fd, kSectionSize) == 0) {
    void* view = ::mmap(nullptr, kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED) {
      auto* bytes = static_cast<std::uint8_t*>(view);
      std::memset(bytes, 0, kSectionSize);
      // 27 units with the NUL fill bytes 0 to 53; the last 10 stay zero from the memset.
      for (std::size_t i = 0; i < std::size(kSectionText); ++i)
        dev::StoreU16(bytes + 2 * i, static_cast<std::uint16_t>(kSectionText[i]));
      ::munmap(view, kSectionSize);
    }
  }
  ::close(fd);
}

}  // namespace

std::filesystem::path UserRuntimeDir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return xdg;
  }
  const std::filesystem::path dir = "/tmp/pelmorix-" + std::to_string(::getuid());
  // An existing directory is accepted here and then has to pass the ownership and mode check.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsOwnPrivateDir(dir) ? dir : std::filesystem::path{};
}

std::string DefaultSectionName() { return "/PelmorixPanelV7-" + std::to_string(::getuid()); }

std::filesystem::path OwnExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : p;
}

bool PeerIsThisUser(int socketFd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return socketFd >= 0 && ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

InstanceGuard::InstanceGuard(std::filesystem::path lockFile, std::string sectionName)
    : lockFile_(std::move(lockFile)), sectionName_(std::move(sectionName)) {}

InstanceGuard::~InstanceGuard() { Release(); }

GuardResult InstanceGuard::Acquire() {
  // A repeated call keeps the lock already held.
  if (lockFd_ >= 0) return GuardResult::Acquired;
  if (lockFile_.empty()) return GuardResult::NoGuard;
  const int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return GuardResult::NoGuard;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close(), which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? GuardResult::OtherInstance : GuardResult::NoGuard;
  }
  lockFd_ = fd;
  WriteSection(sectionName_, sectionMade_);
  return GuardResult::Acquired;
}

void InstanceGuard::Release() {
  // Unlinked while the lock is still held; otherwise a new instance could take the lock and lose
  // its fresh section to this call.
  if (sectionMade_) ::shm_unlink(sectionName_.c_str());
  sectionMade_ = false;
  if (lockFd_ >= 0) ::close(lockFd_);  // closing drops the lock
  lockFd_ = -1;
}

}  // namespace plat
