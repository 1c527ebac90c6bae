// The frame's configuration record, its sub-records, defaults and the
// live-tuning short settings. The record is packed little-endian and is copied
// and cleared as a whole; multi-byte fields are read and written through the
// ByteOrder helpers (LoadField/StoreField or memcpy), never by reference.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dev {

// FunSettings bits. Bits 6, 25, 26, 28, 29 and 30 have no name and travel only
// in the whole word.
namespace FunBit {
inline constexpr std::uint32_t RButton = 1u << 0;
inline constexpr std::uint32_t Mouse = 1u << 1;
inline constexpr std::uint32_t Hid = 1u << 2;
inline constexpr std::uint32_t Gesture_Disable = 1u << 3;
inline constexpr std::uint32_t VELDI2C = 1u << 4;
inline constexpr std::uint32_t SuperResponse = 1u << 5;
inline constexpr std::uint32_t Comm0 = 1u << 7;
inline constexpr std::uint32_t AxisMask = 1u << 8;
inline constexpr std::uint32_t AreaMask = 1u << 9;
inline constexpr std::uint32_t AutoReset = 1u << 10;
inline constexpr std::uint32_t CalCoord = 1u << 11;
inline constexpr std::uint32_t CalOutArea = 1u << 12;
inline constexpr std::uint32_t SerialNum = 1u << 13;
inline constexpr std::uint32_t NoWaitUsbEnum = 1u << 14;
inline constexpr std::uint32_t Comm0ReportWidthHeight = 1u << 15;
inline constexpr std::uint32_t RemoteCtrlCompliant = 1u << 16;
inline constexpr std::uint32_t UsbKeyBoard = 1u << 17;
inline constexpr std::uint32_t HidMandatory = 1u << 18;
inline constexpr std::uint32_t Android50Compliant = 1u << 19;
inline constexpr std::uint32_t Palm = 1u << 20;
inline constexpr std::uint32_t ErrorLedGuess = 1u << 21;
inline constexpr std::uint32_t CalButton = 1u << 22;
inline constexpr std::uint32_t Comm1 = 1u << 23;
inline constexpr std::uint32_t DClickOptDisable = 1u << 24;
inline constexpr std::uint32_t HeartDisable = 1u << 27;
inline constexpr std::uint32_t StopWD = 1u << 31;
}  // namespace FunBit

// ExpandSettings bits.
namespace ExpandBit {
inline constexpr std::uint16_t LButton = 1u << 0;
inline constexpr std::uint16_t RButton = 1u << 1;
inline constexpr std::uint16_t LUP = 1u << 2;
inline constexpr std::uint16_t RUP = 1u << 3;
}  // namespace ExpandBit

// The TUIO and FLASH words: bits 0-14 the port, bit 15 the switch.
inline constexpr std::uint16_t kPortMask = 0x7FFF;
inline constexpr std::uint16_t kPortSwitch = 0x8000;

// ButtonInfo::KeyConfig: the entry kind in bits 0-2, modifiers of a key
// combination in bits 4-7.
namespace KeyConfigBit {
inline constexpr std::uint8_t KeyCombination = 0x01;
inline constexpr std::uint8_t Broadcast = 0x02;
inline constexpr std::uint8_t Window = 0x04;
inline constexpr std::uint8_t Ctrl = 0x10;
inline constexpr std::uint8_t Shift = 0x20;
inline constexpr std::uint8_t Alt = 0x40;
inline constexpr std::uint8_t Win = 0x80;
}  // namespace KeyConfigBit

enum class IconKind : std::uint8_t { None, KeyCombination, Broadcast, Window };

// The kind of an icon entry. More than one kind bit reads as the lowest one,
// so every reader and writer of the record agrees.
constexpr IconKind IconKindOf(std::uint8_t keyConfig) {
  if (keyConfig & KeyConfigBit::KeyCombination) return IconKind::KeyCombination;
  if (keyConfig & KeyConfigBit::Broadcast) return IconKind::Broadcast;
  if (keyConfig & KeyConfigBit::Window) return IconKind::Window;
  return IconKind::None;
}

inline constexpr std::size_t kMaxCalRects = 32;
inline constexpr std::size_t kMaxTouchRects = 32;
inline constexpr std::size_t kMaxButtonRects = 4;
inline constexpr std::size_t kMaxButtonInfos = 32;
inline constexpr std::size_t kNameUnits = 32;  // Editor and icon names, with the 0 unit
inline constexpr std::size_t kConfigBackupSize = 2048;
inline constexpr std::size_t kMaxConfigBackupLength = 2047;

