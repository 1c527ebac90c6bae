// The single-instance guard: an flock on a file in the user's runtime directory
// (released by the kernel when the process dies, so it never goes stale), and
// beside it the 64-byte shared-memory section holding "PelmorixPanelV7 Is Running";
// and what the activation channel asks of the system.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace plat {

constexpr std::size_t kSectionSize = 64;
// UTF-16LE of the section text with its NUL: 54 bytes.
constexpr char16_t kSectionText[] = u"PelmorixPanelV7 Is Running";

// $XDG_RUNTIME_DIR when it is a directory of this user, else a user-only
// directory /tmp/pelmorix-<uid> (created 0700; refused when it belongs to
// someone else or others may enter it). Empty when neither can be had.
std::filesystem::path UserRuntimeDir();

// POSIX shared-memory name of the section for this user.
std::string DefaultSectionName();

// The running program's canonical path.
std::filesystem::path OwnExecutablePath();

// The process at the other end of a connected local socket runs as this user.
bool PeerIsThisUser(int socketFd);

enum class GuardResult { Acquired, OtherInstance, NoGuard };

class InstanceGuard {
 public:
  InstanceGuard(std::filesystem::path lockFile, std::string sectionName);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the lock and writes the section. NoGuard: the lock file cannot be
  // used; the program runs as if it were alone.
  GuardResult Acquire();
  // Drops the section and the lock (also done by the destructor).
  void Release();

 private:
  std::filesystem::path lockFile_;
  std::string sectionName_;
  int lockFd_ = -1;
  bool sectionMade_ = false;
};

}  // namespace plat
