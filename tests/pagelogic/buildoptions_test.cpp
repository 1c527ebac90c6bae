// The build-option block: its layout, and the marker standing once in the binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pagelogic/BuildOptions.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check for
// that.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Put together at run time so that this test holds no copy of the marker.
[[maybe_unused]] std::string Marker() {
  std::string m = ">reffub_mem_gifnoc_sgnittes<";
  std::reverse(m.begin(), m.end());
  return m;
}

// Returns void because the ASSERT macros leave the function with a plain return. Unused when the
// tests below are compiled out.
[[maybe_unused]] void ExpectOneShippedBlock(const std::string& path) {
  const auto bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  const std::string marker = Marker();
  ASSERT_EQ(marker.size(), ui::kBuildOptionMarkerSize);
  std::vector<std::size_t> hits;
  for (auto it = bytes.begin();;) {
    it = std::search(it, bytes.end(), marker.begin(), marker.end());
    if (it == bytes.end()) break;
    hits.push_back(static_cast<std::size_t>(it - bytes.begin()));
    // Moves on one byte, not a whole marker, so even an overlapping second copy would be counted.
    ++it;
  }
  ASSERT_EQ(hits.size(), 1u) << path;
  // The 18 option bytes follow the 28-byte marker: a hit at offset 100 puts them at 128 to 145.
  // This check must precede the copy, which would otherwise read past the end.
  ASSERT_LE(hits[0] + 28 + 18, bytes.size());
  const std::vector<unsigned char> block(bytes.begin() + static_cast<long>(hits[0]) + 28,
                                         bytes.begin() + static_cast<long>(hits[0]) + 46);
  const std::vector<unsigned char> shipped{0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(block, shipped) << path;
}

// Each date has distinct bytes or an extreme value: 01 02 03 04 from offset 2 must read as
// 0x04030201, and the final 0x80 must land in the top bit.
TEST(BuildOptions, FieldsAreLittleEndian) {
  const std::array<std::uint8_t, 18> b{0x35, 0x06, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80};
  const ui::BuildOptions o = ui::ParseBuildOptions(b);
  EXPECT_EQ(o.tabMask, 0x35);
  EXPECT_EQ(o.flags, 0x06);
  EXPECT_EQ(o.mfgDateLow, 0x04030201u);
  EXPECT_EQ(o.mfgDateHigh, 0xFFFFFFFFu);
  EXPECT_EQ(o.fwDateLow, 0x12345678u);
  EXPECT_EQ(o.fwDateHigh, 0x80000000u);
}

TEST(BuildOptions, ShippedValues) {
  const auto bytes = ui::ReadBuildOptionBytes();
  // The 16 elements not listed are zero-initialised.
  const std::array<std::uint8_t, 18> shipped{0xFF, 0x01};
  EXPECT_EQ(bytes, shipped);
  const ui::BuildOptions o = ui::GetBuildOptions();
  EXPECT_EQ(o.tabMask, 0xFF);
  EXPECT_EQ(o.flags, ui::kFlagTestLogs);
  // The OR is zero only if all four dates are zero.
  EXPECT_EQ(o.mfgDateLow | o.mfgDateHigh | o.fwDateLow | o.fwDateHigh, 0u);
}

#ifdef PELMORIX_LIBRARIES_LINKED_IN
// On Linux this path is the running executable itself.
TEST(BuildOptions, MarkerOccursOnceInThisTestProgram) { ExpectOneShippedBlock("/proc/self/exe"); }

#ifdef PELMORIX_PROGRAM
TEST(BuildOptions, MarkerOccursOnceInTheProgram) { ExpectOneShippedBlock(PELMORIX_PROGRAM); }
#endif
#endif

}  // namespace
