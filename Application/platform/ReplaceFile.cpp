#include "platform/ReplaceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace plat {
namespace {

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class DescriptorSink final : public dev::FileSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool Write(const dev::FilePiece* pieces, std::size_t count) override {
    constexpr std::size_t kBatch = 1024;  // IOV_MAX
    iovec v[kBatch];
    for (std::size_t first = 0; first < count;) {
      std::size_t n = 0;
      std::size_t bytes = 0;
      for (; n < kBatch && first + n < count; ++n) {
        v[n] = {const_cast<void*>(pieces[first + n].data), pieces[first + n].size};
        bytes += pieces[first + n].size;
      }
      ssize_t done;
      do done = ::writev(fd_, v, static_cast<int>(n));
      while (done < 0 && errno == EINTR);
      if (done < 0) return false;
      // A short write: the rest of the batch one piece at a time.
      auto left = static_cast<std::size_t>(done);
      for (std::size_t i = 0; i < n && static_cast<std::size_t>(done) < bytes; ++i) {
        const dev::FilePiece& p = pieces[first + i];
        if (left >= p.size) {
          left -= p.size;
          continue;
        }
        if (!WriteAll(fd_, static_cast<const unsigned char*>(p.data) + left, p.size - left)) return false;
        left = 0;
      }
      first += n;
    }
    return true;
  }

 private:
  int fd_;
};

constexpr const char* kTempSuffix = ".tmp";

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : ".";
}

// A temporary name of our own, "<name>.<pid>-<n>.tmp": an unrelated file that
// happens to carry the name is never opened, truncated or removed.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = target;
  temp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) +
          kTempSuffix;
  return temp;
}

int CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TemporaryName(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The process id in a temporary name of ours for `name`, 0 when it is not one.
pid_t TemporaryOwner(const std::string& entry, const std::string& name) {
  const std::string suffix = kTempSuffix;
  if (entry.size() <= name.size() + 1 + suffix.size() || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '.' || !entry.ends_with(suffix))
    return 0;
  const std::string middle = entry.substr(name.size() + 1, entry.size() - name.size() - 1 - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == middle.size()) return 0;
  for (std::size_t i = 0; i < middle.size(); ++i)
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return 0;
  return static_cast<pid_t>(std::stol(middle.substr(0, dash)));
}

// Temporaries a killed save of an earlier run left beside the target: only
// regular files named by our pattern whose process is gone.
void RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  DIR* dir = ::opendir(FolderOf(target).c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const pid_t owner = TemporaryOwner(e->d_name, name);
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

// The new name must survive a power cut as well as the data.
void SyncFolder(const std::filesystem::path& target) {
  const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// An unnamed file in the target's folder, so a save killed before it is whole
// leaves nothing; -1 with errno where the file system has none (or /proc,
// through which it gets its name, is missing).
int CreateUnnamed(const std::filesystem::path& target) {
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the whole, synced unnamed file a fresh name of our own beside the
// target (a link cannot replace a file); the rename over the target follows.
bool NameUnnamed(int fd, const std::filesystem::path& target, std::filesystem::path& temp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TemporaryName(target);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  temp.clear();  // names nothing of ours
  return false;
}

}  // namespace

bool ReplaceFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  if (data == nullptr && size > 0) return false;
  return ReplaceFile(path, [&](dev::FileSink& sink) {
    const dev::FilePiece whole{data, size};
    return sink.Write(&whole, 1);
  });
}

bool ReplaceFile(const std::filesystem::path& path, const std::function<bool(dev::FileSink&)>& produce) {
  if (!produce) return false;
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    std::filesystem::path real = std::filesystem::canonical(target, ec);
    if (!ec) target = std::move(real);
  }
  // Renaming would replace a read-only file or a device node where writing
  // into it would not be allowed or not mean a file.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;

  RemoveStaleTemporaries(target);

  std::filesystem::path temp;
  int fd = CreateUnnamed(target);
  const bool unnamed = fd >= 0;
  if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  if (!unnamed) fd = CreateTemporary(target, temp);
  if (fd < 0) return false;
  DescriptorSink sink(fd);
  bool ok = produce(sink);
  // The owner first: a change of owner may clear the set-id bits of the mode.
  if (ok && exists && ::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) ok = false;
  if (ok && exists) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (ok && unnamed) ok = NameUnnamed(fd, target, temp);
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok && !temp.empty()) ::unlink(temp.c_str());
  if (ok) SyncFolder(target);
  return ok;
}

}  // namespace plat