#pragma pack(push, 1)

struct CalRect {
  std::uint32_t IP;
  std::uint16_t TUIO;
  std::uint16_t FLASH;
  std::uint8_t Protocol;
  std::uint8_t TouchRectId;
  std::uint8_t MonitorId;
  std::uint8_t MonitorRotate;
  std::int32_t MonitorVirtualX;
  std::int32_t MonitorVirtualY;
  std::int32_t MonitorVirtualWidth;
  std::int32_t MonitorVirtualHeight;
  std::int32_t VirtualCoordrdinateX;  // the file key is spelled so
  std::int32_t VirtualCoordrdinateY;
  std::int32_t VirtualCoordinateWidth;
  std::int32_t VirtualCoordinateHeight;
  std::int8_t StretchLeft;
  std::int8_t StretchRight;
  std::int8_t StretchTop;
  std::int8_t StretchBottom;
  std::int16_t TouchCoordinateX;
  std::int16_t TouchCoordinateY;
  std::int16_t TouchHorCoordinateDx;
  std::int16_t TouchHorCoordinateDy;
  std::int16_t TouchVerCoordinateDx;
  std::int16_t TouchVerCoordinateDy;
};

struct TouchRect {
  std::int16_t Left;
  std::int16_t Right;
  std::int16_t Top;
  std::int16_t Bottom;
  std::uint8_t MaxContacts;
};

// One shortcut icon. Bytes 12-75 hold either the key codes of a key
// combination (Key1, Key2, Key3, rest 0) or the 0-terminated UTF-16 name of a
// message entry (MsgName for broadcast, WndName for window messages).
struct ButtonInfo {
  std::int16_t Left;
  std::int16_t Top;
  std::int16_t Right;
  std::int16_t Bottom;
  std::uint8_t KeyConfig;
  std::uint8_t Reserved9[3];
  union {
    struct {
      std::uint8_t Key1;
      std::uint8_t Key2;
      std::uint8_t Key3;
    };
    char16_t Name[kNameUnits];
  };
  std::int32_t LPARAM;
  std::int32_t WPARAM;
  std::int32_t MsgId;
};

// One side of shortcut icons; ButtonRow x ButtonCol entries (at most 32) of
// Buttons are in use, row by row.
struct ButtonRect {
  std::uint8_t AreaId;
  std::uint8_t ButtonPos;  // 0 left, 1 top, 2 right, 3 bottom
  std::uint8_t ButtonRow;
  std::uint8_t ButtonCol;
  std::uint16_t ButtonWidth;
  std::uint16_t ButtonHeight;
  std::uint16_t RectWidth;
  std::uint16_t RectHeight;
  std::int16_t TouchCoordinateX;
  std::int16_t TouchCoordinateY;
  std::int16_t TouchHorCoordinateDx;
  std::int16_t TouchHorCoordinateDy;
  std::int16_t TouchVerCoordinateDx;
  std::int16_t TouchVerCoordinateDy;
  ButtonInfo Buttons[kMaxButtonInfos];
};

inline constexpr std::size_t kButtonRectHeadSize = 24;

struct DevConfig {
  char16_t Editor[kNameUnits];  // at most 31 units and a 0 unit
  std::uint32_t Date;           // yyyymmdd
  std::uint32_t Time;           // hhmmss
  std::uint32_t FunSettings;
  std::uint16_t ExpandSettings;
  std::uint8_t ReportProtocol;
  std::uint8_t SmoothQuality;
  std::uint8_t SensitivityGrade;
  std::uint8_t SensitivityGradeEx;
  std::uint16_t MaxPointSizeMM;
  std::uint16_t MinPointSizeMM;
  std::uint16_t ErrorLedSumParam;
  std::uint16_t ErrorLedGroupParam;
  std::uint8_t ErrorAxisValueLimit;
  std::uint8_t MaxContactsLimit;
  std::uint16_t DeadContactsKillTime;
  std::uint8_t Reserved94[2];
  std::uint32_t IP;     // TUIO target, first octet in the top byte
  std::uint16_t TUIO;   // port and switch
  std::uint16_t FLASH;  // port and switch
  std::uint8_t CalRectCount;
  std::uint8_t TouchRectCount;
  std::uint8_t ButtonRectCount;
  CalRect CalRects[kMaxCalRects];
  TouchRect TouchRects[kMaxTouchRects];
  std::uint8_t Reserved2315;
  ButtonRect ButtonRects[kMaxButtonRects];
  std::uint8_t ConfigBackup[kConfigBackupSize];  // an encoded image
  std::uint16_t ConfigBackupLength;              // 0-2047
  std::uint8_t Reserved15726[2];
};

