/*
 * Builds the report and the one-line summary from data the caller has already read, and encodes
 * the report for saving. Both texts grow through BoundedText, which takes a piece whole or drops
 * it, so they stay within their cap however many status words arrive. BuildStatusReport writes the
 * identity and version lines first and AppendStatusLines adds the status after them, so a long
 * status does not push out the lines above it.
 */
#include "pagelogic/StatusReport.h"

#include <cstdio>

#include "device/ByteOrder.h"
#include "device/Utilities.h"
#include "strings/StringTables.h"

namespace ui {
namespace {

// A text that fails to load gives an empty label; its line is still written, with the value after
// the colon.
std::u16string Label(std::uint32_t id) {
  char16_t buf[kReportChars] = {};
  std::size_t len = 0;
  if (!LoadLangString(id, buf, kReportChars, &len)) return {};
  return std::u16string(buf, len);
}

// printf's text of one number (or a few), always ASCII.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  // snprintf returns the length it wanted, not what it stored, so the count is cut to the 63
  // characters buf can hold.
  return n <= 0 ? std::string{} : std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// "<label>: <value>\r\n" as one piece.
void Line(BoundedText& out, const std::u16string& label, std::string_view value) {
  out.Append(label + u": " + Widen(value) + u"\r\n");
}

// The device's 32-bit fields are printed as "%d" has always printed them.
int Signed(std::uint32_t v) { return static_cast<int>(static_cast<std::int32_t>(v)); }

}  // namespace

bool BoundedText::Append(std::u16string_view piece) {
  // The test for 0 keeps cap_ - 1 from wrapping to a huge limit. With a cap of 1024, a text of
  // 1000 characters accepts 23 more but refuses 24, and a shorter piece may still fit after a
  // refusal.
  if (cap_ == 0 || text_.size() + piece.size() > cap_ - 1) return false;
  text_.append(piece);
  return true;
}

bool BoundedText::Append(std::string_view ascii) { return Append(std::u16string_view(Widen(ascii))); }

ReportLabels LoadReportLabels() {
  // The ids follow the member order of ReportLabels, not numeric order: 312 stands before 167 and
  // 166.
  return {Label(160), Label(161), Label(162), Label(163), Label(164),
          Label(165), Label(312), Label(167), Label(166), Label(168)};
}

StatusReport BuildStatusReport(const StatusReportInput& in, const ReportLabels& labels) {
  const dev::DevInfo& info = in.info;
  const std::uint32_t mfgDate = dev::LoadField(info, &dev::DevInfo::manufactureDate);
  const std::uint32_t fwVersion = dev::LoadField(info, &dev::DevInfo::firmwareVersion);
  const std::uint32_t g = dev::LoadField(info, &dev::DevInfo::imageSignature);
  const std::uint32_t q = in.qspVersion;

  BoundedText report;
  report.Append(labels.productSn + u": " + std::u16string(in.serialNo) + u"\r\n");
  Line(report, labels.maxTouch, Format("%d", info.maxTouches));
  Line(report, labels.manufactureDate, Format("%d", Signed(mfgDate)));
  Line(report, labels.usbFirmware, Format("%d", info.usbFirmwareVersion));
  Line(report, labels.firmwareVer, Format("%d", Signed(fwVersion)));
  // The letter as a character; a 0 byte would end the text, so it shows nothing.
  const std::u16string letter = info.seriesLetter == 0 ? u"" : std::u16string(1, char16_t{info.seriesLetter});
  report.Append(labels.hardwareVer + u": " + letter + u"\r\n");
  Line(report, labels.qcfVer, Format("%d", Signed(in.qcfDate)));
  // Four bits make each number, except that the lowest byte is read as two decimal digits: 0x14C15
  // gives 1.4.12.15.
  Line(report, labels.qtsVer,
       Format("%d.%d.%d.%d", (g >> 16) & 15, (g >> 12) & 15, (g >> 8) & 15, (g & 15) + ((g >> 4) & 15) * 10));
  Line(report, labels.qspVer, Format("%02x.%02x.%02x.%02x", q >> 24, (q >> 16) & 0xFF, (q >> 8) & 0xFF, q & 0xFF));
  report.Append(labels.statusCode + u":\r\n");

  BoundedText summary;
  summary.Append(std::u16string(in.serialNo) + u"-" + std::u16string(in.orderNo) +
                 Widen(Format("-%d-%d-%d-%d", info.maxTouches, Signed(mfgDate), Signed(fwVersion), Signed(g))));

  if (in.hasStatus) AppendStatusLines(in.status.data(), in.status.size(), report, summary);
  return {report.Text(), summary.Text()};
}

void AppendStatusLines(const std::uint8_t* bytes, std::size_t size, BoundedText& report, BoundedText& summary) {
  if (bytes == nullptr) return;
  if (size % 4 == 0) {
    const std::size_t words = size / 4;
    for (std::size_t i = 0; i < words; ++i) {
      const std::uint32_t w = dev::LoadU32(bytes + 4 * i);
      report.Append(Format("%08X", w));
      if ((i + 1) % 5 != 0) report.Append(" ");
      else if (i + 1 != words) report.Append("\r\n");
      summary.Append(Format("-%d", Signed(w)));
    }
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    report.Append(Format("%02X", bytes[i]));
    const std::size_t n = i + 1;
    // The test for 20 comes first because 20 is also a multiple of 4. Bytes go in groups of four,
    // so six print as AABBCCDD EEFF.
    if (n % 20 == 0) {
      if (n != size) report.Append("\r\n");
    } else if (n % 4 == 0) {
      report.Append(" ");
    }
  }
}

std::uint32_t QspVersionOf(const std::uint8_t* image, std::size_t size) {
  // The offset field takes bytes 14 to 17, so fewer than 18 bytes cannot hold it.
  if (image == nullptr || size < 18) return 0;
  const std::uint32_t offset = dev::LoadU32(image + 14);
  if (offset >= size) return 0;
  // Only whole words count: size 100 and offset 38 leave 62 bytes, so 15 words are summed and 2
  // bytes ignored.
  return dev::Crc32Words(image + offset, (size - offset) / 4);
}

std::vector<std::uint8_t> StatusFileBytes(std::u16string_view report) {
  const std::size_t units = report.size() < kReportChars - 1 ? report.size() : kReportChars - 1;
  std::vector<std::uint8_t> out;
  out.reserve(2 + 2 * units);
  out.push_back(0xFF);
  out.push_back(0xFE);
  for (std::size_t i = 0; i < units; ++i) {
    out.push_back(static_cast<std::uint8_t>(report[i] & 0xFF));
    out.push_back(static_cast<std::uint8_t>(report[i] >> 8));
  }
  return out;
}

}  // namespace ui
