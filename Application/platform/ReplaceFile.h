// Whole-file saves that never leave a half-written file behind: the
// dev::FileReplacer of this system.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>

#include "device/FileReplacer.h"

namespace plat {

// Writes the bytes to a new file beside `path`, flushes it and renames it over
// `path`, so a failed save leaves the old file as it was. A link is followed,
// an existing file keeps its mode, and a target that is not a regular file or
// may not be written is refused.
bool ReplaceFile(const std::filesystem::path& path, const void* data, std::size_t size);

// The same from pieces in file order (see dev::PieceFileReplacer).
bool ReplaceFile(const std::filesystem::path& path, const std::function<bool(dev::FileSink&)>& produce);

}  // namespace plat
