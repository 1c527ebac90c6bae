// Reading a whole file the user chose as data (QCF, QTS, QSP, QD). The core
// is handed the function that does it (the platform's in the program).
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace dev {

enum class FileRead : std::uint8_t {
  Ok,
  Unreadable,  // missing, not permitted, a folder (no file to open), or read short
  NotAFile,    // a FIFO, a device, a socket: reading it could block or never end
  TooLarge,    // larger than `limit`; nothing of it was read
};

// Opens the file without ever waiting on it, refuses anything but a regular
// file and a file larger than `limit`, then reads it whole into `out` (empty
// unless Ok).
using FileReader = FileRead (*)(const std::filesystem::path& path, std::uint64_t limit, std::vector<std::uint8_t>& out);

}  // namespace dev
