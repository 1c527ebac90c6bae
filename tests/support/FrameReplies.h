// The frame's side of the frame stream: its answers to a header request and
// to the chunk requests, built byte by byte from the wire layout.
#pragma once
#include <cstdint>

#include "device/DevCommands.h"
#include "support/ScriptedPort.h"

namespace testsupport {

// A frame request on the wire: a 37-byte read request naming the frame command.
inline bool IsFrameRequest(const Report& r) { return r[0] == 37 && r[dev::kFrameCommandPos] == dev::CmdFrameData; }
inline std::uint32_t RequestValue(const Report& r) {
  return std::uint32_t{r[1]} | std::uint32_t{r[2]} << 8 | std::uint32_t{r[3]} << 16 | std::uint32_t{r[4]} << 24;
}

// Header: 0xD1, mark 0x7B at 5, scan mode at 6, time stamp at 9..12, status from 13.
inline Report FrameHeader(std::uint32_t stamp, std::uint8_t scanMode = 0x21) {
  Report r{};
  r[0] = 0xD1;
  r[5] = 0x7B;
  r[6] = scanMode;
  for (int i = 0; i < 4; ++i) r[9 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
  for (int i = 0; i < 16; ++i) r[13 + i] = static_cast<std::uint8_t>(stamp + i);
  return r;
}
// Chunk: 0xD1, data from 5, count at 63; the bytes are tag, tag+1, ...
inline Report FrameChunk(std::uint8_t count, std::uint8_t tag) {
  Report r{};
  r[0] = 0xD1;
  for (int i = 0; i < count && i < 58; ++i) r[5 + i] = static_cast<std::uint8_t>(tag + i);
  r[63] = count;
  return r;
}
inline Report FrameEnd() { return MakeReport({6, 0xE6}); }
// An input report of another collection, which the stream skips.
inline Report ForeignReport() { return MakeReport({0x02, 0x11, 0x22}); }

}  // namespace testsupport
