/*
 * Reads a whole regular file into memory, up to a size limit, and tells apart why it could not.
 * The checks use the opened descriptor rather than the path, so they apply to the very file that
 * is read.
 */
#include "platform/ReadDataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

dev::FileRead ReadDataFile(const std::filesystem::path& path, std::uint64_t limit, std::vector<std::uint8_t>& out) {
  out.clear();
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the type check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return dev::FileRead::Unreadable;
  struct stat st {};
  dev::FileRead result = dev::FileRead::Ok;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) result = dev::FileRead::Unreadable;
  else if (!S_ISREG(st.st_mode)) result = dev::FileRead::NotAFile;
  else if (static_cast<std::uint64_t>(st.st_size) > limit) result = dev::FileRead::TooLarge;
  if (result == dev::FileRead::Ok) {
    // What the file held when it was opened; one that shrinks meanwhile is read short.
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // An empty file skips the loop and is Ok with no bytes.
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done != out.size()) {
      out.clear();
      result = dev::FileRead::Unreadable;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace plat
