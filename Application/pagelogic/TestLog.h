// The Sensors Performance test log: a small UTF-16LE text file named after
// the time, the serial number and the result, with a five-line head and the
// window's log text. Written whole through the file replacement, so a second
// log of the same name replaces the first entirely and a failed write leaves
// no partial file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/FileReplacer.h"
#include "pagelogic/SensorTexts.h"

namespace ui {

// Local time, read once for both the file name and the stamp line.
struct LogTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct TestLogRecord {
  std::u16string serial;              // as shown ('?' already shown as '0')
  std::uint8_t result = 0;            // ViewResult the log reports
  std::uint32_t firmwareVersion = 0;  // DevInfo byte 34
  std::uint16_t badCells = 0;         // of the last evaluated frame
  std::uint16_t totalCells = 0;
  std::u16string logText;  // the window's log text
  ViewLanguage language = ViewLanguage::English;
};

// "PASS" (1), "ERROR" (4), "FAIL" for anything else: always English.
std::string_view LogResultWord(std::uint8_t result);

// PASS: 100, 99 or 98 from the last decimal digit of the millisecond counter
// (a number that measures nothing, kept as the log format has it); ERROR 0;
// otherwise 75 + 20 * good / total, at most 95, and 75 without cells.
std::uint32_t LogScore(std::uint8_t result, std::uint16_t totalCells, std::uint16_t badCells, std::uint32_t msCounter);

// The serial as SerialFileName makes it, in UTF-8.
std::string LogFileSerial(std::u16string_view serial);

// "YYYYMMDDhhmmss-<serial>-PASS.log" (or ERROR / FAIL).
std::string TestLogFileName(const LogTime& time, std::u16string_view serial, std::uint8_t result);

// The whole file: byte-order mark, head lines and log text, UTF-16LE.
std::vector<std::uint8_t> TestLogBytes(const TestLogRecord& record, const LogTime& time, std::uint32_t score);

// Where logs go, in order of preference: "log" beside the program, then
// "log" in the user's data folder of the program (the shell's application
// data location), for an install whose program folder may not be written.
// An installed program never writes beside itself (its folder belongs to the
// package manager, even where root may write it): only the data folder.
// An empty or relative folder is left out.
std::vector<std::filesystem::path> TestLogFolders(const std::filesystem::path& programDir,
                                                  const std::filesystem::path& dataDir, bool installed = false);

// Status texts that say where a log went, or that none could be written.
inline constexpr std::uint32_t kTextLogBesideProgram = 2121;
inline constexpr std::uint32_t kTextLogInDataFolder = 2122;
inline constexpr std::uint32_t kTextLogNotWritten = 2123;
// The text for the file WriteTestLog returned.
std::uint32_t TestLogPlaceText(const std::filesystem::path& written, const std::filesystem::path& programDir);

// Writes the log into the first folder that takes it (created when missing).
// Nothing is written without a serial number. Returns the file written, or
// an empty path.
std::filesystem::path WriteTestLog(std::span<const std::filesystem::path> folders, const TestLogRecord& record,
                                   const LogTime& time, std::uint32_t msCounter, dev::FileReplacer replace);

}  // namespace ui
