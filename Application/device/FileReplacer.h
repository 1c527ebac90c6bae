// Whole-file saves that never leave a half-written file behind. The core is
// handed the function that does it (the platform's in the program).
#pragma once
#include <cstddef>
#include <filesystem>

namespace dev {

// Writes the bytes to a new file beside `path`, flushes it and renames it over
// `path`, so a failed save leaves the old file as it was. False when any step
// fails or the target may not be replaced.
using FileReplacer = bool (*)(const std::filesystem::path& path, const void* data, std::size_t size);

}  // namespace dev
