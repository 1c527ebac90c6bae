// The Status page's texts: the report of a frame's identity, versions and
// status words, the one-line summary the QR window encodes, and the bytes of
// the saved report file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/DevRecords.h"

namespace ui {

// Report and summary each hold 1,024 UTF-16 characters with the terminating 0.
constexpr std::size_t kReportChars = 1024;

// A text that never grows beyond cap - 1 characters: a piece that would not
// fit is left out whole, so no line is ever cut in the middle.
class BoundedText {
 public:
  explicit BoundedText(std::size_t cap = kReportChars) : cap_(cap) {}
  // False when the piece was left out.
  bool Append(std::u16string_view piece);
  bool Append(std::string_view ascii);
  const std::u16string& Text() const { return text_; }

 private:
  std::size_t cap_;
  std::u16string text_;
};

// The labels of the ten report lines, in the language they were loaded in.
struct ReportLabels {
  std::u16string productSn;        // 160
  std::u16string maxTouch;         // 161
  std::u16string manufactureDate;  // 162
  std::u16string usbFirmware;      // 163
  std::u16string firmwareVer;      // 164
  std::u16string hardwareVer;      // 165
  std::u16string qcfVer;           // 312
  std::u16string qtsVer;           // 167
  std::u16string qspVer;           // 166
  std::u16string statusCode;       // 168
};

// The labels in CurrentLangId.
ReportLabels LoadReportLabels();

struct StatusReportInput {
  std::u16string_view serialNo;  // the entry's, as the device list shows it
  std::u16string_view orderNo;   // the entry's
  dev::DevInfo info{};           // read just now
  std::uint32_t qcfDate = 0;     // Identify date of the record; 0 when it could not be read
  std::uint32_t qspVersion = 0;  // 0 when the scan pattern could not be read
  bool hasStatus = false;        // false: no status lines
  std::vector<std::uint8_t> status;
};

struct StatusReport {
  std::u16string report;
  std::u16string summary;
};

StatusReport BuildStatusReport(const StatusReportInput& in, const ReportLabels& labels);

// The status words (or, for a size that is no multiple of 4, the bytes) as
// report lines; whole words also go to the summary as "-%d".
void AppendStatusLines(const std::uint8_t* bytes, std::size_t size, BoundedText& report, BoundedText& summary);

// The scan pattern's version: the word CRC from the offset at byte 14 (the
// start of its second section) to the end; 0 when that offset lies outside.
std::uint32_t QspVersionOf(const std::uint8_t* image, std::size_t size);

// The scan pattern is read only when its size query gives more than this.
constexpr std::int32_t kMinQspSizeForVersion = 29;

// The saved report: byte-order mark FF FE, then at most 1,023 characters as
// UTF-16 little-endian, without a terminating 0.
std::vector<std::uint8_t> StatusFileBytes(std::u16string_view report);

}  // namespace ui
