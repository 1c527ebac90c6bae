// Whole-file saves that never leave a half-written file behind. The core is
// handed the function that does it (the platform's in the program).
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>

namespace dev {

// Writes the bytes to a new file beside `path`, flushes it and renames it over
// `path`, so a failed save leaves the old file as it was. False when any step
// fails or the target may not be replaced.
using FileReplacer = bool (*)(const std::filesystem::path& path, const void* data, std::size_t size);

// The same save from pieces in file order, written as they come (gathered
// into few system calls), so a large file made of many records needs no copy
// of itself. `produce` hands every piece to the sink and returns false to
// abandon the save; each piece must stay valid until Write returns.
struct FilePiece {
  const void* data;
  std::size_t size;
};
class FileSink {
 public:
  virtual bool Write(const FilePiece* pieces, std::size_t count) = 0;

 protected:
  ~FileSink() = default;
};
using PieceFileReplacer = bool (*)(const std::filesystem::path& path, const std::function<bool(FileSink&)>& produce);

}  // namespace dev
