// The dev::FileReader of this system.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "device/DataFile.h"

namespace plat {

// Opened with O_NONBLOCK, so a FIFO without a writer or a device node cannot
// hold the caller; the kind and the size come from the open descriptor.
dev::FileRead ReadDataFile(const std::filesystem::path& path, std::uint64_t limit, std::vector<std::uint8_t>& out);

}  // namespace plat
