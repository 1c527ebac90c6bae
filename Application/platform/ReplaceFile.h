// Whole-file saves that never leave a half-written file behind: the
// dev::FileReplacer of this system.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>

#include "device/FileReplacer.h"

namespace plat {

// Writes the bytes to a new file beside `path`, flushes it and renames it over
// `path`, so a failed save leaves the old file as it was. The new file has no
// name until it is whole and flushed (where the file system has unnamed
// files; elsewhere a named temporary), so a killed save leaves nothing behind,
// and temporaries that killed saves of earlier runs left are removed. A link
// is followed, an existing file keeps its mode and, where the process may,
// its owner and group, and a target that is not a regular file or may not be
// written is refused. The folder is flushed after the rename.
bool ReplaceFile(const std::filesystem::path& path, const void* data, std::size_t size);

// The same from pieces in file order (see dev::PieceFileReplacer).
bool ReplaceFile(const std::filesystem::path& path, const std::function<bool(dev::FileSink&)>& produce);

}  // namespace plat
