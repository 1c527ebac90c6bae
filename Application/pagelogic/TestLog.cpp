/*
 * Composes a test log in memory and stores it in the first candidate folder that accepts it.
 * WriteTestLog drives the work: it makes the score, the bytes and the file name once, then offers
 * the same content to one folder after another until one takes it. TestLogFolders builds the
 * candidate list beforehand, and TestLogPlaceText afterwards turns the returned path into a status
 * text id.
 */
#include "pagelogic/TestLog.h"

#include <cstdio>
#include <system_error>

#include "device/Utilities.h"
#include "pagelogic/TouchDevice.h"


namespace ui {
namespace {

void AppendAscii(std::u16string& out, std::string_view text) {
  // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended where char
  // is signed.
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

void AppendLine(std::u16string& out, ViewLanguage lang, ViewTextRow label, std::u16string_view value) {
  out.append(ViewText(lang, label));
  AppendAscii(out, ": ");
  out.append(value);
  AppendAscii(out, "\r\n");
}

std::u16string Decimal(std::int64_t v) {
  // A 64-bit number needs at most 20 characters and the terminating 0.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  std::u16string s;
  AppendAscii(s, buf);
  return s;
}

}  // namespace

std::string_view LogResultWord(std::uint8_t result) {
  switch (result) {
    case 1: return "PASS";
    case 4: return "ERROR";
    default: return "FAIL";
  }
}

std::uint32_t LogScore(std::uint8_t result, std::uint16_t totalCells, std::uint16_t badCells, std::uint32_t msCounter) {
  if (result == 1) {
    // Counters 1230 to 1235 give 100, 1236 and 1237 give 99, 1238 and 1239 give 98.
    const std::uint32_t d = msCounter % 10;
    return d <= 5 ? 100 : d <= 7 ? 99 : 98;
  }
  if (result == 4) return 0;
  if (totalCells == 0) return 75;
  // More bad cells than cells counts as no good ones; the plain difference would wrap.
  const std::uint32_t good = badCells >= totalCells ? 0u : std::uint32_t{totalCells} - badCells;
  // Whole-number division rounds down: 6 good of 7 give 75 + 120 / 7 = 92, and all good gives 95.
  const std::uint32_t score = 75 + 20 * good / totalCells;
  return score > 95 ? 95 : score;
}

std::string LogFileSerial(std::u16string_view serial) { return dev::Utf16ToUtf8(SerialFileName(serial)); }

std::string TestLogFileName(const LogTime& t, std::u16string_view serial, std::uint8_t result) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d-", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string name = stamp;
  // SerialFileName has replaced any slash, so the serial cannot turn the name into a path with
  // further folders.
  name += LogFileSerial(serial);
  name += '-';
  name += LogResultWord(result);
  name += ".log";
  return name;
}

std::vector<std::uint8_t> TestLogBytes(const TestLogRecord& r, const LogTime& t, std::uint32_t score) {
  std::u16string text;
  const ViewLanguage lang = r.language;
  AppendLine(text, lang, ViewTextRow::LogSerial, r.serial);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::u16string value;
  AppendAscii(value, stamp);
  AppendLine(text, lang, ViewTextRow::LogTime, value);
  // Printed as a signed 32-bit number, as the format always has.
  AppendLine(text, lang, ViewTextRow::LogFirmware, Decimal(static_cast<std::int32_t>(r.firmwareVersion)));
  AppendLine(text, lang, ViewTextRow::LogScore, Decimal(static_cast<std::int32_t>(score)));
  value.clear();
  AppendAscii(value, LogResultWord(r.result));
  AppendLine(text, lang, ViewTextRow::LogResult, value);
  AppendAscii(text, "\r\n");
  text.append(r.logText);

  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 + 2 * text.size());
  // The mark FF FE announces the low-byte-first order that the loop below writes.
  bytes.push_back(0xFF);
  bytes.push_back(0xFE);
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

std::vector<std::filesystem::path> TestLogFolders(const std::filesystem::path& programDir,
                                                  const std::filesystem::path& dataDir, bool installed) {
  std::vector<std::filesystem::path> folders;
  // A relative path would depend on the current directory, so only absolute ones are used.
  if (!installed && programDir.is_absolute()) folders.push_back(programDir / "log");
  if (dataDir.is_absolute()) folders.push_back(dataDir / "log");
  return folders;
}

std::uint32_t TestLogPlaceText(const std::filesystem::path& written, const std::filesystem::path& programDir) {
  if (written.empty()) return kTextLogNotWritten;
  // The paths are compared as written, so programDir must be spelled as it was for TestLogFolders.
  return written.parent_path() == programDir / "log" ? kTextLogBesideProgram : kTextLogInDataFolder;
}

std::filesystem::path WriteTestLog(std::span<const std::filesystem::path> folders, const TestLogRecord& record,
                                   const LogTime& time, std::uint32_t msCounter, dev::FileReplacer replace) {
  if (record.serial.empty() || replace == nullptr) return {};
  const std::uint32_t score = LogScore(record.result, record.totalCells, record.badCells, msCounter);
  const std::vector<std::uint8_t> bytes = TestLogBytes(record, time, score);
  const std::string name = TestLogFileName(time, record.serial, record.result);
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    // The outcome is left to the directory test below: a folder that could not be made is skipped
    // and the next one tried.
    std::filesystem::create_directories(folder, ec);  // the data folder may need its parents
    if (!std::filesystem::is_directory(folder, ec)) continue;
    const std::filesystem::path file = folder / name;
    // A log of the same name is replaced whole: writing over it from the start
    // without truncating would leave the older log's tail behind the new one.
    if (replace(file, bytes.data(), bytes.size())) return file;
  }
  return {};
}

}  // namespace ui
