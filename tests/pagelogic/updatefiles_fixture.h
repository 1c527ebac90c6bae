// Hand-made update files for the Advanced page's file checks: the CRC of the
// file rule, QTS images and their names, and a folder per test.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace toolstest {

// CRC of little-endian words, bit by bit as the file rule states it
// (polynomial 0x04C11DB7, start 0xFFFFFFFF, no final XOR, MSB first).
inline std::uint32_t ReferenceCrc(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const std::uint32_t w = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (std::uint32_t{bytes[i + 3]} << 24);
    for (int b = 31; b >= 0; --b) {
      const bool top = (crc >> 31) != 0;
      crc <<= 1;
      if (top != (((w >> b) & 1) != 0)) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

// A QTS image of `size` bytes (a byte pattern) whose word at 1852 is `compatWord`.
inline std::vector<std::uint8_t> QtsBytes(std::size_t size, std::uint32_t compatWord) {
  std::vector<std::uint8_t> b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  if (size >= 1856) {
    b[1852] = static_cast<std::uint8_t>(compatWord);
    b[1853] = static_cast<std::uint8_t>(compatWord >> 8);
    b[1854] = static_cast<std::uint8_t>(compatWord >> 16);
    b[1855] = static_cast<std::uint8_t>(compatWord >> 24);
  }
  return b;
}

// The 12-character name a QTS image needs: its CRC and 4 characters more.
inline std::string QtsName(const std::vector<std::uint8_t>& bytes, const char* tail = "ABCD") {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", ReferenceCrc(bytes));
  return std::string(crc) + tail;
}

// A folder of its own per test, gone with the fixture.
struct TempDir {
  TempDir() {
    path = std::filesystem::temp_directory_path() / ("toolspage-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path p = path / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::filesystem::path path;
};

}  // namespace toolstest
