// The command codes of the device protocol and the argument values of the
// restart and mode commands.
#pragma once
#include <cstdint>

namespace dev {

// The command byte placed at the command position of a request packet.
enum DevCommand : std::uint8_t {
  CmdSetMode = 0xA0,        // short command, no reply
  CmdRestart = 0xAF,        // short command, no reply
  CmdDevInfo = 0xB1,        // block read of 43 bytes
  CmdScanPattern = 0xB2,    // 6-byte probe then block read; chunked write
  CmdDevConfig = 0xB3,      // 4-byte probe then block read; chunked write
  CmdFrameData = 0xB4,      // its own request and reply stream
  CmdShortSettings = 0xB5,  // chunked write of 18 bytes
  CmdTouchPoints = 0xB6,    // one read request, one reply
  CmdDevStatus = 0xB8,      // size query or block read
  CmdSspInit = 0xB9,        // one read request per step, answered by AckDone
  CmdFirmware = 0xBE,       // chunked write
};

// Argument of HidDevice::Restart. 3, 4, 5 and 7..254 are plain restarts too.
enum RebootTarget : std::uint8_t {
  RebootHidProtocol = 0,    // sends 1
  RebootBulkProtocol = 1,   // sends 0
  RebootMouseProtocol = 2,  // sends 4
  RebootPlain = 3,          // sends 6
  RebootLoader = 6,         // sends 0xBD
  RebootCloseOnly = 255,    // sends nothing, only closes
};

// Argument of HidDevice::SetMode; the value sent is 8 | (mode & 7), so 255
// goes out as 15 like 7.
enum DeviceMode : std::uint8_t {
  ModeIdle = 0,         // before a configuration or firmware write
  ModeFrames = 1,       // raw frame stream
  ModePolledTouch = 3,  // before touch points are polled
  ModeNormal = 7,       // at the end of every such operation
};

// Frame stream: the mark in the request (byte 8) and in the header reply (byte 5).
inline constexpr std::uint8_t kFrameMark = 0x7B;
inline constexpr std::uint8_t kFrameCommandPos = 27;
inline constexpr std::uint32_t kFrameHeaderValue = 0xFFFFFFFFu;

// Largest scan pattern a frame holds, and the smallest that has a head.
inline constexpr std::uint32_t kMaxScanPatternSize = 0x200000;
inline constexpr std::uint32_t kScanPatternProbeSize = 6;

// A firmware image shorter than this is refused.
inline constexpr std::int32_t kMinFirmwareSize = 1024;

}  // namespace dev