#pragma pack(pop)

static_assert(sizeof(CalRect) == 60);
static_assert(offsetof(CalRect, IP) == 0);
static_assert(offsetof(CalRect, TUIO) == 4);
static_assert(offsetof(CalRect, FLASH) == 6);
static_assert(offsetof(CalRect, Protocol) == 8);
static_assert(offsetof(CalRect, TouchRectId) == 9);
static_assert(offsetof(CalRect, MonitorId) == 10);
static_assert(offsetof(CalRect, MonitorRotate) == 11);
static_assert(offsetof(CalRect, MonitorVirtualX) == 12);
static_assert(offsetof(CalRect, MonitorVirtualY) == 16);
static_assert(offsetof(CalRect, MonitorVirtualWidth) == 20);
static_assert(offsetof(CalRect, MonitorVirtualHeight) == 24);
static_assert(offsetof(CalRect, VirtualCoordrdinateX) == 28);
static_assert(offsetof(CalRect, VirtualCoordrdinateY) == 32);
static_assert(offsetof(CalRect, VirtualCoordinateWidth) == 36);
static_assert(offsetof(CalRect, VirtualCoordinateHeight) == 40);
static_assert(offsetof(CalRect, StretchLeft) == 44);
static_assert(offsetof(CalRect, StretchRight) == 45);
static_assert(offsetof(CalRect, StretchTop) == 46);
static_assert(offsetof(CalRect, StretchBottom) == 47);
static_assert(offsetof(CalRect, TouchCoordinateX) == 48);
static_assert(offsetof(CalRect, TouchCoordinateY) == 50);
static_assert(offsetof(CalRect, TouchHorCoordinateDx) == 52);
static_assert(offsetof(CalRect, TouchHorCoordinateDy) == 54);
static_assert(offsetof(CalRect, TouchVerCoordinateDx) == 56);
static_assert(offsetof(CalRect, TouchVerCoordinateDy) == 58);

static_assert(sizeof(TouchRect) == 9);
static_assert(offsetof(TouchRect, Left) == 0);
static_assert(offsetof(TouchRect, Right) == 2);
static_assert(offsetof(TouchRect, Top) == 4);
static_assert(offsetof(TouchRect, Bottom) == 6);
static_assert(offsetof(TouchRect, MaxContacts) == 8);

static_assert(sizeof(ButtonInfo) == 88);
static_assert(offsetof(ButtonInfo, Left) == 0);
static_assert(offsetof(ButtonInfo, Top) == 2);
static_assert(offsetof(ButtonInfo, Right) == 4);
static_assert(offsetof(ButtonInfo, Bottom) == 6);
static_assert(offsetof(ButtonInfo, KeyConfig) == 8);
static_assert(offsetof(ButtonInfo, Reserved9) == 9);
static_assert(offsetof(ButtonInfo, Key1) == 12);
static_assert(offsetof(ButtonInfo, Key2) == 13);
static_assert(offsetof(ButtonInfo, Key3) == 14);
static_assert(offsetof(ButtonInfo, Name) == 12);
static_assert(offsetof(ButtonInfo, LPARAM) == 76);
static_assert(offsetof(ButtonInfo, WPARAM) == 80);
static_assert(offsetof(ButtonInfo, MsgId) == 84);

static_assert(sizeof(ButtonRect) == 2840);
static_assert(offsetof(ButtonRect, AreaId) == 0);
static_assert(offsetof(ButtonRect, ButtonPos) == 1);
static_assert(offsetof(ButtonRect, ButtonRow) == 2);
static_assert(offsetof(ButtonRect, ButtonCol) == 3);
static_assert(offsetof(ButtonRect, ButtonWidth) == 4);
static_assert(offsetof(ButtonRect, ButtonHeight) == 6);
static_assert(offsetof(ButtonRect, RectWidth) == 8);
static_assert(offsetof(ButtonRect, RectHeight) == 10);
static_assert(offsetof(ButtonRect, TouchCoordinateX) == 12);
static_assert(offsetof(ButtonRect, TouchCoordinateY) == 14);
static_assert(offsetof(ButtonRect, TouchHorCoordinateDx) == 16);
static_assert(offsetof(ButtonRect, TouchHorCoordinateDy) == 18);
static_assert(offsetof(ButtonRect, TouchVerCoordinateDx) == 20);
static_assert(offsetof(ButtonRect, TouchVerCoordinateDy) == 22);
static_assert(offsetof(ButtonRect, Buttons) == kButtonRectHeadSize);

