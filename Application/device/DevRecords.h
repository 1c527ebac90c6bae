// Device records read by the device commands: the information block, the status
// block, the raw-frame record and the touch-point list.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dev {

#pragma pack(push, 1)

// The 43-byte device information block, as the device sends it.
struct DevInfo {
  char serialNumber[15];          // ASCII, no terminator
  char orderNumber[12];           // ASCII, no terminator
  std::uint8_t reserved27;        // not interpreted
  std::uint32_t manufactureDate;  // shown as a decimal number
  std::uint8_t usbFirmwareVersion;
  std::uint8_t seriesLetter;      // 'A', 'C', 'D', 'E', 'F', 'G', 'J', 'L', 'M'
  std::uint32_t firmwareVersion;  // shown as a decimal number
  std::uint32_t imageSignature;   // bits 16-19, 12-15, 8-11: version digits; bits 0-7: BCD
  std::uint8_t maxTouches;
};

// The device status block (up to 60 bytes); unlisted bytes are not interpreted.
struct DevStatus {
  std::uint32_t errorBits;  // 0 = no error
  std::uint32_t messageBits;
  std::uint8_t reserved8[4];
  std::uint8_t emFound;  // emitter controllers found
  std::uint8_t emExpected;
  std::uint8_t reserved14[2];
  std::uint8_t pdFound;  // receiver controllers found
  std::uint8_t pdExpected;
  std::uint8_t reserved18[22];
  std::uint32_t sspCrcBits;  // PD controller i at bit i, EM controller i at bit 16 + i
  std::uint8_t reserved44[16];
};

#pragma pack(pop)

inline constexpr std::size_t kDevInfoSize = 43;
inline constexpr std::size_t kDevStatusSize = 60;

static_assert(sizeof(DevInfo) == kDevInfoSize);
static_assert(offsetof(DevInfo, serialNumber) == 0);
static_assert(offsetof(DevInfo, orderNumber) == 15);
static_assert(offsetof(DevInfo, reserved27) == 27);
static_assert(offsetof(DevInfo, manufactureDate) == 28);
static_assert(offsetof(DevInfo, usbFirmwareVersion) == 32);
static_assert(offsetof(DevInfo, seriesLetter) == 33);
static_assert(offsetof(DevInfo, firmwareVersion) == 34);
static_assert(offsetof(DevInfo, imageSignature) == 38);
static_assert(offsetof(DevInfo, maxTouches) == 42);

static_assert(sizeof(DevStatus) == kDevStatusSize);
static_assert(offsetof(DevStatus, errorBits) == 0);
static_assert(offsetof(DevStatus, messageBits) == 4);
static_assert(offsetof(DevStatus, reserved8) == 8);
static_assert(offsetof(DevStatus, emFound) == 12);
static_assert(offsetof(DevStatus, emExpected) == 13);
static_assert(offsetof(DevStatus, reserved14) == 14);
static_assert(offsetof(DevStatus, pdFound) == 16);
static_assert(offsetof(DevStatus, pdExpected) == 17);
static_assert(offsetof(DevStatus, reserved18) == 18);
static_assert(offsetof(DevStatus, sspCrcBits) == 40);
static_assert(offsetof(DevStatus, reserved44) == 44);

inline constexpr std::size_t kFrameStatusBytes = 16;

// One raw sensor frame. An in-memory record (it holds native pointers), never
// sent or stored as it stands: the caller owns the data storage and sets
// capacity and data; the frame read fills the rest. The scan mode and status
// bytes left in it are sent with the next frame request.
struct FrameData {
  std::uint32_t timeStamp;  // device time stamp, ms
  std::uint16_t length;     // data bytes received
  std::uint8_t scanMode;
  std::uint8_t status[kFrameStatusBytes];  // the first four: the device status word
  std::uint16_t capacity;                  // bytes of the data storage
  std::uint8_t* writePos;                  // where the next data bytes go
  std::uint8_t* data;                      // start of the data storage (the intensities)
};

static_assert(offsetof(FrameData, timeStamp) == 0);
static_assert(offsetof(FrameData, length) == 4);
static_assert(offsetof(FrameData, scanMode) == 6);
static_assert(offsetof(FrameData, status) == 7);
static_assert(offsetof(FrameData, capacity) == 24);
static_assert(offsetof(FrameData, writePos) ==
              (26 + alignof(std::uint8_t*) - 1) / alignof(std::uint8_t*) * alignof(std::uint8_t*));
static_assert(offsetof(FrameData, data) == offsetof(FrameData, writePos) + sizeof(std::uint8_t*));
static_assert(sizeof(FrameData) == offsetof(FrameData, data) + sizeof(std::uint8_t*));

// One touch point of a touch-point reply, carved from the caller's storage.
struct TouchPoint {
  std::uint16_t x;
  std::uint16_t y;
  std::int32_t area;  // width x height (0 in the short format)
  std::uint16_t width;
  std::uint16_t height;
  std::uint8_t id;
  std::uint8_t status;  // 2 = released
  TouchPoint* next;
};

// Filled by HidDevice::GetTouchPoints. An in-memory record: the caller owns
// the point storage and sets storage and storageSize; the points are linked
// from head in reverse reply order.
struct TouchPointList {
  std::int32_t valueA;
  std::int32_t valueB;
  std::uint16_t rangeX;
  std::uint16_t rangeY;
  TouchPoint* head;
  std::uint16_t storageSize;  // bytes of storage
  TouchPoint* storage;
};

// Touch-point reply formats (report byte 1) and the points each can carry.
inline constexpr std::uint8_t kTouchFormatShort = 0xB0;  // id, status, x, y
inline constexpr std::uint8_t kTouchFormatLong = 0xB1;   // id, status, x, y, w, h
inline constexpr std::size_t kMaxShortTouchPoints = 9;
inline constexpr std::size_t kMaxLongTouchPoints = 5;

// Parses a touch-point reply given from its report byte 1 (`size` bytes,
// 63 for a whole report) into `list`, whose head is emptied first. Points are
// read while their index is below the reply's count, within the format's
// limit, while the entry lies inside the reply and while it fits in the
// storage. False for an unknown format (or a reply too short for its head).
bool ParseTouchPoints(const std::uint8_t* reply, std::size_t size, TouchPointList& list);

}  // namespace dev
