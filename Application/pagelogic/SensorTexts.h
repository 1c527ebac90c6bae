// The fixed text tables of the Sensors Performance window: its view texts,
// the device's message bits and its error bits, each in English and
// Simplified Chinese. The language is chosen once when the window opens.
#pragma once
#include <cstdint>
#include <string_view>

namespace ui {

enum class ViewLanguage : std::uint8_t { English, Chinese };

// Language id 2052 (Simplified Chinese) gives the Chinese tables, any other English.
ViewLanguage ViewLanguageOf(std::uint16_t languageId);

enum class ViewTextRow : std::uint8_t {
  ProductSn = 0,
  OrderSn = 1,
  MaxTouch = 2,
  ManufactureDate = 3,
  Version = 4,
  Signature = 5,
  DeviceMessages = 6,
  NoErrors = 7,
  SensorConfiguration = 8,
  Scanning = 9,
  NotSupported = 10,
  Initializing = 11,
  Pass = 12,
  Fail = 13,
  Error = 14,
  Check = 15,
  LogSerial = 16,
  LogTime = 17,
  LogFirmware = 18,
  LogScore = 19,
  LogResult = 20,
  WindowTitle = 21,
  SaveLogQuestion = 22,
};

std::u16string_view ViewText(ViewLanguage language, ViewTextRow row);

// Row = bit of the status block's message word, and row 32 for "rebooted"
// (drawn when bit 22, the cold boot, is clear). Rows 8, 11 and 12 and rows
// past 32 are empty.
inline constexpr unsigned kMessageRebooted = 32;
std::u16string_view DeviceMessageText(ViewLanguage language, unsigned row);
// Row = bit of the status block's error word, 0..31; others are empty.
std::u16string_view DeviceErrorText(ViewLanguage language, unsigned bit);

}  // namespace ui
