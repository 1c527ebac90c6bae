#include "platform/ReplaceFile.h"

#include <fcntl.h>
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

// A temporary name of our own: an unrelated file that happens to carry the
// name is never opened, truncated or removed.
int CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target;
    temp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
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

  std::filesystem::path temp;
  const int fd = CreateTemporary(target, temp);
  if (fd < 0) return false;
  DescriptorSink sink(fd);
  bool ok = produce(sink);
  if (ok && exists) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace plat
