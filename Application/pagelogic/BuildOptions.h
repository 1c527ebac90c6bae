// The build-option block: 18 bytes right after the marker
// "<settings_config_mem_buffer>" in the program's data, patched in the binary
// after the build to make a variant (pages shown, test logs, date windows).
#pragma once
#include <array>
#include <cstdint>

namespace ui {

constexpr std::size_t kBuildOptionMarkerSize = 28;
constexpr std::size_t kBuildOptionBlockSize = 18;

struct BuildOptions {
  std::uint8_t tabMask = 0;                       // bits 0-5 pages, 6 sensors group, 7 Sensors Performance keys
  std::uint8_t flags = 0;                         // bit 0 test logs, 1/2 refuse by date window
  std::uint32_t mfgDateLow = 0, mfgDateHigh = 0;  // first window, inclusive
  std::uint32_t fwDateLow = 0, fwDateHigh = 0;    // second window, inclusive
};

constexpr std::uint8_t kFlagTestLogs = 0x01;
constexpr std::uint8_t kFlagRefuseMfgDate = 0x02;
constexpr std::uint8_t kFlagRefuseFwDate = 0x04;
constexpr std::uint8_t kTabMaskSensorsGroup = 0x40;
constexpr std::uint8_t kTabMaskSensorsKeys = 0x80;

BuildOptions ParseBuildOptions(const std::array<std::uint8_t, kBuildOptionBlockSize>& block);

// The 18 bytes as they stand in the running binary (read each time, never folded).
std::array<std::uint8_t, kBuildOptionBlockSize> ReadBuildOptionBytes();

// The program's options, read from its own block.
BuildOptions GetBuildOptions();

}  // namespace ui
