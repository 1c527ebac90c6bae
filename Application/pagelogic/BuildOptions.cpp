#include "pagelogic/BuildOptions.h"

#include "device/ByteOrder.h"

namespace ui {
namespace {

// The marker is spelled out byte by byte so that no second copy of it exists as
// a string literal. volatile: every read goes to the bytes in the binary, so a
// patched binary takes effect (and the debug information keeps no copy of them).
[[gnu::used]] const volatile unsigned char kBuildOptionData[kBuildOptionMarkerSize + kBuildOptionBlockSize] = {
    '<', 's', 'e', 't', 't', 'i', 'n', 'g', 's', '_', 'c', 'o', 'n',  'f',  'i', 'g',
    '_', 'm', 'e', 'm', '_', 'b', 'u', 'f', 'f', 'e', 'r', '>', 0xFF, 0x01,          // tab mask, flags
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    0,   0,  // two date windows
};

}  // namespace

BuildOptions ParseBuildOptions(const std::array<std::uint8_t, kBuildOptionBlockSize>& b) {
  BuildOptions o;
  o.tabMask = b[0];
  o.flags = b[1];
  o.mfgDateLow = dev::LoadU32(b.data() + 2);
  o.mfgDateHigh = dev::LoadU32(b.data() + 6);
  o.fwDateLow = dev::LoadU32(b.data() + 10);
  o.fwDateHigh = dev::LoadU32(b.data() + 14);
  return o;
}

std::array<std::uint8_t, kBuildOptionBlockSize> ReadBuildOptionBytes() {
  const volatile unsigned char* p = kBuildOptionData + kBuildOptionMarkerSize;
  std::array<std::uint8_t, kBuildOptionBlockSize> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = p[i];
  return bytes;
}

BuildOptions GetBuildOptions() { return ParseBuildOptions(ReadBuildOptionBytes()); }

}  // namespace ui