static_assert(sizeof(DevConfig) == 15728);
static_assert(offsetof(DevConfig, Editor) == 0);
static_assert(offsetof(DevConfig, Date) == 64);
static_assert(offsetof(DevConfig, Time) == 68);
static_assert(offsetof(DevConfig, FunSettings) == 72);
static_assert(offsetof(DevConfig, ExpandSettings) == 76);
static_assert(offsetof(DevConfig, ReportProtocol) == 78);
static_assert(offsetof(DevConfig, SmoothQuality) == 79);
static_assert(offsetof(DevConfig, SensitivityGrade) == 80);
static_assert(offsetof(DevConfig, SensitivityGradeEx) == 81);
static_assert(offsetof(DevConfig, MaxPointSizeMM) == 82);
static_assert(offsetof(DevConfig, MinPointSizeMM) == 84);
static_assert(offsetof(DevConfig, ErrorLedSumParam) == 86);
static_assert(offsetof(DevConfig, ErrorLedGroupParam) == 88);
static_assert(offsetof(DevConfig, ErrorAxisValueLimit) == 90);
static_assert(offsetof(DevConfig, MaxContactsLimit) == 91);
static_assert(offsetof(DevConfig, DeadContactsKillTime) == 92);
static_assert(offsetof(DevConfig, Reserved94) == 94);
static_assert(offsetof(DevConfig, IP) == 96);
static_assert(offsetof(DevConfig, TUIO) == 100);
static_assert(offsetof(DevConfig, FLASH) == 102);
static_assert(offsetof(DevConfig, CalRectCount) == 104);
static_assert(offsetof(DevConfig, TouchRectCount) == 105);
static_assert(offsetof(DevConfig, ButtonRectCount) == 106);
static_assert(offsetof(DevConfig, CalRects) == 107);
static_assert(offsetof(DevConfig, TouchRects) == 2027);
static_assert(offsetof(DevConfig, Reserved2315) == 2315);
static_assert(offsetof(DevConfig, ButtonRects) == 2316);
static_assert(offsetof(DevConfig, ConfigBackup) == 13676);
static_assert(offsetof(DevConfig, ConfigBackupLength) == 15724);
static_assert(offsetof(DevConfig, Reserved15726) == 15726);

// The live-tuning record kept per attached device (natural alignment, one pad
// byte after SensitivityGradeEx).
struct ShortSettings {
  std::uint32_t FunSettings;
  std::uint8_t SmoothQuality;
  std::uint8_t SensitivityGrade;
  std::uint8_t SensitivityGradeEx;
  std::uint16_t MaxPointSizeMM;
  std::uint16_t MinPointSizeMM;
  std::int8_t StretchLeft;
  std::int8_t StretchRight;
  std::int8_t StretchTop;
  std::int8_t StretchBottom;
};
static_assert(sizeof(ShortSettings) == 16);
static_assert(offsetof(ShortSettings, MaxPointSizeMM) == 8);
static_assert(offsetof(ShortSettings, StretchLeft) == 12);

inline constexpr std::size_t kShortSettingsWireSize = 18;

// The defaults that stand in for an unreadable record: the whole record is
// cleared first. Series 'D' and 'd' get their own FunSettings and kill time.
void MakeDefaultDevConfig(char series, DevConfig& cfg);

// Calibration rectangle 0 becomes the identity mapping onto a 1920 x 1080
// screen and the count 1; nothing else changes.
void MakeDefaultCalRect(DevConfig& cfg);

// Encodes the record (without its current backup) into its own ConfigBackup
// and returns the length, or -1 when the image would not fit in 2,047 bytes;
// then the earlier backup and its length are kept.
int StoreConfigBackup(DevConfig& cfg);

void MakeShortSettings(const DevConfig& cfg, ShortSettings& out);

// Writes the 18-byte wire form when `out` is not null; returns 18.
int EncodeShortSettings(const ShortSettings& s, std::uint8_t* out);

}  // namespace dev
